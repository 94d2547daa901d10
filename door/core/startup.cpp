// Start-up: the command line, the host's drop file, the door's configuration
// and conference list, the caller's line, the banner and the work-folder
// clean-up.
#include "door/core/startup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/conflist.h"
#include "door/core/doorlog.h"
#include "door/core/exit.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/textfile.h"
#include "door/platform/charset.h"
#include "door/platform/file_console.h"

namespace volmar {

namespace {

Taken startFiles(const Session& s) { return s.trustedStartFiles ? Taken::TrustedOnly : Taken::AnyFile; }

// The notice line under the banner's title.
const char* kNotice = "QWK offline mail: your messages to go";

// A number of a text held to the range of the field it goes into: beyond
// the range it is held at the range's end, so that 65542 does not wrap
// round to 6 in 16 bits, nor twenty nines to a negative count in 32. `held`
// is set when that happened.
template <typename T>
T heldValue(long value, bool* held = nullptr) {
  const long kept = std::clamp(value, long{std::numeric_limits<T>::min()}, long{std::numeric_limits<T>::max()});
  if (held && kept != value) *held = true;
  return static_cast<T>(kept);
}

// The item read as a hexadecimal number (digits from its start; 0 when
// none), held below 2^31 like any other number that does not fit.
int32_t hexValue(const std::string& item, bool* held) {
  int64_t v = 0;
  size_t i = 0;
  while (i < item.size() && item[i] == ' ') ++i;
  for (; i < item.size(); ++i) {
    char c = item[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else break;
    v = std::min<int64_t>(v * 16 + d, int64_t{INT32_MAX} + 1);
  }
  return heldValue<int32_t>(static_cast<long>(v), held);
}

int16_t int16Value(const std::string& text) { return heldValue<int16_t>(textInt(text)); }

}  // namespace

void localMessage(Session& s, const std::string& text) { s.console->write(text); }

void endBeforeSession(Session& s, int status) {
  s.console->close();
  throw DoorExit{status};
}

void restrictNewFiles(const Session& s) {
  std::string folder;
  try {
    folder = hostPath(s, s.HOMEDIR);
  } catch (const DoorError&) {
    folder.clear();  // an unknown drive: the start-up reports it
  }
  struct stat st {};
  const bool shared = !folder.empty() && ::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISGID) != 0 &&
                      (st.st_mode & S_IWGRP) != 0;
  const mode_t before = ::umask(0);
  ::umask(before | (shared ? S_IRWXO : (S_IRWXG | S_IRWXO)));
}

void setStartValues(Session& s) {
  DateTime now = s.clock->now();
  s.SCANDATE = dateText2(now);
  s.SINCEDATE = s.SCANDATE;
  s.STARTDATE = dateText4(now);
  s.STARTMIN = now.hour * 60 + now.minute;
}

void GETCOMMANDLINE(Session& s) {
  s.ROUTINE = "GETCOMMANDLINE";
  // The command line reaches the door upper-cased, as DOS handed it over.
  std::string line = upperAscii(trimLeft(s.COMMANDLINE));
  if (line.empty()) {
    localMessage(s, "\x1b[2J\x1b[10;1HUsage: [path]VOLMAR.EXE RBBS-nodenumber path-to-VOLMAR.CFG\r\n");
    endBeforeSession(s, kStatusNotStarted);
  }
  s.NODE = line.substr(0, 1);
  s.HOMEDIR = trimLeft(line.substr(1));
  s.WORKDIR = s.HOMEDIR + "TMP\\";
}

void GETDORINFO(Session& s) {
  s.ROUTINE = "GETDORINFO";
  char n = s.NODE.empty() ? ' ' : s.NODE[0];
  if (!((n >= '0' && n <= '9') || (n >= 'A' && n <= 'Z'))) {
    localMessage(s, "\r\nError: Node number " + s.NODE + " out of range...\r\n" +
                        "       DORINFOx.DEF must have x = 0,...,9,A,...,Z !\r\n");
    endBeforeSession(s, kStatusNotStarted);
  }
  TextFile f(hostPath(s, s.DORINFOPATH + "dorinfo" + s.NODE + ".def"), startFiles(s));
  for (int number = 1; !f.atEnd(); ++number) {
    std::string line = f.readLine();
    switch (number) {
      case 2: s.DORSYSOPFIRST = upperAscii(line); break;
      case 3: s.DORSYSOPLAST = upperAscii(line); break;
      case 4: s.COMPORT = line.size() >= 4 ? line.substr(3, 1) : ""; break;
      case 5: {
        s.BAUDLINE = line;
        // The speed stands in front of " BAUD"; a line without "BAUD", or
        // with it first, has no speed to cut out.
        size_t at = line.find("BAUD");
        if (at == std::string::npos || at == 0) throw DoorError(ERR_ILLEGAL_FUNCTION, "drop file line 5: " + line);
        s.BAUD = line.substr(0, at - 1);
        break;
      }
      case 6: s.NETTYPE = int16Value(line); break;
      case 7: s.FIRSTNAME = line; break;
      case 8: s.LASTNAME = line; break;
      case 9: s.CITY = trimRight(line); break;
      case 10: s.GRAPHICS = line; break;
      case 11: s.SECLEVEL = line; break;
      case 12: s.MINLEFT = static_cast<int>(std::clamp(textInt(line), 0L, long{kMostMinutesLeft})); break;
      default: break;  // line 1 (the BBS name) and lines past 12
    }
  }
}

void OPENCOMPORT(Session& s) {
  s.BAUDRATE = static_cast<int32_t>(std::clamp(textInt(s.BAUD), 0L, long{INT32_MAX}));
  if (s.COMPORT == "0") {
    s.serial->open("", 0);
    return;
  }
  char port = s.COMPORT.size() == 1 ? s.COMPORT[0] : ' ';
  if (!((port >= '1' && port <= '4') || port == 'Z')) {
    localMessage(s, "\r\nError: COM port number " + s.COMPORT + " out of range...\r\n" +
                        "       COMPORT must be either 0, 1, 2, 3, or 4!\r\n\r\n");
    endBeforeSession(s, kStatusNotStarted);
  }
  std::string device = s.settings.comDevices[port];
  // A line that cannot be used is reported as the line's failure: the log
  // names the port, its device and why, and the error report the opening.
  auto unusable = [&](int number, const std::string& why) {
    s.ROUTINE = "OPENCOMPORT";
    appendLog(s, std::string("---The caller's line COM") + port + " cannot be used: " + caretForm(why));
    throw DoorError(number, why);
  };
  // An empty device would make a remote caller a local session: refuse it.
  if (device.empty()) unusable(ERR_BAD_FILE_NAME, "no device for it in volmar.ini");
  s.serial->setHoldCheck([&s](bool began) { return heldOutput(s, began); });
  s.serial->setKeys(device == kStdioLine || s.settings.comTerminalKeys ? SerialKit::Keys::Terminal
                                                                        : SerialKit::Keys::AsSent);
  try {
    s.serial->open(device, s.BAUDRATE);
  } catch (const DoorError& e) {
    unusable(e.number, e.what());
  }
}

bool callerOnOwnTerminal(const Session& s) {
  if (s.COMPORT.size() != 1) return false;
  auto device = s.settings.comDevices.find(s.COMPORT[0]);
  return device != s.settings.comDevices.end() && device->second == kStdioLine;
}

void moveConsoleOffTheLine(Session& s) {
  if (!callerOnOwnTerminal(s)) return;
  std::string why = stdioLineProblem();
  if (!why.empty())
    why = "COM" + s.COMPORT + " is " + kStdioLine + " in volmar.ini, but " + why +
          "; a server must run the door on a terminal of its own (socat with pty, telnetd, sshd with a terminal)";
  std::unique_ptr<Console> file;
  if (why.empty()) {
    try {
      file = std::make_unique<FileConsole>(s.settings.consoleFile,
                                           static_cast<size_t>(s.settings.consoleMaxBytes));
    } catch (const DoorError& e) {
      why = std::string(e.what()) + " (CONSOLE in volmar.ini)";
    }
  }
  if (!why.empty()) {
    localMessage(s, "\r\nVOLMAR cannot start: " + why + "\r\n");
    endBeforeSession(s, kStatusNotStarted);
  }
  // The terminal console gives the keyboard back before the line kit takes
  // the terminal over.
  s.console->close();
  // The file gets the bytes the caller gets.
  if (s.settings.charset == Charset::Utf8) s.console = std::make_unique<Utf8Console>(std::move(file));
  else s.console = std::move(file);
}

void speakTheLinesCharset(Session& s) {
  if (s.COMPORT == "0" || s.settings.charset != Charset::Utf8) return;
  s.serial = std::make_unique<Utf8Serial>(std::move(s.serial));
}

void readConfigItems(Session& s, ConfigReading* reading) {
  s.ROUTINE = "GETCONFIGDATA";
  TextFile f(hostPath(s, s.HOMEDIR + "volmar.cfg"), startFiles(s));
  ConfigReading own;
  ConfigReading& r = reading ? *reading : own;
  int item = 0;
  auto line = [&]() -> const std::string& { return r.text[static_cast<size_t>(++item)] = f.readLine(); };
  // A numeric item into a field of type T; `from` skips a label in front.
  auto number = [&]<typename T>(T, const std::string& text, size_t from = 0) {
    bool held = false;
    T v = heldValue<T>(textInt(text.substr(std::min(from, text.size()))), &held);
    if (held) r.held.push_back({item, long{v}});
    return v;
  };
  s.MSGPATH = line();
  s.USERPATH = line();
  s.CALLERSFILE = line();
  s.SYSOPFIRST = line();
  s.SYSOPLAST = line();
  s.FILELISTRECLEN = number(int{}, line());
  s.MSGSECLEVEL = number(int16_t{}, line());
  s.BULLETINPATH = line();
  s.FILELIST = line();
  s.NEWSFILE = line();
  s.USERSECLEVEL = number(int16_t{}, line());
  s.CONFIGITEM12 = line();
  s.BBSPHONE = line();
  s.CONTROLSYSOP = line();
  s.DCFLAG = upperAscii(line());
  s.LOGFILE = line();
  s.MAINMSGFILE = upperAscii(line());
  s.MAINUSERFILE = upperAscii(line());
  s.PROFILEFILE = line();
  s.MAXPERCONF = number(int{}, line());
  s.MAXTOTAL = number(int{}, line());
  // Item 22 carries a three-character label ("NC=") in front of the column.
  const std::string& newsCol = line();
  if (newsCol.size() < 3)
    throw DoorError(ERR_ILLEGAL_FUNCTION, "configuration item 22 (the news file's date column) is \"" +
                                              caretForm(newsCol) +
                                              "\", where three characters such as NC= stand before the column "
                                              "(a line left out or added above it moves every item after it)");
  s.NEWSDATECOL = number(int{}, newsCol, 3);
  s.PAGELINES = number(int{}, line());
  s.FMS = line();
  s.DORINFOPATH = line();
  const std::string& base = r.text[static_cast<size_t>(++item)] = f.readItem();
  bool held = false;
  s.UARTBASE = hexValue(base, &held);
  if (held) r.held.push_back({item, long{s.UARTBASE}});
  ++item;
  s.UARTIRQ = number(int{}, r.text[static_cast<size_t>(item)] = f.readNumberText());
}

void applyConfigRules(Session& s) {
  if (s.COMPORT != "0" && s.UARTIRQ != -1) s.COMPORT = "Z";
  if (s.NETTYPE == 6) OPENIBMFLAGSFILE(s);
  s.SYSOPNAME = s.SYSOPFIRST + " " + s.SYSOPLAST;
}

std::string callerName(const Session& s) {
  return upperAscii(s.FIRSTNAME) == "SYSOP" ? s.SYSOPFIRST + " " + s.SYSOPLAST : upperAscii(s.FIRSTNAME + " " + s.LASTNAME);
}

void takeNetworkAccount(Session& s) {
  const auto& names = s.settings.networkAccounts;
  s.networkAccount = std::find(names.begin(), names.end(), s.USERNAME) != names.end();
  if (!s.networkAccount) return;
  if (s.settings.netMaxPerConf > 0) s.MAXPERCONF = s.settings.netMaxPerConf;
  if (s.settings.netMaxTotal > 0) s.MAXTOTAL = s.settings.netMaxTotal;
}

void GETCONFIGDATA(Session& s) {
  readConfigItems(s);
  applyConfigRules(s);
}

void OPENIBMFLAGSFILE(Session& s) {
  s.ROUTINE = "OPENIBMFLAGSFILE";
  s.flagsFile.close();
  s.flagsFile.open(hostPath(s, s.MSGPATH + "ibmflags", true), 2);
}

void VOLMARLST(Session& s) {
  s.ROUTINE = "VOLMARLST";
  ConferenceListReader list(hostPath(s, s.HOMEDIR + "volmar.lst"), startFiles(s));
  double number = 0;
  while (list.nextNumber(number)) {
    // The table has rows 0..256 only.
    if (number > CONFMAX) {
      appendLog(s, "---ERROR: Highest .QWK mail conference number (256) exceeded");
      EXITDOOR(s);
    }
    if (number < 0) {
      appendLog(s, "---ERROR: .QWK mail conference number below the lowest (0)");
      EXITDOOR(s);
    }
    s.CONFNUM = static_cast<int>(number);
    s.CONFNAMES[static_cast<size_t>(s.CONFNUM)] = list.name();
  }
}

std::string bannerTitle(const std::string& bbsName) {
  std::string title = bbsName + " VOLMAR (tm) Mail Door";
  int64_t indent = 38 - roundHalfEven(static_cast<double>(title.size()) / 2.0);
  // A name too long to centre starts at the left edge.
  if (indent < 0) indent = 0;
  return std::string(static_cast<size_t>(indent), ' ') + title;
}

void DISPLAYCOPYRIGHT(Session& s) {
  s.ROUTINE = "DISPLAYCOPYRIGHT";
  CLEARSCREEN(s);
  newlines(s, 4);
  sendLine(s, bannerTitle(s.BBSNAME));
  newlines(s, 1);
  sendLine(s, std::string(21, ' ') + kNotice);
  newlines(s, 1);
  sendLine(s, std::string(29, ' ') + "NODE ID: " + s.BBSID);
  newlines(s, 1);
  sendText(s, std::string(25, ' '));
  PAUSE(s);
  newlines(s, 3);
}

void DELETETRASHFILES(Session& s) {
  s.ROUTINE = "DELETETRASHFILES";
  const std::string& w = s.WORKDIR;
  // The blanks inside the pieces are part of the commands.
  static const char* const kPieces[][2] = {
      {"*.ndx   del ", "*.ndx  "}, {"*.bat   del ", "*.bat  "}, {"*.zip   del ", "*.zip  "},
      {"*.dat   del ", "*.dat  "}, {"*.msg   del ", "*.msg  "}, {"news    del ", "news   "},
      {"blt-0.* del ", "blt-0.*"},
      // What the packet tells an offline reader beside CONTROL.DAT, and what
      // a reader's reply packet tells the door.
      {"door.id del ", "door.id"}, {"*.ext   del ", "*.ext  "}};
  for (const auto& piece : kPieces) runShell(s, "if exist " + w + piece[0] + w + piece[1]);
}

}  // namespace volmar
