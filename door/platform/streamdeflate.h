#pragma once
// A file deflated on other threads while it is being written, so that the
// archiver finds its member already compressed when the packet is zipped.
// It listens to the appends of the file's handle and cuts what comes into
// pieces of 2 MiB; a few threads deflate the pieces side by side, each piece
// on its own and ended on a byte boundary with the stream left open, so
// that the pieces, in order, make one deflate stream (ended by an empty
// last block). Each piece is walked code by code before it counts, which
// finds where its blocks lie and proves it a whole stream of its bytes'
// length. One thread deflates from the start; another joins when a piece
// waits and the host has a core to spare (on a host busy with other nodes
// more threads would only take turns), up to four; and the writer itself
// deflates a waiting piece rather than wait idle for the threads. The stream
// waits in an unnamed temporary file of the same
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "door/platform/recordfile.h"

struct libdeflate_compressor;

namespace volmar {

class BackgroundDeflate : public RecordFile::AppendSink {
 public:
  // A piece loses the 32 KiB of history a single stream would have at its
  // start; at 2 MiB that costs less than the better engine gains.
  static constexpr size_t kPiece = 2 * 1024 * 1024;
  // Pieces handed over and not yet written out; the writer waits beyond
  // that, so memory stays bounded whatever the file's size.
  static constexpr size_t kMostInFlight = 6;

  BackgroundDeflate() = default;
  ~BackgroundDeflate() override { reset(); }
  BackgroundDeflate(const BackgroundDeflate&) = delete;
  BackgroundDeflate& operator=(const BackgroundDeflate&) = delete;

  // Begins a stream at deflate `level` (1 to 12) for a file being written from empty
  // in `folder` (a host path); without unnamed temporary files there, it
  // stays idle. Tests cut smaller pieces.
  void start(const std::string& folder, int level, size_t piece = kPiece);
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
    std::string input;
  };
  struct Deflated {
    std::string output;
    uint32_t crc = 0;
    uint64_t size = 0;
  };
  // A deflating thread's own engine and output room.
  struct Engine {
    libdeflate_compressor* compressor = nullptr;
    std::unique_ptr<char[]> out;
    size_t room = 0;
    Engine(int level, size_t piece);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
  };
  void work();
  void handOver();
  bool finish();
  // Deflates `p` and files the result; called with `hold` (on mutex_)
  // held, which it lets go meanwhile.
  void deflate(Piece p, Engine& engine, std::unique_lock<std::mutex>& hold);
  // The writer deflates the next waiting piece itself; false when none waits.
  bool helpWith(std::unique_lock<std::mutex>& hold);
  // One more thread, when fewer run than may and the host has a core idle.
  void grow();
  void writeInOrder();  // with mutex_ held
  bool writeOut(const char* data, size_t size);

  std::vector<std::thread> workers_;
  unsigned cores_ = 1;        // the cores this process may run on
  unsigned mostWorkers_ = 1;  // threads it may start
  std::unique_ptr<Engine> writersEngine_;  // made when the writer first helps
  std::mutex mutex_;
  std::condition_variable wake_, room_;
  // Shared with the threads, under mutex_.
  size_t idle_ = 0;  // threads waiting for a piece
  std::deque<Piece> pieces_;
  std::map<uint64_t, Deflated> done_;
  std::vector<std::string> spare_;  // inputs deflated, their room for the next pieces
  uint64_t written_ = 0;  // pieces written out, in order
  bool ending_ = false;
  bool failed_ = false;
  // The writer's own.
  std::string current_;
  uint64_t handedOver_ = 0;
  bool running_ = false;
  bool spoiled_ = false;  // the file changed other than by appending
  bool finished_ = false;
  bool sealed_ = false;
  struct stat sealedAs_ {};
  int level_ = 7;
  size_t piece_ = kPiece;
  int fd_ = -1;
  uint64_t fed_ = 0;       // bytes handed over by the writer
  uint64_t deflated_ = 0;  // bytes of the stream written out
  uint32_t crc_ = 0;
};

}  // namespace volmar
