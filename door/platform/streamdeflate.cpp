#include "door/platform/streamdeflate.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace volmar {

namespace {

// Threads that deflate side by side: a few, and never every core this
// process may run on (a container or a sysop's taskset may grant fewer
// than the machine has).
unsigned workerCount() {
  cpu_set_t allowed;
  unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed))
                                                                       : std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

// The engine ends every piece as a whole stream: its last block carries
// the last-block bit and the bits after it are padding. This inflates the
// piece, following it block by block to the header of its last block,
// clears that bit and puts an empty stored block after the last block
// (what a sync flush writes), so the stream stays open and ends on a byte
// boundary for the next piece. False when the piece does not inflate to
// exactly `input` (then it must not be used).
bool leaveOpen(std::string& piece, const std::string& input, z_stream& zs, std::string& scratch) {
  if (piece.empty() || inflateReset(&zs) != Z_OK) return false;
  auto* bytes = reinterpret_cast<unsigned char*>(piece.data());
  zs.next_in = bytes;
  zs.avail_in = static_cast<uInt>(piece.size());
  // Where the last-block bit of the block being inflated lies: the first
  // block's is the lowest bit of the first byte.
  size_t headerByte = 0;
  unsigned headerBit = 1;
  size_t checked = 0;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(scratch.data());
    zs.avail_out = static_cast<uInt>(scratch.size());
    // Z_BLOCK returns at the end of every block.
    const int r = inflate(&zs, Z_BLOCK);
    const size_t made = scratch.size() - zs.avail_out;
    if (made > input.size() - checked || std::memcmp(scratch.data(), input.data() + checked, made) != 0) return false;
    checked += made;
    // No progress is no fault while output room or input remains (the end
    // of a block can lie wholly in bits already taken).
    if (r == Z_BUF_ERROR ? zs.avail_in == 0 && zs.avail_out > 0 : r != Z_OK) return false;
    if (!(zs.data_type & 128)) continue;  // inside a block
    const unsigned unused = static_cast<unsigned>(zs.data_type & 7);  // bits of the last byte taken not yet used
    const size_t taken = static_cast<size_t>(zs.next_in - bytes);
    if (zs.data_type & 64) {
      // The last block has ended.
      if (checked != input.size() || zs.avail_in != 0 || taken == 0) return false;
      bytes[headerByte] &= static_cast<unsigned char>(~headerBit);
      if (unused) bytes[taken - 1] &= static_cast<unsigned char>((0x100u >> unused) - 1);
      // The stored block's three header bits fit into the padding, or
      // take one more byte; its lengths follow on the byte boundary.
      if (unused < 3) piece += '\0';
      piece.append("\0\0\xff\xff", 4);
      return true;
    }
    // The next block's header starts at the first bit not yet used.
    if (unused) {
      headerByte = taken - 1;
      headerBit = 0x100u >> unused;
    } else {
      headerByte = taken;
      headerBit = 1;
      if (zs.avail_in == 0) return false;
    }
  }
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
  // The threads take no signals: the door's handlers run on its own thread,
  // where a signal also ends a prompt's wait.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    for (unsigned i = 0; i < workerCount(); ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to be had: the threads that did start are enough, and
    // without any the archiver deflates the file itself.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (workers_.empty()) reset();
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
  room_.wait(hold, [&] { return handedOver_ - written_ <= kMostInFlight || failed_; });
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
  hold.unlock();
  wake_.notify_one();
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

void BackgroundDeflate::work() {
  libdeflate_compressor* engine = libdeflate_alloc_compressor(level_);
  z_stream zs{};
  // Raw deflate, as the archive stores it.
  const bool inflating = inflateInit2(&zs, -MAX_WBITS) == Z_OK;
  const bool ok = engine && inflating;
  // The engine's output room, made once for the largest piece and left
  // untouched beyond what a piece fills, so it costs no memory it does not use.
  const size_t room = engine ? libdeflate_deflate_compress_bound(engine, piece_) : 0;
  std::unique_ptr<char[]> out(new char[room]);
  std::string scratch(64 * 1024, '\0');
  for (;;) {
    Piece p;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [&] { return !pieces_.empty() || ending_; });
      if (pieces_.empty()) break;
      p = std::move(pieces_.front());
      pieces_.pop_front();
      if (!ok) failed_ = true;
    }
    Deflated d;
    d.size = p.input.size();
    d.crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(p.input.data()), static_cast<uInt>(p.input.size())));
    bool pieceOk = ok;
    if (pieceOk) {
      const size_t made = libdeflate_deflate_compress(engine, p.input.data(), p.input.size(), out.get(), room);
      // A string of its own size (and room for the block leaveOpen adds):
      // pieces waiting their turn keep no spare room.
      d.output.reserve(made + 8);
      d.output.assign(out.get(), made);
      pieceOk = leaveOpen(d.output, p.input, zs, scratch);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    if (!pieceOk) failed_ = true;
    p.input.clear();
    spare_.push_back(std::move(p.input));
    done_.emplace(p.index, std::move(d));
    writeInOrder();
    room_.notify_all();
  }
  if (inflating) inflateEnd(&zs);
  if (engine) libdeflate_free_compressor(engine);
}

bool BackgroundDeflate::finish() {
  if (finished_) return !failed_;
  finished_ = true;
  if (!current_.empty()) handOver();
  std::unique_lock<std::mutex> hold(mutex_);
  room_.wait(hold, [&] { return written_ == handedOver_ || failed_; });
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
