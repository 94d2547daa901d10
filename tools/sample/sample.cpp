#include "tools/sample/sample.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace volmar {

void writeSampleInstallation(const std::string& root, const SampleOptions& options) {
  // Drive C: stands for the root in volmar.ini, written in full so that the
  // installation works from whatever folder the door is started in.
  std::string full = root;
  if (full.empty() || full[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) throw std::runtime_error("cannot tell the current folder");
    full = std::string(cwd) + (full.empty() ? "" : "/" + full);
  }
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  // Only the owner may change what the sample writes, whatever the umask:
  // the door and the check refuse settings and folders others could change.
  const mode_t umaskBefore = ::umask(022);
  ::umask(umaskBefore | 022);
  try {
    makeDirs(full);
    writeSampleDoorFiles(full, options);
    if (options.writeHostFiles) writeSampleHostFiles(full, options);
    if (options.writeExtras) writeSampleExtras(full, options);
  } catch (...) {
    ::umask(umaskBefore);
    throw;
  }
  ::umask(umaskBefore);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty; fileExists tells a missing file from an empty
  // one.
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void makeDirs(const std::string& path) {
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    // Creates each parent in turn: /a/b tries /a, then /a/b. The empty part before a leading slash
    // is skipped, and folders already there are accepted.
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create " + partial + ": " + std::strerror(errno));
    start = slash + 1;
  }
}

}  // namespace volmar
