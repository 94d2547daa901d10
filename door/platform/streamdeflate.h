#pragma once
// A file deflated on other threads while it is being written, so that the
// archiver finds its member already compressed when the packet is zipped.
// It listens to the appends of the file's handle and cuts what comes into
// pieces of 1 MiB; a few threads deflate the pieces side by side, each
// primed with the 32 KiB before its piece and ended on a byte boundary, so
// that the pieces, in order, make one deflate stream (ended by an empty
// last block). The stream waits in an unnamed temporary file of the same
// folder: it vanishes with the process and is never seen as a file there.
// The archiver takes it only for the very file it was made from, unchanged
// since it was sealed; anything else (an in-place write, a failure of the
// threads, a folder without unnamed files) leaves the archiver to deflate
// the file itself, as if this were not there.
#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "door/platform/recordfile.h"

namespace volmar {

class BackgroundDeflate : public RecordFile::AppendSink {
 public:
  static constexpr size_t kPiece = 1024 * 1024;
  static constexpr size_t kDictionary = 32 * 1024;
  // Pieces handed over and not yet written out; the writer waits beyond
  // that, so memory stays bounded whatever the file's size.
  static constexpr size_t kMostInFlight = 8;

  BackgroundDeflate() = default;
  ~BackgroundDeflate() override { reset(); }
  BackgroundDeflate(const BackgroundDeflate&) = delete;
  BackgroundDeflate& operator=(const BackgroundDeflate&) = delete;

  // Begins a stream at deflate `level` for a file being written from empty
  // in `folder` (a host path); without unnamed temporary files there, it
  // stays idle.
  void start(const std::string& folder, int level);
  // Stops the threads and forgets the stream.
  void reset();

  void appended(const char* data, size_t size) override;
  void changedInPlace() override;

  // The file is complete at `hostPath`: from here on the stream stands for
  // it as long as the file is unchanged.
  void seal(const std::string& hostPath);

  // What the archiver needs to store the member as it is.
  struct Result {
    int fd = -1;  // the deflated bytes, from offset 0
    uint64_t compressedSize = 0;
    uint64_t size = 0;  // the file's own size
    uint32_t crc = 0;   // CRC-32 of the file's bytes
    time_t mtime = 0;
  };
  // Waits for the threads to finish. True, with `out` filled, when the
  // stream stands for the file at `hostPath` as it is now.
  bool takeFor(const std::string& hostPath, Result& out);

 private:
  struct Piece {
    uint64_t index = 0;
    std::string input, dictionary;
  };
  struct Deflated {
    std::string output;
    uint32_t crc = 0;
    uint64_t size = 0;
  };
  void work();
  void handOver();
  bool finish();
  void writeInOrder();  // with mutex_ held
  bool writeOut(const char* data, size_t size);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, room_;
  // Shared with the threads, under mutex_.
  std::deque<Piece> pieces_;
  std::map<uint64_t, Deflated> done_;
  uint64_t written_ = 0;  // pieces written out, in order
  bool ending_ = false;
  bool failed_ = false;
  // The writer's own.
  std::string current_, previous_;
  uint64_t handedOver_ = 0;
  bool running_ = false;
  bool spoiled_ = false;  // the file changed other than by appending
  bool finished_ = false;
  bool sealed_ = false;
  struct stat sealedAs_ {};
  int level_ = 7;
  int fd_ = -1;
  uint64_t fed_ = 0;       // bytes handed over by the writer
  uint64_t deflated_ = 0;  // bytes of the stream written out
  uint32_t crc_ = 0;
};

}  // namespace volmar
