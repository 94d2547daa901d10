#pragma once
// What every fuzz target shares.
//
// Each input runs on a fresh small sample installation in a temporary folder
// (the test platform: scripted line and keyboard, a fake clock, the real
// shell). The one rule every target checks: the door fails only through
// DoorError, which the error handler reports, or leaves through DoorExit;
// any other exception, a sanitizer report or a hang is a finding.
//
// Seeds: run a target with VOLMAR_FUZZ_SEED=folder and it writes its seed
// inputs (taken from the sample installation) into the folder and exits.
//
// Every input may name any place; the door's resolver is fenced in to the
// installation (see Installation), so nothing outside it is read or written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/exit.h"
#include "door/core/ops.h"
#include "door/platform/dospath.h"
#include "testing/hostcheck.h"
#include "testing/installation.h"
#include "testing/fixture.h"
#include "tools/sample/sample.h"

namespace volmar::fuzz {

// Runs an operation the way the door's top level does: a DoorError goes to
// the error handler, which ends in the exit sequence; a failure inside the
// handler or the exit sequence ends the run at once.
template <typename F>
void runAsDoor(Session& s, F&& f) {
  try {
    f(s);
  } catch (const DoorExit&) {
  } catch (const DoorError& e) {
    if (s.exiting) return;
    try {
      ERRORHANDLER(s, e.number);
    } catch (const DoorExit&) {
    } catch (const DoorError&) {
    }
  }
}

// Whether the host path `path` (a relative one taken from the current
// folder) names `folder` or something inside it, spelled as the door's
// resolver gives it: ".." climbs, and nothing inside the folder is a link.
inline bool liesInside(const std::string& folder, const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::current_path() / p;
  p = p.lexically_normal();
  auto pi = p.begin();
  for (const auto& part : std::filesystem::path(folder).lexically_normal()) {
    if (part.empty()) break;  // the end of a folder written with a trailing "/"
    if (pi == p.end() || *pi != part) return false;
    ++pi;
  }
  return true;
}

// One installation for the whole fuzzing process. Writing a sample
// installation for every input cost more than most inputs themselves; this
// one is written once, and after each input only what the input changed is
// put back: a file whose bytes or mode differ is rewritten, a file or folder
// the door made is removed, one it removed is made again. (Change times are
// no guide: the kernel's clock for them is coarser than one input's run.)
class Installation {
 public:
  explicit Installation(SampleOptions options) : options_(std::move(options)) {
    Fixture first(options_);
    root_ = first.root + "-kept";
    std::filesystem::rename(first.root, root_);
    first.ownsRoot = false;
    // The inputs may name any place (a configuration is the sysop's own, and
    // may point anywhere); the door's resolver refuses every path outside
    // the installation, so that a run can neither write nor read elsewhere,
    // whatever the door made of its files.
    // VOLMAR_FUZZ_SHOW_FENCE=1 names each path refused on standard error.
    fenceResolvedPathsForTesting([root = root_, show = std::getenv("VOLMAR_FUZZ_SHOW_FENCE") != nullptr](
                                     const std::string& host) {
      if (liesInside(root, host)) return true;
      if (show) std::fprintf(stderr, "fenced off: %s\n", host.c_str());
      return false;
    });
    walk("", [&](const std::string& rel, const struct stat& st) {
      pristine_[rel] = S_ISDIR(st.st_mode) ? Entry{true, "", 0} : Entry{false, slurp(rel), st.st_mode};
    });
  }
  ~Installation() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // A session on the installation as it was written; call restore() when
  // the input is done with it.
  std::unique_ptr<Fixture> session(bool remote = false, bool startedUp = true) {
    return std::make_unique<Fixture>(root_, options_, remote, startedUp);
  }

  const std::string& root() const { return root_; }

  // Aborts when the tree differs from the installation as written (for
  // checking restore() itself: VOLMAR_FUZZ_VERIFY_RESTORE=1).
  void verify() {
    std::map<std::string, std::string> now = check::snapshot(root_);
    std::map<std::string, std::string> was;
    for (const auto& [rel, entry] : pristine_) was[entry.folder ? rel + "/" : rel] = entry.bytes;
    for (const auto& path : check::changedPaths(was, now)) {
      std::fprintf(stderr, "FINDING: the installation was not restored: %s\n", path.c_str());
      std::abort();
    }
  }

  void restore() {
    std::vector<std::string> extra;
    std::map<std::string, bool> seen;
    walk("", [&](const std::string& rel, const struct stat& st) {
      auto it = pristine_.find(rel);
      if (it == pristine_.end() || it->second.folder != S_ISDIR(st.st_mode) ||
          (!it->second.folder && !S_ISREG(st.st_mode))) {
        extra.push_back(rel);
        return;
      }
      seen[rel] = true;
      if (it->second.folder) return;
      const Entry& was = it->second;
      if (st.st_mode != was.mode || static_cast<size_t>(st.st_size) != was.bytes.size() || slurp(rel) != was.bytes)
        rewrite(rel, was);
    });
    std::error_code ec;
    for (const auto& rel : extra) std::filesystem::remove_all(root_ + "/" + rel, ec);
    // Folders sort before what they hold, so a missing folder is made first.
    for (const auto& [rel, entry] : pristine_) {
      if (seen.count(rel)) continue;
      if (entry.folder) ::mkdir((root_ + "/" + rel).c_str(), 0755);
      else rewrite(rel, entry);
    }
  }

 private:
  struct Entry {
    bool folder = false;
    std::string bytes;
    mode_t mode = 0;
  };

  std::string slurp(const std::string& rel) const { return check::slurp(root_ + "/" + rel); }

  void rewrite(const std::string& rel, const Entry& entry) {
    const std::string full = root_ + "/" + rel;
    ::unlink(full.c_str());
    writeFile(full, entry.bytes);
    ::chmod(full.c_str(), entry.mode & 07777);
  }

  // Every entry below the root, folders before their contents; a link is
  // not followed.
  template <typename F>
  void walk(const std::string& rel, F&& visit) {
    check::walkTree(root_, rel, visit);
  }

  SampleOptions options_;
  std::string root_;
  std::map<std::string, Entry> pristine_;
};

// A session for one input on the process's installation, put back first as
// it was written. The previous input's session must be gone by then (it
// holds the host files open).
inline std::unique_ptr<Fixture> freshSession(bool remote = false, bool startedUp = true) {
  static Installation installation(smallInstallation());
  static const bool verify = std::getenv("VOLMAR_FUZZ_VERIFY_RESTORE") != nullptr;
  installation.restore();
  if (verify) installation.verify();
  return installation.session(remote, startedUp);
}

// Puts `bytes` (cut or blank-padded to the 128-byte record) in place of the
// record of the user file `rel` whose name field holds exactly `name`, so
// that a target's input can also be the caller's own host record. Empty
// bytes leave the file alone.
inline void replaceUserRecord(Fixture& f, const std::string& rel, const std::string& name, std::string bytes) {
  if (bytes.empty()) return;
  std::string file = f.file(rel);
  std::string field = name;
  field.resize(31, ' ');
  for (size_t at = 0; at + 128 <= file.size(); at += 128) {
    if (file.compare(at, field.size(), field) != 0) continue;
    bytes.resize(128, ' ');
    file.replace(at, 128, bytes);
    writeFile(f.path(rel), file);
    return;
  }
}

// The record of the user file `rel` that holds the fixture's caller (for
// seeds); empty when there is none.
inline std::string callerRecord(Fixture& f, const std::string& rel) {
  const std::string file = f.file(rel);
  std::string field = f.s.USERNAME;
  field.resize(31, ' ');
  for (size_t at = 0; at + 128 <= file.size(); at += 128)
    if (file.compare(at, field.size(), field) == 0) return file.substr(at, 128);
  return "";
}

// Stops the run with a message: libFuzzer saves the input that did it.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Splits an input into `parts` pieces at the byte 0x1E (record separator);
// missing pieces are empty.
inline std::vector<std::string> splitInput(const std::string& input, size_t parts) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() + 1 < parts) {
    size_t sep = input.find('\x1e', start);
    if (sep == std::string::npos) break;
    out.push_back(input.substr(start, sep - start));
    start = sep + 1;
  }
  out.push_back(start <= input.size() ? input.substr(start) : "");
  while (out.size() < parts) out.push_back("");
  return out;
}

inline std::string joinInput(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\x1e" : "") + parts[i];
  return out;
}

// Each target defines this: its seed inputs into `folder`.
void writeSeeds(const std::string& folder);

inline void writeSeed(const std::string& folder, const std::string& name, const std::string& input) {
  writeFile(folder + "/" + name, input);
}

}  // namespace volmar::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("VOLMAR_FUZZ_SEED")) {
    volmar::makeDirs(folder);
    volmar::fuzz::writeSeeds(folder);
    std::exit(0);
  }
  return 0;
}
