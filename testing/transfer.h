#pragma once
// Shared by the transfer and reply tests: the real shell with a record of
// the command lines it was handed, and a few file helpers.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/session.h"
#include "testing/caller_line.h"
#include "testing/fixture.h"

namespace volmar {

// The door's own shell, with every command line it carries out kept in order.
class RecordingShell : public Shell {
 public:
  int run(const ShellContext& ctx, const std::string& commandLine) override {
    lines.push_back(commandLine);
    return real.run(ctx, commandLine);
  }
  DosShell real;
  std::vector<std::string> lines;
};

inline RecordingShell& recordShell(Fixture& f) {
  auto shell = std::make_unique<RecordingShell>();
  RecordingShell& r = *shell;
  f.s.shell = std::move(shell);
  return r;
}

// The door directory as a sysop configures it, on drive C (the fixture's
// root), so command lines read as they do on the sysop's machine.
inline void onDriveC(Fixture& f) {
  f.s.HOMEDIR = "C:\\DOOR\\";
  f.s.WORKDIR = "C:\\DOOR\\TMP\\";
}

// The real lrzsz as the door's driver, with its closing flush made a drain
// (see drainedProgram), for tests that wait for the caller's program.
inline void drainedDriver(Fixture& f) {
  for (const char* p : {"sz", "sb", "sx", "rz", "rb", "rx"})
    f.s.settings.programs[p] = drainedProgram(f.path("drained"), p);
}

// The host folder of a DOS folder path such as WORKDIR, without a trailing slash.
inline std::string hostFolder(const Session& s, const std::string& dosFolder) {
  std::string p = hostPath(s, dosFolder);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Colour off, so the caller's screen reads as plain text (and what turning
// it off sent is forgotten).
inline void plainScreen(Fixture& f) {
  ALLANSIOFF(f.s);
  ASSIGNTHECOLORCHOICES(f.s);
  f.serial->output.clear();
  f.console->output.clear();
}

// A program that stands in for a transfer program: runs `body` as a shell
// script.
inline std::string scriptProgram(Fixture& f, const std::string& name, const std::string& body) {
  std::string dir = f.path("bin");
  makeDirs(dir);
  std::string path = dir + "/" + name;
  writeFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// One reply as a reader writes it into the reply file. By default the
// conference stands both in the number field and, as a 16-bit value, in the
// bytes after the block count.
struct Reply {
  char status = ' ';
  int conference = 3;
  std::string numberField = "\x01";  // "\x01" = the conference as text; else as given
  int conferenceWord = -1;           // -1 = `conference`
  int byte125 = -1;                  // -1 = the high byte of the word
  std::string date = "05-17-93", time = "09:41";
  std::string to = "JANE SYSOP", from = "JOHN SMITH", subject = "Re: Modem settings";
  std::string password;  // 12 at most
  std::vector<std::string> lines{"Thanks for the answer."};
  int blocksField = -1;  // -1 = the blocks this reply really has
};

inline std::string replyText(const Reply& r) {
  std::string text;
  for (const auto& l : r.lines) text += l + "\xE3";
  if (text.size() % 128) text.append(128 - text.size() % 128, ' ');
  return text;
}

inline std::string replyBlocks(const Reply& r) {
  std::string text = replyText(r);
  int blocks = 1 + static_cast<int>(text.size() / 128);
  std::string h(128, ' ');
  auto put = [&](size_t position, const std::string& v, size_t width) {
    std::string cut = v.substr(0, width);
    h.replace(position - 1, cut.size(), cut);
  };
  h[0] = r.status;
  put(2, r.numberField == "\x01" ? std::to_string(r.conference) : r.numberField, 7);
  put(9, r.date, 8);
  put(17, r.time, 5);
  put(22, r.to, 25);
  put(47, r.from, 25);
  put(72, r.subject, 25);
  put(97, r.password, 12);
  put(117, std::to_string(r.blocksField >= 0 ? r.blocksField : blocks), 6);
  h[122] = '\xE1';
  int word = r.conferenceWord >= 0 ? r.conferenceWord : r.conference;
  h[123] = static_cast<char>(word & 0xFF);
  h[124] = static_cast<char>(r.byte125 >= 0 ? r.byte125 : (word >> 8) & 0xFF);
  return h + text;
}

// A reply file: the identification block, then each reply.
inline std::string replyFile(const std::vector<Reply>& replies, const std::string& id = "VOLTEST") {
  std::string out = id;
  out.resize(128, ' ');
  for (const auto& r : replies) out += replyBlocks(r);
  return out;
}

// Imports the reply file of each node's work folder (NODE1, NODE2, ... in the
// door folder) with one process per node, all released at the same moment.
// True when every node finished its import without an error.
inline bool importOnNodesAtOnce(Fixture& f, int count) {
  int gate[2];
  if (pipe(gate) != 0) return false;
  std::vector<pid_t> nodes;
  for (int node = 1; node <= count; ++node) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::close(gate[1]);
      char go;
      if (::read(gate[0], &go, 1) != 1) _exit(3);
      f.s.WORKDIR = f.s.HOMEDIR + "NODE" + std::to_string(node) + "\\";
      try {
        WRITENEWMESSAGES(f.s);
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    nodes.push_back(pid);
  }
  ::close(gate[0]);
  bool released = ::write(gate[1], std::string(static_cast<size_t>(count), 'g').data(), static_cast<size_t>(count)) == count;
  ::close(gate[1]);
  bool ok = released;
  for (pid_t pid : nodes) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// Writes a ZIP archive of the given members (name, bytes), deflated.
inline void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& [name, bytes] : members) {
    void* copy = malloc(bytes.size() ? bytes.size() : 1);
    memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* src = zip_source_buffer(z, copy, bytes.size(), 1);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_CP437) < 0) throw std::runtime_error("zip add failed");
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

}  // namespace volmar
