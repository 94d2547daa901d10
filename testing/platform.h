/*
 * Makes a throwaway host folder, maps it as drive C of a Session and deletes it with the object.
 * Tests put files in by relative host path, run command lines through shell(), then check the
 * results with get(), has() and list(), reading screen output through console.
 */
#pragma once
// For the platform tests: a session whose drive C is a fresh temporary
// folder, with a captured console and the real shell.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/core/doorlog.h"
#include "door/core/session.h"
#include "tools/sample/sample.h"

namespace volmar {

inline std::string makeTempFolder(const std::string& prefix = "volmar-platform-") {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable, NUL-ended buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  return buf.data();
}

struct TempSession {
  TempSession() : root(makeTempFolder()) {
    auto con = std::make_unique<ScriptedConsole>();
    // Taken before the move, which leaves con null; the session owns the console from then on.
    console = con.get();
    s.console = std::move(con);
    s.clock = std::make_unique<FakeClock>();
    s.shell = std::make_unique<DosShell>();
    s.settings.drives['C'] = root;
  }
  ~TempSession() {
    // With an error code, remove_all reports a failed deletion there instead of throwing out of
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // A copy's destructor would delete the folder still in use by the other.
  TempSession(const TempSession&) = delete;
  TempSession& operator=(const TempSession&) = delete;

  std::string path(const std::string& relative) const { return root + "/" + relative; }
  void put(const std::string& relative, const std::string& bytes) const { writeFile(path(relative), bytes); }
  std::string get(const std::string& relative) const { return readFile(path(relative)); }
  bool has(const std::string& relative) const { return fileExists(path(relative)); }
  // Every name in a folder (hidden ones too), sorted.
  std::vector<std::string> list(const std::string& relative = "") const {
    std::vector<std::string> out;
    // A folder that cannot be opened gives an empty list, just as an empty one does.
    if (DIR* d = opendir(relative.empty() ? root.c_str() : path(relative).c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
      }
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  int shell(const std::string& line) { return runShell(s, line); }

  std::string root;
  Session s;
  ScriptedConsole* console = nullptr;
};

}  // namespace volmar
