// The check of one door folder, in the order the door starts: volmar.ini,
// VOLMAR.CFG, the drop file, VOLMAR.LST; then every path the configuration
// names, the host's files of every listed conference, and the transfer
// programs. Each file is read by the door's own reader; a reader that would
// write or end the program is not called.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/errors.h"
#include "common/profile_layout.h"
#include "common/text.h"
#include "door/check/access.h"
#include "door/check/check.h"
#include "door/check/hostfiles.h"
#include "door/check/programs.h"
#include "door/core/conflist.h"
#include "door/core/exit.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/startup.h"
#include "door/core/textfile.h"
#include "door/packet/bulletins.h"
#include "door/packet/workfiles.h"
#include "door/platform/charset.h"
#include "door/platform/plainfile.h"
#include "door/platform/shell.h"

namespace volmar::installcheck {

namespace {

// What each VOLMAR.CFG item is, for the report.
const char* const kItemNames[28] = {"",
                                    "message file folder",
                                    "user file folder",
                                    "callers file",
                                    "sysop's first name",
                                    "sysop's last name",
                                    "record length of the file directory",
                                    "security level for every message",
                                    "bulletin path and prefix",
                                    "file directory",
                                    "news file",
                                    "lowest security level of a conference",
                                    "not used",
                                    "BBS telephone number",
                                    "sysop's name in packets",
                                    "DC flag",
                                    "door log",
                                    "main conference's message file",
                                    "main conference's user file",
                                    "profile file",
                                    "most messages per conference",
                                    "most messages per packet",
                                    "news date column",
                                    "lines per page",
                                    "file directory order",
                                    "drop file folder",
                                    "port address",
                                    "port interrupt line"};

constexpr int kItems = 27;
// The least a reply packet unpacks to: its message file's first block, and
// one reply of a header block and one block of text.
constexpr int64_t kSmallestReplyPacket = 3 * 128;
// Room the door log's folder should have: a session writes a few hundred
// bytes, a failure some more; this is a good many sessions' worth.
constexpr unsigned long long kDoorLogRoom = 64 * 1024;
// Conference names form host file names (NAME + "u.def") and profile groups.
constexpr size_t kLongestConferenceName = 7;

// A text file's bytes, for a look at them; "" when it cannot be read.
std::string readableText(const std::string& path) {
  try {
    return readWholeFile(path);
  } catch (const DoorError&) {
    return "";
  }
}

// How many of the 27 items a configuration file holds, read the way the
// door reads them: 25 lines, then two data items.
int itemsPresent(const std::string& path) {
  int items = 0;
  try {
    TextFile f(path);
    for (; items < 25; ++items) f.readLine();
    f.readItem();
    ++items;
    f.readNumber();
    ++items;
  } catch (const DoorError&) {
  }
  return items;
}

class FolderCheck {
 public:
  FolderCheck(CheckRun& run, const std::string& node) : run_(run), r_(run.report), node_(node) {
    s_.console = std::make_unique<ScriptedConsole>();
    s_.clock = std::make_unique<SystemClock>();
  }

  WorkFolder check(const std::string& doorFolder);

 private:
  // The host path of a DOS path, or nullopt with the resolver's error
  // reported against `where`.
  std::optional<std::string> resolve(const std::string& dosPath, const std::string& where) {
    try {
      return hostPath(s_, dosPath);
    } catch (const DoorError& e) {
      r_.error(where, e.what(), "add the drive to volmar.ini (DRIVE C = /folder) or correct the path");
      return std::nullopt;
    }
  }
  // An item of VOLMAR.CFG named for the report, with the file's own text.
  std::string item(int n, const std::string& value) const {
    return cfg_ + " item " + std::to_string(n) + " (" + kItemNames[n] + " \"" + caretForm(value) + "\")";
  }
  std::string item(int n) const { return item(n, config_.text[static_cast<size_t>(n)]); }

  bool readSettingsFile(const std::string& doorFolder, bool noSeparator);
  void checkDrives();
  bool readConfiguration();
  void readDropFile();
  void readConferenceListFile();
  void checkPaths();
  void checkWorkFolder(WorkFolder& work);
  void checkBulletins();
  void checkRoom();
  void checkHostFiles();
  void checkCallersConferences();
  void checkPrograms();
  void checkProfileFile();
  // Whether the node's caller is on a line that uses `what` (the transfer
  // programs, the CONSOLE file): an error when it is, a warning when not.
  void usedByTheLine(bool used, const std::string& where, const std::string& what, const std::string& todo,
                     const std::string& unusedBecause);

  // The caller's line of the node checked, as its drop file names it.
  enum class Line { Unknown, Local, Remote, Stdio };
  void utf8Text(const std::string& where);

  CheckRun& run_;
  Report& r_;
  std::string node_;
  Session s_;
  std::string cfg_;  // host path of VOLMAR.CFG
  std::string ini_;  // host path of volmar.ini
  std::map<int, std::string> conferences_;
  ConfigReading config_;
  std::string lst_;       // host path of VOLMAR.LST
  std::string dropFile_;  // host path of the node's drop file, once it was read
  bool dropFileRead_ = false;
  Line line_ = Line::Unknown;
};

WorkFolder FolderCheck::check(const std::string& doorFolder) {
  WorkFolder work;
  const std::string& dir = doorFolder;
  // The door puts its file names right after the door folder (HOMEDIR +
  // "volmar.ini"): without a trailing separator it looks next to the folder,
  // not in it, and stops. The check reads it the same way.
  const bool noSeparator = !dir.empty() && dir.back() != '/' && dir.back() != '\\';
  // The door's own reading of its command line (upper-cased, as DOS handed
  // it over); a node is needed in front, and only the drop file uses it.
  s_.COMMANDLINE = (node_.empty() ? std::string("0") : node_) + " " + dir;
  GETCOMMANDLINE(s_);
  // An empty door folder is the current one, as in the door.
  auto home = resolve(s_.HOMEDIR.empty() ? "." : s_.HOMEDIR, dir);
  if (!home) return work;
  std::string why = whyNotFolder(*home, false);
  if (!why.empty()) {
    r_.error(dir, why, "give the door folder that holds volmar.ini, VOLMAR.CFG and VOLMAR.LST");
    return work;
  }

  const bool settingsRead = readSettingsFile(dir, noSeparator);
  if (!settingsRead && noSeparator) return work;  // the door reads nothing more
  if (settingsRead) checkDrives();
  const bool configRead = readConfiguration();
  // Without volmar.ini's drives the drop file cannot be placed; the
  // settings error already says the door does not start.
  if (settingsRead && configRead && !node_.empty()) readDropFile();
  readConferenceListFile();
  if (!settingsRead) return work;  // without its drives no DOS path can be placed
  checkNetworkMap(r_, s_, conferences_);
  checkWorkFolder(work);
  if (configRead) {
    checkPaths();
    checkHostFiles();
    checkCallersConferences();
    if (work.known) checkRoom();
  }
  checkPrograms();
  return work;
}

bool FolderCheck::readSettingsFile(const std::string& doorFolder, bool noSeparator) {
  // As the door opens it: a drive letter before any drive is known leaves
  // the path as written, to be reported as unreadable.
  std::string dosPath = s_.HOMEDIR + "volmar.ini";
  try {
    ini_ = hostPath(s_, dosPath);
  } catch (const DoorError&) {
    ini_ = dosPath;
  }
  try {
    s_.settings = readSettings(ini_);
  } catch (const SettingsError& e) {
    // The reader's message begins with the file (and the line): the report
    // puts them in front as the place.
    std::string what = e.what(), where = ini_;
    if (what.compare(0, ini_.size(), ini_) == 0) {
      size_t colon = what.find(": ", ini_.size());
      if (colon != std::string::npos) {
        where = what.substr(0, colon);
        what = what.substr(colon + 2);
      }
    }
    r_.error(where, what,
             noSeparator ? "the door folder " + doorFolder + " has no trailing /, so the door looks for " +
                               "its files next to it, not in it: write " + doorFolder +
                               "/ (here and in the host's door entry)"
                         : "the door does not start until it is mended");
    return false;
  }
  for (const auto& k : s_.settings.repeatedKeys)
    r_.warning(ini_ + " lines " + std::to_string(k.earlierLine) + " and " + std::to_string(k.laterLine),
               "both give " + k.key + "; the door takes line " + std::to_string(k.laterLine) + "'s value",
               "keep one of them");
  // A reply packet holds at least its message file, of at least one reply.
  if (s_.settings.unzipMaxMembers < 1)
    r_.error(ini_ + " UNZIPMAXMEMBERS", "it is " + std::to_string(s_.settings.unzipMaxMembers) +
                                            ", and no reply packet fits: the door refuses every upload",
             "allow at least 1 member (the default is 1000)");
  if (s_.settings.unzipMaxBytes < kSmallestReplyPacket)
    r_.error(ini_ + " UNZIPMAXBYTES",
             "it is " + std::to_string(s_.settings.unzipMaxBytes) + ", below the " +
                 std::to_string(kSmallestReplyPacket) +
                 " bytes of a reply packet with one short reply: the door refuses every upload",
             "allow at least a few thousand bytes (the default is 67108864)");
  return true;
}

void FolderCheck::checkDrives() {
  // A relative drive folder is taken from the folder the door is started
  // in, which is the host's business: it works from one folder only.
  char cwd[4096];
  const std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  for (const auto& [letter, folder] : s_.settings.drives) {
    if (folder.empty() || folder[0] == '/') continue;
    r_.warning(ini_ + " DRIVE " + letter,
               "the folder \"" + folder + "\" is relative: from the folder this check ran in (" + here +
                   ") it is " + here + "/" + folder + ", but the door takes it from whatever folder the host " +
                   "starts it in",
               "write the folder in full (DRIVE " + std::string(1, letter) + " = " + here + "/" + folder + ")");
  }
}

bool FolderCheck::readConfiguration() {
  auto path = resolve(s_.HOMEDIR + "volmar.cfg", s_.HOMEDIR + "VOLMAR.CFG");
  if (!path) return false;
  cfg_ = *path;
  try {
    readConfigItems(s_, &config_);
  } catch (const DoorError& e) {
    if (e.number == ERR_FILE_NOT_FOUND || e.number == ERR_PATH_NOT_FOUND) {
      r_.error(cfg_, "the configuration file is missing", "write it: 27 items, one per line (26 and 27 as base,irq)");
    } else if (e.number == ERR_PAST_END) {
      int items = itemsPresent(cfg_);
      r_.error(cfg_,
               "it holds " + std::to_string(items) + " of the 27 items; item " + std::to_string(items + 1) + " (" +
                   kItemNames[std::min(items + 1, kItems)] + ") is missing",
               "add the missing items: the door stops at start with error 62");
    } else {
      r_.error(cfg_, e.what(), "the door stops at start with error " + std::to_string(e.number));
    }
    return false;
  }
  // A number beyond its field's range is held at the range's end.
  for (const auto& held : config_.held)
    r_.warning(item(held.item),
               "the number does not fit the door's field, which holds it at " + std::to_string(held.value),
               "write a number the item can hold");
  return true;
}

void FolderCheck::readDropFile() {
  const std::string dosPath = s_.DORINFOPATH + "dorinfo" + s_.NODE + ".def";
  std::string where = dosPath;
  try {
    where = hostPath(s_, dosPath);
  } catch (const DoorError&) {
  }
  auto* console = static_cast<ScriptedConsole*>(s_.console.get());
  console->output.clear();
  try {
    GETDORINFO(s_);
  } catch (const DoorExit&) {
    // The door's own words, as the sysop would see them on the console.
    std::string said;
    for (char c : console->output) {
      if (c == '\r' || c == '\n') c = ' ';
      if (c != ' ' || (!said.empty() && said.back() != ' ')) said += c;
    }
    r_.error("node " + s_.NODE, trimRight(said), "give the node as a digit or a letter");
    return;
  } catch (const DoorError& e) {
    if (e.number == ERR_FILE_NOT_FOUND || e.number == ERR_PATH_NOT_FOUND)
      r_.error(where, "the drop file of node " + s_.NODE + " is missing",
               "the host writes it before it starts the door: check item 25 of " + cfg_ +
                   " and the host's drop file folder");
    else if (dynamic_cast<const NotPlainFileError*>(&e))
      r_.error(where, "the drop file of node " + s_.NODE + " is not a plain file: the door refuses it",
               "remove it; the host writes the drop file before it starts the door");
    else
      r_.error(where, e.what(), "the door stops at start: the host's drop file must have the speed and BAUD in line 5");
    return;
  }
  dropFileRead_ = true;
  dropFile_ = where;
  // Who the caller is comes from this file: the door takes it only when a
  // trusted account alone can have written it.
  if (struct stat st {}; ::stat(where.c_str(), &st) == 0) {
    const std::string why = untrustedBecause(st, where);
    if (!why.empty())
      r_.error(where, "the drop file of node " + s_.NODE + " " + why + "; the door refuses it at start",
               "the host writes it as the account the door runs as, writable by that account alone");
  }
  if (s_.MINLEFT <= 0) {
    // Line 12 is the caller's minutes left; without it the time is used up
    // at the first prompt.
    int lines = 0;
    std::string line12;
    try {
      TextFile f(where);
      for (; !f.atEnd(); ++lines) {
        std::string l = f.readLine();
        if (lines == 11) line12 = l;
      }
    } catch (const DoorError&) {
    }
    r_.error(where + " line 12",
             (lines < 12 ? "the drop file has " + std::to_string(lines) + " lines and no line 12"
                         : "line 12 (\"" + line12 + "\") gives no minutes") +
                 ", so the caller has no time left: the door shows the banner and ends the session at the first "
                 "prompt",
             "the host writes the caller's minutes left into line 12");
  }

  // The port after the configuration's rule: a remote caller on a
  // non-standard port uses COMZ.
  std::string port = s_.COMPORT;
  if (port != "0" && s_.UARTIRQ != -1) port = "Z";
  if (port == "0") {
    line_ = Line::Local;  // a local session at the console
    return;
  }
  char p = port.size() == 1 ? port[0] : ' ';
  if (!((p >= '1' && p <= '4') || p == 'Z')) {
    r_.error(where + " line 4", "the port COM" + s_.COMPORT + " is out of range: the door stops at start",
             "the host must name COM0 to COM4");
    return;
  }
  const std::string key = std::string("COM") + p;
  const std::string device = s_.settings.comDevices[p];
  if (device.empty()) {
    if (p == 'Z') return;  // told with the configuration's port items
    r_.error(ini_ + " " + key, "no device is set for " + key + ", which the drop file's caller uses",
             "set " + key + " = /dev/... in volmar.ini");
    return;
  }
  if (device == kStdioLine) {
    line_ = Line::Stdio;  // the caller is on the door's own standard input and output
    return;
  }
  line_ = Line::Remote;
  if (kindOf(device) == Kind::Missing) {
    r_.error(ini_ + " " + key, "the device " + device + " does not exist", "set " + key + " to the caller's line");
    return;
  }
  const std::string why = whyNotLine(device);
  if (why.empty()) return;
  const std::string what = "the device " + device + why.substr(2);  // "it is ..." -> "the device D is ..."
  if (why == "it cannot be read and written")
    r_.error(ini_ + " " + key, what, "give the door's user access to it (e.g. the dialout group)");
  else
    r_.error(ini_ + " " + key, what + ": the door stops at start with error 57",
             "set " + key + " to the caller's serial port or pseudo-terminal");
}

void FolderCheck::readConferenceListFile() {
  auto path = resolve(s_.HOMEDIR + "volmar.lst", s_.HOMEDIR + "VOLMAR.LST");
  if (!path) return;
  lst_ = *path;
  std::map<int, int> timesListed;
  int last = 0;
  std::vector<std::pair<int, std::string>> entries;
  bool listRead = false;
  try {
    ConferenceListReader list(*path);
    double number = 0;
    while (list.nextNumber(number)) {
      if (number > CONFMAX || number < 0) {
        r_.error(*path,
                 "the conference number " + caretForm(list.numberText()) + (number < 0 ? " is below 0" : " is over 256") +
                     ": the door logs an error and ends every session at start",
                 "number the conferences 1 to 256");
        break;
      }
      const int n = static_cast<int>(number);
      last = n;
      entries.emplace_back(n, list.name());
      ++timesListed[n];
    }
    listRead = true;
  } catch (const DoorError& e) {
    if (e.number == ERR_FILE_NOT_FOUND || e.number == ERR_PATH_NOT_FOUND)
      r_.error(*path, "the conference list is missing", "write it: one number,NAME pair per line");
    else if (e.number == ERR_PAST_END)
      r_.error(*path, "it ends after a number without its name: the door stops at start with error 62",
               "give every number its name (number,NAME)");
    else
      r_.error(*path, e.what(), "the door stops at start with error " + std::to_string(e.number));
  }

  std::map<int, std::string> names;
  for (const auto& [n, name] : entries) names[n] = name;  // a later pair replaces an earlier one
  std::set<int> warned;
  for (const auto& [n, name] : entries) {
    const std::string where = *path + " conference " + std::to_string(n);
    if (!warned.insert(n).second) continue;
    if (timesListed[n] > 1)
      r_.warning(where,
                 "it is listed " + std::to_string(timesListed[n]) + " times; the door keeps the last name " + names[n],
                 "list each number once");
    if (n == 0 || n > last) {
      r_.warning(where + " " + names[n],
                 n == 0 ? "the door never offers conference 0"
                        : "it comes before the last entry " + std::to_string(last) +
                              ", and the door offers only the conferences 1 to the last entry's number",
                 "list the conferences in ascending order, numbered from 1");
      continue;
    }
    if (names[n].empty()) {
      r_.warning(where, "it has no name, so the door offers no conference " + std::to_string(n), "give it a name");
      continue;
    }
    if (names[n].size() > kLongestConferenceName)
      r_.warning(where + " " + names[n],
                 "the name is longer than 7 characters; it forms the host's file names (" + names[n] + "U.DEF, " +
                     names[n] + "M.DEF) and the profile's groups",
                 "use the host's own name of at most 7 characters");
    conferences_[n] = names[n];
  }
  if (conferences_.empty() && listRead)
    r_.error(*path,
             entries.empty() ? "it lists no conference, so every packet the door makes is empty"
                             : "the door offers none of its conferences, so every packet it makes is empty",
             "list the conferences: one number,NAME pair per line, numbered from 1");
}

void FolderCheck::checkWorkFolder(WorkFolder& work) {
  auto path = resolve(s_.WORKDIR, s_.WORKDIR);
  if (!path) return;
  std::string why = whyNotFolder(*path, true);
  if (!why.empty()) {
    r_.error(*path + " (work folder)", why,
             "make the folder TMP in the door folder, writable by the door: packets are built and received there");
    return;
  }
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0) {
    work.known = true;
    work.device = st.st_dev;
    work.inode = st.st_ino;
    work.path = *path;
  }
}

void FolderCheck::checkPaths() {
  auto folder = [&](int n, const std::string& value, bool write) {
    auto p = resolve(value, item(n, value));
    if (!p) return;
    std::string why = whyNotFolder(*p, write);
    if (!why.empty()) r_.error(item(n, value), why, "create the folder or correct the item");
  };
  auto written = [&](int n, const std::string& value, const std::string& use) {
    if (value.empty()) {
      r_.error(item(n, value), "the item is empty", "name the file the door writes " + use);
      return;
    }
    auto p = resolve(value, item(n, value));
    if (!p) return;
    std::string why = whyNotWritable(*p);
    if (why.empty()) return;
    if (kindOf(folderOf(*p)) != Kind::Folder)
      r_.error(item(n, value), why, "create the folder or correct the item (the door writes " + use + " there)");
    else
      r_.error(item(n, value), why,
               "let the door's user write there, or correct the item (the door writes " + use + " there)");
  };
  // `extra`: the packet extra read from the file; `whenMissing`: what a
  // missing file means, when the door takes that in its stride.
  auto read = [&](int n, const std::string& value, const std::string& extra, const std::string& whenMissing) {
    auto p = resolve(value, item(n, value));
    if (!p) return;
    std::string why = whyNotReadable(*p);
    if (why.empty()) return;
    if (!whenMissing.empty() && kindOf(*p) == Kind::Missing && kindOf(folderOf(*p)) == Kind::Folder)
      r_.warning(item(n, value), why + ", so " + whenMissing, "create it or correct the item");
    else
      r_.error(item(n, value), why + ": a download with " + extra + " on stops with an error",
               "create it or correct the item");
  };

  folder(1, s_.MSGPATH, false);
  folder(2, s_.USERPATH, false);
  if (upperAscii(trimRight(s_.CALLERSFILE)) != "NOLOG") written(3, s_.CALLERSFILE, "the callers' records");
  if (s_.FILELISTRECLEN <= 0)
    r_.error(item(6), "the record length must be above 0",
             "give the file directory's record length: the new-files list fails without it");
  checkBulletins();
  // The door's own command lines carry the door folder and the bulletin
  // path; the door refuses to start with one it cannot carry.
  const std::string shellProblem = shellFolderProblem(s_.HOMEDIR, s_.BULLETINPATH);
  if (!shellProblem.empty())
    r_.error("the door's command lines", shellProblem, "rename the folder or correct the item");
  // Without the host's network sharing a missing file directory reads as
  // an empty one.
  read(9, s_.FILELIST, "the new-files list",
       node_.size() && s_.NETTYPE == 6 ? "" : "the new-files list is always empty");
  read(10, s_.NEWSFILE, "the news", "");
  written(16, s_.LOGFILE, "its log");
  written(19, s_.PROFILEFILE, "the callers' stored choices");
  checkProfileFile();
  if (s_.MAXPERCONF <= 0 || s_.MAXTOTAL <= 0) {
    int n = s_.MAXPERCONF <= 0 ? 20 : 21;
    r_.warning(item(n), "no message fits into a packet",
               "give the most messages a packet may hold");
  }
  if (s_.NEWSDATECOL < 1 && s_.NEWSDATECOL != -1)
    r_.error(item(22), "the news date column must be 1 or more, or -1",
             "write NC= and the column of the news file's dates (NC=-1 sends the whole file)");
  if (s_.FMS != "FMS=ALPH" && s_.FMS != "FMS=CRON")
    r_.warning(item(24, s_.FMS), "neither FMS=ALPH nor FMS=CRON, so the new-files list is always empty",
               "write FMS=ALPH or FMS=CRON");
  folder(25, s_.DORINFOPATH.empty() ? "." : s_.DORINFOPATH, false);
  if (s_.UARTIRQ != -1 && s_.settings.comDevices['Z'].empty())
    usedByTheLine(line_ != Line::Local, item(27) + " and " + ini_ + " COMZ",
                  "a non-standard port is configured, so remote callers use COMZ, which has no device",
                  "set COMZ = /dev/... in volmar.ini, or write 3F8,-1 for a standard port",
                  "a local node does not use it; a remote caller's door would stop at start");
  if (!s_.settings.consoleFile.empty()) {
    // The sysop's view of a caller on the door's own terminal is appended there.
    const std::string where = ini_ + " CONSOLE (\"" + s_.settings.consoleFile + "\")";
    auto p = resolve(s_.settings.consoleFile, where);
    if (p) {
      std::string why = whyNotWritable(*p);
      bool anyStdio = false;
      for (const auto& [port, device] : s_.settings.comDevices) anyStdio = anyStdio || device == kStdioLine;
      if (!why.empty())
        usedByTheLine(line_ == Line::Stdio || (line_ == Line::Unknown && anyStdio), where, why,
                      "create the folder or name another file",
                      "the door uses it only for a caller on a STDIO line, and " +
                          (line_ == Line::Unknown ? std::string("no port in volmar.ini is STDIO")
                                                  : "node " + s_.NODE + "'s caller is not on one"));
    }
  }
  if (!node_.empty() && s_.NETTYPE == 6) {
    // The host flags file is opened (and created) at start with network type 6.
    auto p = resolve(s_.MSGPATH + "ibmflags", item(1, s_.MSGPATH));
    if (p) {
      std::string why = whyNotWritable(*p);
      if (!why.empty()) r_.error(*p + " (host flags file, network type 6)", why, "let the door's user write it");
    }
  }

  // Files of the door folder that a session reads: missing, they leave a
  // packet or the help screen without them.
  for (const char* name : {"welcome", "epilog", "volmar.hlp"}) {
    auto p = resolve(s_.HOMEDIR + name, s_.HOMEDIR + name);
    if (!p) continue;
    std::string why = whyNotReadable(*p);
    if (!why.empty())
      r_.warning(*p, why + (std::string(name) == "volmar.hlp" ? ": H shows no help" : ": packets go out without it"),
                 "write the file");
    else if (looksLikeUtf8(readableText(*p)))
      utf8Text(*p);
  }
  if (looksLikeUtf8(s_.settings.BBSNAME)) utf8Text(ini_ + " BBSNAME");
}

// The door's texts are code page 437 bytes, sent as they are to a code page
// 437 caller, translated for a UTF-8 one (CHARSET), and put into packets as
// they are: a text already in UTF-8 reaches every caller garbled.
void FolderCheck::utf8Text(const std::string& where) {
  r_.warning(where, "it is written in UTF-8, but the door's texts are code page 437: callers and readers see each "
                    "accented letter or line character as two or three others",
             "convert it (iconv -f UTF-8 -t CP437)");
}

void FolderCheck::checkBulletins() {
  // The bulletins are the files of the prefix's folder whose names start
  // with the prefix and a number. The door sends what it can read of them:
  // a folder it cannot list, or a bulletin it cannot read, leaves them out.
  std::string prefixFolder = s_.BULLETINPATH;
  size_t cut = prefixFolder.find_last_of("\\/");
  prefixFolder = cut == std::string::npos ? "" : prefixFolder.substr(0, cut + 1);
  auto p = resolve(prefixFolder.empty() ? "." : prefixFolder, item(8));
  if (!p) return;
  std::string why = whyNotFolder(*p, false);
  if (!why.empty()) {
    r_.warning(item(8), why + ", so packets go out without bulletins",
               kindOf(*p) == Kind::Missing ? "create the bulletin folder or correct the item"
                                           : "let the door's user read the folder, or correct the item");
    return;
  }
  // The listing the door makes of the folder, and the door's choice of the
  // files in it.
  for (const ListedFile& file : listedFiles(textLines(dosDirListing(s_.settings.drives, s_.BULLETINPATH + "*")))) {
    const std::string number = bulletinNumber(s_.BULLETINPATH, file.name);
    if (number.empty()) continue;
    auto bulletin = resolve(s_.BULLETINPATH + number, item(8));
    if (!bulletin) continue;
    why = whyNotReadable(*bulletin);
    if (!why.empty())
      r_.warning(*bulletin + " (bulletin " + number + ")",
                 why + ", so packets go out without it (the door logs each time it is left out)",
                 "let the door's user read it");
  }
}

void FolderCheck::checkRoom() {
  // A download writes the scanned mail, the extras and then their archive
  // into the work folder: at most the whole of the conferences' message
  // files, the news, the new-files list's source and the bulletins, twice.
  unsigned long long mail = 0;
  auto add = [&](const std::string& dosPath) {
    struct stat st {};
    try {
      if (::stat(hostPath(s_, dosPath).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mail += static_cast<unsigned long long>(st.st_size);
    } catch (const DoorError&) {
    }
  };
  std::set<std::string> seen;
  for (const std::string& name : [&] {
         std::vector<std::string> names{"MAIN"};
         for (const auto& [n, conference] : conferences_) names.push_back(conference);
         return names;
       }()) {
    s_.CONFNAME = name;
    CONVERTMAIN(s_);
    if (seen.insert(upperAscii(s_.MSGFILE)).second) add(s_.MSGFILE);
  }
  add(s_.NEWSFILE);
  add(s_.FILELIST);
  add(s_.HOMEDIR + "welcome");
  add(s_.HOMEDIR + "epilog");
  try {
    for (const ListedFile& file : listedFiles(textLines(dosDirListing(s_.settings.drives, s_.BULLETINPATH + "*"))))
      if (const std::string number = bulletinNumber(s_.BULLETINPATH, file.name); !number.empty())
        add(s_.BULLETINPATH + number);
  } catch (const DoorError&) {
  }
  const unsigned long long needed = 2 * mail;

  // Free room as the door's user meets it (not the blocks kept for root).
  auto freeRoom = [](const std::string& folder, unsigned long long& room) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return false;
    room = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return true;
  };
  unsigned long long room = 0;
  const std::string work = hostPath(s_, s_.WORKDIR);
  if (freeRoom(work, room) && room < needed)
    r_.warning(work + " (work folder)",
               "its file system has " + std::to_string(room) + " bytes free, and a download of all the mail needs " +
                   "up to " + std::to_string(needed) +
                   " (twice the message files, news, file directory, bulletins and screens: the scanned mail, then "
                   "its archive); a download that finds no room fails with error 61",
               "make room there, or give the work folder a file system of its own with more");
  std::string log;
  try {
    log = hostPath(s_, s_.LOGFILE, true);
  } catch (const DoorError&) {
    return;  // reported with item 16
  }
  if (freeRoom(folderOf(log), room) && room < kDoorLogRoom)
    r_.warning(item(16),
               "the file system of its folder has " + std::to_string(room) + " bytes free, less than the " +
                   std::to_string(kDoorLogRoom) +
                   " this check asks for the log's lines; a door that cannot write its log stops at start",
               "make room there, or put the log where there is more");
}

void FolderCheck::checkHostFiles() {
  // The main conference's files are read for every packet and the scan
  // date, whether or not the list names it.
  s_.CONFNAME = "MAIN";
  checkConferenceFiles(r_, s_, "the main conference (items 17 and 18 of " + cfg_ + ")", run_.hostFilesDone);
  // The door puts a conference's files into a packet once, under the
  // first number that lists them (the same test on the same name).
  std::map<std::string, std::string> listedAs;
  for (const auto& [n, name] : conferences_) {
    const std::string label = "conference " + std::to_string(n) + " " + name;
    s_.CONFNAME = name;
    CONVERTMAIN(s_);
    auto [first, added] = listedAs.emplace(upperAscii(s_.MSGFILE), label);
    if (!added)
      r_.warning(lst_ + " " + label,
                 "it has the host files of " + first->second + " (" + s_.MSGFILE +
                     "): the door sends them once per packet, under the first",
                 "list each conference once");
    if (name == "MAIN" || !added) continue;
    checkConferenceFiles(r_, s_, label, run_.hostFilesDone);
  }
}

void FolderCheck::checkCallersConferences() {
  // The caller of the node's drop file, looked up as a download looks the
  // caller up in each conference it offers.
  if (!dropFileRead_ || conferences_.empty()) return;
  s_.USERNAME = callerName(s_);
  int member = 0, readable = 0;
  for (const auto& [n, name] : conferences_) {
    s_.CONFNAME = name;
    try {
      OPENUSERFILE(s_);
    } catch (const DoorError&) {
      continue;  // reported with the conference's files
    }
    if (s_.NOTMEMBER) continue;
    ++member;
    if (!s_.CANTREAD) ++readable;
  }
  const std::string where = dropFile_ + " lines 7 and 8";
  const std::string who = "its caller " + caretForm(s_.USERNAME) +
                          (upperAscii(s_.FIRSTNAME) == "SYSOP" ? " (a first name SYSOP is the sysop of items 4 and 5 of " +
                                                                     cfg_ + ")"
                                                               : "");
  if (member == 0)
    r_.error(where, who + " is in none of the conferences' user files: each download tells the caller \"You are not "
                          "in the ... conference\" for every one, and the packet is empty",
             "add the caller to the host's user files, or check the drop file with a caller who is in them");
  else if (readable == 0)
    r_.error(where,
             who + " may read none of the conferences it is in: their security level is below item 11 (" +
                 caretForm(config_.text[11]) + ") of " + cfg_ + " in each, so every packet is empty",
             "raise the caller's level in the host's user files, or lower item 11");
}

void FolderCheck::checkPrograms() {
  // The transfer programs run in the work folder, the door's PATH searched.
  std::string work;
  try {
    work = hostPath(s_, s_.WORKDIR);
  } catch (const DoorError&) {
    work = ".";
  }
  const std::string searchPath = programSearchPath();
  for (const auto& [key, name] : s_.settings.programs) {
    ProgramLookup found = findProgram(name, searchPath, work);
    if (found.path.empty())
      usedByTheLine(line_ != Line::Local, ini_ + " " + upperAscii(key),
                    "the transfer program " + name + " does not run: " + found.problem,
                    "install lrzsz, or set " + upperAscii(key) + " = /path/to/" + key + " in volmar.ini",
                    "a local node needs none; a remote caller's transfers would fail");
  }
}

void FolderCheck::usedByTheLine(bool used, const std::string& where, const std::string& what,
                                const std::string& todo, const std::string& unusedBecause) {
  if (used)
    r_.error(where, what, todo);
  else
    r_.warning(where, what + " (" + unusedBecause + ")", todo);
}

void FolderCheck::checkProfileFile() {
  // The door finds a caller's block at records 1, 34, 67, ... of 80 bytes;
  // a file of another size was written in the older layout of 52 records
  // per caller (or cut short), and the door finds no caller after its first
  // block there and appends new blocks behind the old ones.
  std::string path;
  try {
    path = hostPath(s_, s_.PROFILEFILE);
  } catch (const DoorError&) {
    return;  // reported with item 19
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  using namespace volmar::profile;
  const long long block = static_cast<long long>(kBlockRecords) * kRecordLength;
  const long long oldBlock = static_cast<long long>(kOldBlockRecords) * kRecordLength;
  const long long size = st.st_size;
  if (size % block == 0) return;
  const std::string where = item(19, s_.PROFILEFILE);
  if (size % oldBlock == 0)
    r_.error(where,
             "its " + std::to_string(size) + " bytes are " + std::to_string(size / oldBlock) +
                 " callers of the older layout (52 records each), not whole blocks of the door's 33 records: the "
                 "door would not find the callers stored after the first",
             "convert it with recast (recast OLD.PRO NEW.PRO) and point item 19 at the new file");
  else
    r_.error(where,
             "its " + std::to_string(size) + " bytes are not whole blocks of the door's 33 records of 80 bytes: " +
                 "it looks like the older layout, or it was cut short",
             "if it is of the older layout convert it with recast (recast OLD.PRO NEW.PRO) and point item 19 at "
             "the new file, else restore it");
}

}  // namespace

WorkFolder checkDoorFolder(CheckRun& run, const std::string& doorFolder, const std::string& node) {
  FolderCheck c(run, node);
  return c.check(doorFolder);
}

}  // namespace volmar::installcheck
