#include "door/check/trust.h"

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <set>
#include <vector>

#include "common/text.h"
#include "door/check/programs.h"
#include "door/core/settings.h"
#include "door/platform/plainfile.h"

namespace volmar::installcheck {

namespace {

// The door folder's own files, in whatever case the folder spells them.
const char* const kDoorFiles[] = {"volmar.cfg", "volmar.lst", "volmar.ini", "volmar.hlp", "welcome", "epilog"};

std::string inFolder(const std::string& folder, const char* lowerName) {
  std::string found;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (lowerAscii(n) == lowerName && (found.empty() || n < found)) found = n;
    }
    ::closedir(d);
  }
  return found.empty() ? "" : folder + "/" + found;
}

// Who other than the owner may write one file or folder, "" for nobody.
std::string otherWriters(const struct stat& st) {
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) return "";
  if (st.st_mode & S_IWOTH) return "every account";
  if (st.st_mode & S_IWGRP) {
    const group* g = ::getgrgid(st.st_gid);
    return "the group " + (g ? std::string(g->gr_name) : std::to_string(st.st_gid));
  }
  return "";
}

}  // namespace

OtherWriters writableByOthers(const std::string& path) {
  // The file as reached, then each folder from the file's own up to the
  // root: any of them writable by others lets them put another file there.
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return {};
  std::string p = real;
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      const std::string who = otherWriters(st);
      if (!who.empty()) return {p, who};
    }
    if (p == "/") return {};
    const size_t slash = p.rfind('/');
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

void checkWhoMayChange(Report& report, const std::string& doorFolderAsGiven) {
  std::string doorFolder = doorFolderAsGiven;
  while (doorFolder.size() > 1 && doorFolder.back() == '/') doorFolder.pop_back();
  std::vector<std::string> paths = {doorFolder};
  for (const char* name : kDoorFiles) {
    const std::string p = inFolder(doorFolder, name);
    if (!p.empty()) paths.push_back(p);
  }
  const std::string ini = inFolder(doorFolder, "volmar.ini");
  if (!ini.empty()) {
    try {
      const Settings settings = readSettings(ini);
      for (const auto& [key, name] : settings.programs) {
        ProgramLookup found = findProgram(name, programSearchPath(), doorFolder + "/TMP");
        if (!found.path.empty()) paths.push_back(found.path);
      }
    } catch (const SettingsError&) {
      // Reported with the rest of the settings.
    }
  }
  // The files that tell the door what to run and where to write are taken
  // only from a trusted account (who may write them is said below).
  for (const char* name : {"volmar.ini", "volmar.cfg", "volmar.lst"}) {
    const std::string p = inFolder(doorFolder, name);
    struct stat st {};
    if (p.empty() || ::stat(p.c_str(), &st) != 0) continue;
    const std::string why = untrustedBecause(st, p, true);
    if (!why.empty())
      report.error(p, "it " + why + "; the door refuses it at start",
                   "give it to the account the door runs as, or to the owner of the door folder (chown)");
  }
  std::set<std::string> said;
  for (const std::string& p : paths) {
    const OtherWriters w = writableByOthers(p);
    if (w.path.empty() || !said.insert(w.path).second) continue;
    const std::string where = w.path == p ? p : w.path + " (on the way to " + p + ")";
    report.error(where,
                 "it can be written by " + w.who + ", not only by its owner: whoever can write it decides what the "
                 "door does for every caller, as that caller (volmar.ini names the programs it runs)",
                 "let only the sysop write it (chmod go-w); only node folders and the files the door writes are "
                 "for the callers' group");
  }
}

}  // namespace volmar::installcheck
