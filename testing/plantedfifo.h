#pragma once
// A FIFO put where a program expects a plain file. A program that opens it
// the ordinary way waits for the other end forever; so that such a fault
// fails its test instead of hanging it, the FIFO's other end is opened after
// a generous ceiling for a moment, which lets the waiting open through (its
// reads then end, its writes fail), and the test asks waitedOn().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace volmar {

class PlantedFifo {
 public:
  explicit PlantedFifo(const std::string& path, std::chrono::seconds ceiling = std::chrono::seconds(30))
      : path_(path) {
    ::unlink(path.c_str());
    made_ = ::mkfifo(path.c_str(), 0666) == 0;
    watcher_ = std::thread([this, ceiling] {
      std::unique_lock<std::mutex> hold(m_);
      if (cv_.wait_for(hold, ceiling, [this] { return done_; })) return;
      waited_ = true;
      // Both ends at once: whichever end the program waits for is there.
      int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
      cv_.wait_for(hold, std::chrono::seconds(1), [this] { return done_; });
      if (fd >= 0) ::close(fd);
    });
  }
  ~PlantedFifo() {
    {
      std::lock_guard<std::mutex> hold(m_);
      done_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  PlantedFifo(const PlantedFifo&) = delete;
  PlantedFifo& operator=(const PlantedFifo&) = delete;

  bool made() const { return made_; }
  // Whether something was still waiting on the FIFO at the ceiling.
  bool waitedOn() const { return waited_; }

 private:
  std::string path_;
  bool made_ = false;
  std::atomic<bool> waited_{false};
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace volmar
