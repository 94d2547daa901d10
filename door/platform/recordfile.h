#pragma once
// A file of fixed-length records numbered from 1, like the host's random
// access files: a record read past the end reads as NUL bytes, a record
// written past the end extends the file.
//
// Two ways to spend fewer system calls, each switched on per handle:
// - a read window: reads are served from one large read of the records that
//   follow, as large as the run of reads in file order calls for (a jump
//   and the first reads of a run read just their record, later reads of the
//   run twice what the last one read, up to 64 KiB).
//   Bytes the window did not get (the file ended there) are read
//   again, so a record another program appends later is seen; a write of
//   this process, through any handle, reaches the windows that cover it;
//   taking a lock drops the window, so what is read under a lock is fresh.
//   Records that other programs rewrite in place may be seen as they were
//   when the window was read.
// - buffered appends: appended bytes wait in memory and go out in large
//   writes, before any other access of this handle, before a lock of it is
//   released and when it is closed.
// - buffered writes: records written one after another in the file wait in
//   memory and go out in one write, on flush() and before any other access
//   of this handle (a read, a write elsewhere, a lock, the close).
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace volmar {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens a host path for reading and writing, creating it when missing
  // (unless `create` is false: then a missing file is error 53). `readOnly`
  // opens without write access.
  void open(const std::string& hostPath, int recordLength, bool create = true, bool readOnly = false);
  // Opens a file made anew at a host path (see createNewFile): what had the
  // name goes, a link is never written through.
  void create(const std::string& hostPath, int recordLength);
  // Writes what waits to be appended, then closes (the descriptor is closed
  // even when that write fails; the failure is then thrown).
  void close();

  // Switch on the read window or buffered appends until the handle is closed.
  static constexpr size_t kWindowBytes = 64 * 1024;
  // A read this far past the window's end (or as far as the last read
  // took) still carries the run on: a scan that passes over a message's
  // text is still reading the file in order.
  static constexpr size_t kRunGapBytes = 4096;
  // Reads of a run that still take their record only.
  static constexpr int kSingleReads = 8;
  static constexpr size_t kAppendBytes = 256 * 1024;
  void readThroughWindow();
  void bufferAppends();
  void bufferWrites();
  // Record `recordNumber`, once read, is served from memory, with this
  // process's writes to it: for a record the caller holds locked, so that
  // no one else changes it (a lock taken through this handle reads it anew).
  void keepRecord(int64_t recordNumber);
  // Everything appended from here on is handed to `sink` too, in order, as
  // it goes out to the file; nullptr stops it. The sink is told when the
  // file changes any other way.
  class AppendSink {
   public:
    virtual ~AppendSink() = default;
    virtual void appended(const char* data, size_t size) = 0;
    virtual void changedInPlace() = 0;
  };
  void setAppendSink(AppendSink* sink) { sink_ = sink; }
  // Writes what waits to be appended or written.
  void flush();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int recordLength() const { return reclen_; }

  int64_t length() const;
  // length / recordLength rounded to the nearest whole number, ties to even.
  int recordCount() const;

  std::string read(int64_t recordNumber);
  void write(int64_t recordNumber, const std::string& data);  // data padded/cut to the length
  // Writes `bytes` into a record from its 0-based position `at` (cut at the
  // record's end), leaving the rest of the record as it is on the file.
  void writeField(int64_t recordNumber, size_t at, const std::string& bytes);
  void append(const std::string& bytes);                     // raw bytes at the end

  // Advisory write locks on a range of records (count 0 = to the end of the
  // file), held by this handle; the lock waits until it is granted. Other
  // handles, in this process or another, wait for it; a read-only handle
  // cannot hold one and goes on unlocked.
  void lockRecords(int64_t first, int64_t count);
  void unlockRecords(int64_t first, int64_t count);

  int fd() const { return fd_; }
  // Bytes the reads of this handle got from the kernel, over all the files
  // it has held: what a scan costs the disk.
  int64_t bytesFromKernel() const { return bytesFromKernel_; }

 private:
  size_t readAt(off_t offset, char* into, size_t size);
  void writeAt(off_t offset, const char* data, size_t size);
  void dropWindow() { windowValid_ = 0; }
  // A write of this process at [offset, offset + size) of this file: the
  // windows of every handle on it take the new bytes.
  void patchWindows(off_t offset, const char* data, size_t size);
  void patchWindow(off_t offset, const char* data, size_t size);
  void identify();
  int fd_ = -1;
  int reclen_ = 128;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool identified_ = false;
  bool windowed_ = false;
  std::vector<char> window_;
  off_t windowStart_ = 0;
  size_t windowValid_ = 0;  // bytes of the window read from the file
  size_t readSize_ = 0;     // what the window's last read asked for
  int runReads_ = 0;        // reads since the run began
  bool buffered_ = false;
  std::string pending_;  // appended bytes not yet written
  bool writesBuffered_ = false;
  std::string held_;  // written records not yet out, from offset heldAt_
  off_t heldAt_ = 0;
  void flushHeld();
  int64_t kept_ = 0;  // the record keepRecord names (0: none)
  std::string keptBytes_;
  bool keptValid_ = false;
  void flushAppends();
  AppendSink* sink_ = nullptr;
  int64_t bytesFromKernel_ = 0;
};

// Rounds a quotient to the nearest whole number, ties to even.
int64_t roundHalfEven(double value);

// The error number for a failed open of a host path: 76 when a folder on the
// way is missing, 53 when only the file is, else as errorFromErrno.
int openErrorNumber(const std::string& hostPath, int err);

}  // namespace volmar
