#include "door/platform/streamdeflate.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace volmar {

namespace {

// Threads that deflate side by side: a few, and never every core.
unsigned workerCount() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

}  // namespace

void BackgroundDeflate::start(const std::string& folder, int level) {
  reset();
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  level_ = level;
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
  current_.reserve(kPiece);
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
  current_ = {};
  previous_ = {};
  written_ = handedOver_ = fed_ = deflated_ = 0;
  crc_ = 0;
  ending_ = failed_ = running_ = spoiled_ = finished_ = sealed_ = false;
}

void BackgroundDeflate::appended(const char* data, size_t size) {
  if (!running_ || spoiled_ || finished_) return;
  fed_ += size;
  while (size > 0) {
    size_t take = std::min(size, kPiece - current_.size());
    current_.append(data, take);
    data += take;
    size -= take;
    if (current_.size() == kPiece) handOver();
  }
}

void BackgroundDeflate::handOver() {
  Piece p;
  p.index = handedOver_++;
  // The 32 KiB before the piece prime its deflate, so the pieces compress
  // as one stream would.
  p.dictionary.swap(previous_);
  previous_ = current_.size() > kDictionary ? current_.substr(current_.size() - kDictionary) : current_;
  p.input.swap(current_);
  current_.reserve(kPiece);
  std::unique_lock<std::mutex> hold(mutex_);
  room_.wait(hold, [&] { return handedOver_ - written_ <= kMostInFlight || failed_; });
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
  z_stream zs{};
  // Raw deflate, as the archive stores it.
  bool ok = deflateInit2(&zs, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  std::string out;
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
    bool pieceOk = ok && deflateReset(&zs) == Z_OK;
    if (pieceOk && !p.dictionary.empty())
      pieceOk = deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(p.dictionary.data()),
                                     static_cast<uInt>(p.dictionary.size())) == Z_OK;
    if (pieceOk) {
      // A sync flush ends the piece on a byte boundary with the stream still
      // open, so the next piece's bytes follow straight on.
      out.resize(deflateBound(&zs, static_cast<uLong>(p.input.size())) + 16);
      zs.next_in = reinterpret_cast<Bytef*>(p.input.data());
      zs.avail_in = static_cast<uInt>(p.input.size());
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      int r = deflate(&zs, Z_SYNC_FLUSH);
      pieceOk = r == Z_OK && zs.avail_in == 0 && zs.avail_out > 0;
      d.output.assign(out.data(), out.size() - zs.avail_out);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    if (!pieceOk) failed_ = true;
    done_.emplace(p.index, std::move(d));
    writeInOrder();
    room_.notify_all();
  }
  if (ok) deflateEnd(&zs);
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
