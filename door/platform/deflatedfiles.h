#pragma once
// The packet's small files (the conferences' index files, PERSONAL.NDX)
// deflated in one go the moment each is complete, by the engine that
// deflates MESSAGES.DAT, while the threads still work on that: the archiver
// then stores them as they are instead of deflating them itself once the
// mail is written. A file that changed after it was deflated (or could not
// be read) is left to the archiver.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>

namespace volmar {

class DeflatedFiles {
 public:
  // Deflates the file at a host path now, at `level` (1 to 12).
  void deflate(const std::string& hostPath, int level);
  void clear() { files_.clear(); }

  struct Member {
    const std::string* deflated = nullptr;  // the raw deflate stream
    uint64_t size = 0;                      // the file's own size
    uint32_t crc = 0;                       // CRC-32 of the file's bytes
    time_t mtime = 0;
  };
  // The file's deflated bytes when it is as it was when deflated.
  bool find(const std::string& hostPath, Member& out) const;

 private:
  struct Entry {
    std::string deflated;
    uint32_t crc = 0;
    struct stat st {};
  };
  std::map<std::string, Entry> files_;
};

}  // namespace volmar
