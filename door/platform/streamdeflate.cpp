#include "door/platform/streamdeflate.h"

#include "door/platform/deflatewalk.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace volmar {

namespace {

// The cores this process may run on (a container or a sysop's taskset may
// grant fewer than the machine has).
unsigned allowedCores() {
  cpu_set_t allowed;
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed))
                                                             : std::thread::hardware_concurrency();
}

// True unless each of the `cores` this process may run on has a thread to run
// (those counted runnable at this moment, this one among them): another
// deflating thread would then only take turns with the host's other work,
// the other nodes' downloads first of all. A host that does not say counts
// as idle.
bool coreToSpare(unsigned cores) {
  // "0.52 0.58 0.59 3/391 12345": the fourth field is runnable/all.
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return true;
  text[n] = '\0';
  double a, b, c;
  int running = 0, all = 0;
  if (std::sscanf(text, "%lf %lf %lf %d/%d", &a, &b, &c, &running, &all) != 5) return true;
  return running < static_cast<int>(cores);
}

// The engine ends every piece as a whole stream: its last block carries
// the last-block bit and the bits after it are padding. This follows the
// piece block by block to the header of its last block, clears that bit
// and puts an empty stored block after the last block (what a sync flush
// writes), so the stream stays open and ends on a byte boundary for the
// next piece. False when the piece is not a whole stream of exactly
// `inputSize` bytes (then it must not be used).
bool leaveOpen(std::string& piece, size_t inputSize) {
  auto* bytes = reinterpret_cast<unsigned char*>(piece.data());
  DeflateWalk walk;
  if (piece.empty() || !walkDeflate(bytes, piece.size(), walk) || walk.produced != inputSize) return false;
  bytes[walk.lastHeaderBit / 8] &= static_cast<unsigned char>(~(1u << (walk.lastHeaderBit % 8)));
  // Bits of the last byte after the end code.
  const unsigned unused = static_cast<unsigned>((8 - walk.endBit % 8) % 8);
  if (unused) piece.back() &= static_cast<char>((0x100u >> unused) - 1);
  // The stored block's three header bits fit into the padding, or take
  // one more byte; its lengths follow on the byte boundary.
  if (unused < 3) piece += '\0';
  piece.append("\0\0\xff\xff", 4);
  return true;
}

}  // namespace

void BackgroundDeflate::start(const std::string& folder, int level, size_t piece) {
  reset();
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  level_ = level;
  piece_ = std::max<size_t>(piece, 1);
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
  current_.reserve(piece_);
  running_ = true;
  cores_ = allowedCores();
  // Threads that deflate side by side: a few, and never every core.
  mostWorkers_ = std::clamp(cores_ > 1 ? cores_ - 1 : 1u, 1u, 4u);
  grow();
  // Without a thread the archiver deflates the file itself.
  if (workers_.empty()) reset();
}

void BackgroundDeflate::grow() {
  if (workers_.size() >= mostWorkers_ || (!workers_.empty() && !coreToSpare(cores_))) return;
  // The threads take no signals: the door's handlers run on its own thread,
  // where a signal also ends a prompt's wait.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to be had: those running are enough.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

BackgroundDeflate::Engine::Engine(int level, size_t piece) : compressor(libdeflate_alloc_compressor(level)) {
  // Made once for the largest piece and left untouched beyond what a
  // piece fills, so it costs no memory it does not use.
  room = compressor ? libdeflate_deflate_compress_bound(compressor, piece) : 0;
  out.reset(new char[room]);
}

BackgroundDeflate::Engine::~Engine() {
  if (compressor) libdeflate_free_compressor(compressor);
}

void BackgroundDeflate::reset() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    pieces_.clear();
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  writersEngine_.reset();
  idle_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pieces_.clear();
  done_.clear();
  spare_.clear();
  current_ = {};
  written_ = handedOver_ = fed_ = deflated_ = 0;
  crc_ = 0;
  ending_ = failed_ = running_ = spoiled_ = finished_ = sealed_ = false;
}

void BackgroundDeflate::appended(const char* data, size_t size) {
  if (!running_ || spoiled_ || finished_) return;
  fed_ += size;
  while (size > 0) {
    size_t take = std::min(size, piece_ - current_.size());
    current_.append(data, take);
    data += take;
    size -= take;
    if (current_.size() == piece_) handOver();
  }
}

void BackgroundDeflate::handOver() {
  Piece p;
  p.index = handedOver_++;
  p.input.swap(current_);
  std::unique_lock<std::mutex> hold(mutex_);
  // Too many pieces in flight: deflate a waiting one here, or wait.
  while (handedOver_ - written_ > kMostInFlight && !failed_)
    if (!helpWith(hold)) room_.wait(hold);
  // The next piece goes into the room of one already deflated: fresh room
  // for every piece would cost the kernel pages to find and clear.
  if (!spare_.empty()) {
    current_.swap(spare_.back());
    spare_.pop_back();
  }
  hold.unlock();
  current_.reserve(piece_);
  hold.lock();
  if (failed_) return;
  pieces_.push_back(std::move(p));
  const bool unattended = pieces_.size() > idle_;
  hold.unlock();
  wake_.notify_one();
  if (unattended) grow();
}

void BackgroundDeflate::changedInPlace() { spoiled_ = true; }

void BackgroundDeflate::seal(const std::string& hostPath) {
  if (!running_ || spoiled_) return;
  sealed_ = ::stat(hostPath.c_str(), &sealedAs_) == 0;
}

bool BackgroundDeflate::writeOut(const char* data, size_t size) {
  size_t put = 0;
  while (put < size) {
    ssize_t n = ::pwrite(fd_, data + put, size - put, static_cast<off_t>(deflated_ + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  deflated_ += size;
  return true;
}

void BackgroundDeflate::writeInOrder() {
  for (auto next = done_.find(written_); next != done_.end(); next = done_.find(written_)) {
    if (!failed_ && !writeOut(next->second.output.data(), next->second.output.size())) failed_ = true;
    crc_ = static_cast<uint32_t>(crc32_combine(crc_, next->second.crc, static_cast<z_off_t>(next->second.size)));
    done_.erase(next);
    ++written_;
  }
}

void BackgroundDeflate::deflate(Piece p, Engine& engine, std::unique_lock<std::mutex>& hold) {
  hold.unlock();
  Deflated d;
  d.size = p.input.size();
  d.crc = libdeflate_crc32(0, p.input.data(), p.input.size());
  bool pieceOk = engine.compressor != nullptr;
  if (pieceOk) {
    const size_t made =
        libdeflate_deflate_compress(engine.compressor, p.input.data(), p.input.size(), engine.out.get(), engine.room);
    // A string of its own size (and room for the block leaveOpen adds):
    // pieces waiting their turn keep no spare room.
    d.output.reserve(made + 8);
    d.output.assign(engine.out.get(), made);
    pieceOk = leaveOpen(d.output, p.input.size());
  }
  p.input.clear();
  hold.lock();
  if (!pieceOk) failed_ = true;
  spare_.push_back(std::move(p.input));
  done_.emplace(p.index, std::move(d));
  writeInOrder();
  room_.notify_all();
}

bool BackgroundDeflate::helpWith(std::unique_lock<std::mutex>& hold) {
  if (pieces_.empty()) return false;
  Piece p = std::move(pieces_.front());
  pieces_.pop_front();
  if (!writersEngine_) {
    hold.unlock();
    auto engine = std::make_unique<Engine>(level_, piece_);
    hold.lock();
    writersEngine_ = std::move(engine);
  }
  deflate(std::move(p), *writersEngine_, hold);
  return true;
}

void BackgroundDeflate::work() {
  Engine engine(level_, piece_);
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(hold, [&] { return !pieces_.empty() || ending_; });
    --idle_;
    if (pieces_.empty()) break;
    Piece p = std::move(pieces_.front());
    pieces_.pop_front();
    deflate(std::move(p), engine, hold);
  }
}

bool BackgroundDeflate::finish() {
  if (finished_) return !failed_;
  finished_ = true;
  if (!current_.empty()) handOver();
  std::unique_lock<std::mutex> hold(mutex_);
  // The writer is done writing: it deflates what still waits, side by
  // side with the threads.
  while (written_ != handedOver_ && !failed_) {
    // More waiting than the writer takes now: a core another download has
    // let go of may take one.
    if (pieces_.size() > idle_ + 1) {
      hold.unlock();
      grow();
      hold.lock();
    }
    if (!helpWith(hold)) room_.wait(hold);
  }
  // The empty last block that closes the stream.
  static const char kLastBlock[] = {0x03, 0x00};
  if (!failed_ && !writeOut(kLastBlock, sizeof kLastBlock)) failed_ = true;
  ending_ = true;
  hold.unlock();
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  return !failed_;
}

bool BackgroundDeflate::takeFor(const std::string& hostPath, Result& out) {
  if (!running_ || !sealed_ || spoiled_) return false;
  if (!finish()) return false;
  struct stat now {};
  if (::stat(hostPath.c_str(), &now) != 0) return false;
  const bool same = now.st_dev == sealedAs_.st_dev && now.st_ino == sealedAs_.st_ino &&
                    now.st_size == sealedAs_.st_size && now.st_mtim.tv_sec == sealedAs_.st_mtim.tv_sec &&
                    now.st_mtim.tv_nsec == sealedAs_.st_mtim.tv_nsec &&
                    static_cast<uint64_t>(now.st_size) == fed_;
  if (!same) return false;
  out.fd = fd_;
  out.compressedSize = deflated_;
  out.size = fed_;
  out.crc = crc_;
  out.mtime = now.st_mtime;
  return true;
}

}  // namespace volmar
