#pragma once
// A file of fixed-length records numbered from 1, like the host's random
// access files: a record read past the end reads as NUL bytes, a record
// written past the end extends the file.
#include <cstdint>
#include <string>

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
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int recordLength() const { return reclen_; }

  int64_t length() const;
  // length / recordLength rounded to the nearest whole number, ties to even.
  int recordCount() const;

  std::string read(int64_t recordNumber);
  void write(int64_t recordNumber, const std::string& data);  // data padded/cut to the length
  void append(const std::string& bytes);                     // raw bytes at the end

  // Advisory write locks on a range of records (count 0 = to the end of the
  // file), held by this handle; the lock waits until it is granted. Other
  // handles, in this process or another, wait for it; a read-only handle
  // cannot hold one and goes on unlocked.
  void lockRecords(int64_t first, int64_t count);
  void unlockRecords(int64_t first, int64_t count);

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int reclen_ = 128;
  std::string path_;
};

// Rounds a quotient to the nearest whole number, ties to even.
int64_t roundHalfEven(double value);

// The error number for a failed open of a host path: 76 when a folder on the
// way is missing, 53 when only the file is, else as errorFromErrno.
int openErrorNumber(const std::string& hostPath, int err);

}  // namespace volmar
