// Moving packets over the caller's line: the mail packet out, the reply
// packet in. The protocol itself is the driver's; the door only builds its
// command line, lends it the line and reads back the result.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/textfile.h"

namespace volmar {

namespace {

struct SendProtocol {
  const char* key;
  const char* word;    // shown between "Begin your" and "transfer NOW!"
  const char* option;  // after "s" on the driver's command line
  const char* log;
};

constexpr SendProtocol kSendProtocols[] = {
    {"X", " Xmodem ", "x ", "---Used Xmodem protocol"},
    {"Y", " Ymodem ", "b ", "---Used Ymodem protocol"},
    {"G", " Ymodem-G ", "b -g ", "---Used Ymodem-G protocol"},
    {"Z", " Zmodem ", "z ", "---Used Zmodem protocol"},
};

const SendProtocol* sendProtocol(const std::string& key) {
  for (const auto& p : kSendProtocols)
    if (key == p.key) return &p;
  return nullptr;
}

// The send key of a preference; "" for "None" and for anything a damaged
// profile may hold, which then gets the menu.
std::string sendKeyOf(const std::string& preference) {
  if (preference == "Xmodem") return "X";
  if (preference == "Ymodem") return "Y";
  if (preference == "Zmodem") return "Z";
  if (preference == "Ymodem-G") return "G";
  return "";
}

// The receive key of a preference: its first letter, so "Ymodem-G" receives
// with YMODEM (there is no G receive). "" when the menu must ask.
std::string receiveKeyOf(const std::string& preference) {
  if (sendKeyOf(preference).empty()) return "";
  return upperAscii(preference.substr(0, 1));
}

const char* receiveOption(const std::string& key) {
  if (key == "X") return "x ";
  if (key == "Y") return "b ";
  return "z ";
}

// After a transfer the caller's terminal program may still send: a
// receiver repeats its closing frame ("**" ZDLE "B08..."), an aborted one
// its cancel bytes. Taken as keys they would make an unknown command at the
// next prompt and swallow the keys typed after them, so the door waits for
// the line to fall quiet (half a second), two seconds at the longest.
constexpr int kSettleQuietMs = 500;
constexpr int kSettleMostMs = 2000;

// The driver owns the line while it runs: the door lends it the port and
// takes it back with the start-up settings before it says anything again,
// also when the shell fails. The port stays open all the while (the driver
// gets the door's own descriptor), so the far end never sees it hang up.
void runWithLineReleased(Session& s, const std::string& commandLine) {
  s.serial->release();
  try {
    runShell(s, commandLine);
  } catch (...) {
    OPENCOMPORT(s);
    throw;
  }
  OPENCOMPORT(s);
  s.serial->discardUntilQuiet(kSettleQuietMs, kSettleMostMs);
}

}  // namespace

void TRANSFERTHEOUTFILES(Session& s) {
  s.ROUTINE = "TRANSFERTHEOUTFILES";
  if (s.COMPORT == "0") return;
  sendLine(s, "Prepare for a file transfer...");
  std::string key = sendKeyOf(s.PROTOCOL);
  if (key.empty()) {
    do {
      newlines(s);
      sendText(s, "Please select: G) Ymodem-G, X)modem, Y)modem Batch, Z)modem, C)ancel: ");
      s.KEYPROMPT = "Y";
      GETINPUT(s);
      s.KEYPROMPT = "N";
      s.XFERKEY = s.INPUT;
    } while (s.XFERKEY != "C" && !sendProtocol(s.XFERKEY));
    s.ROUTINE = "TRANSFERTHEOUTFILES";
    if (s.XFERKEY == "C") {
      s.XFERCANCEL = 1;
      return;
    }
  } else {
    s.XFERKEY = key;
  }
  const SendProtocol& p = *sendProtocol(s.XFERKEY);

  newlines(s);
  sendText(s, "Begin your");
  sendText(s, p.word);
  sendLine(s, "transfer NOW!");
  newlines(s);

  std::string dsz = "DSZ port " + s.COMPORT + " speed " + s.BAUD + " s" + p.option;
  appendLog(s, p.log);
  std::string batch = s.HOMEDIR + "volrdsz.bat";
  writeWholeFile(hostPath(s, batch, true),
                 dsz + s.WORKDIR + s.BBSID + ".QWK" + "\r\n" +
                     "if errorlevel 1 echo exit code = 1 > " + s.HOMEDIR + "VOLRDSZ.INF" + "\r\n");
  runWithLineReleased(s, batch);
  runShell(s, "if exist " + s.HOMEDIR + "volrdsz.bat " + "del " + s.HOMEDIR + "volrdsz.bat");
  TESTINGIFDLOK(s);
}

void TESTINGIFDLOK(Session& s) {
  s.ROUTINE = "TESTINGIFDLOK";
  appendLog(s, "---TESTING if DL OK");
  s.DLOK = 1;
  std::string result = s.HOMEDIR + "volrdsz.inf";
  std::string host = hostPath(s, result);
  std::string text = readWholeFile(host);
  // Line by line; the marker anywhere in a line counts, so looking for it in
  // the whole text gives the same answer as long as it cannot span a line end.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.substr(start, end - start).find("exit code = 1") != std::string::npos) s.DLOK = 0;
    start = end + 1;
  }
  if (s.DLOK == 0) appendLog(s, "---Error during download <message pointers not updated>");
  runShell(s, "if exist " + s.HOMEDIR + "volrdsz.inf del " + s.HOMEDIR + "volrdsz.inf");
}

void TRANSFERTHEINFILES(Session& s) {
  s.ROUTINE = "TRANSFERTHEINFILES";
  if (s.COMPORT == "0") return;
  sendLine(s, "Prepare for a file transfer...");
  std::string key = receiveKeyOf(s.PROTOCOL);
  if (key.empty()) {
    do {
      newlines(s);
      sendText(s, "Please select: X)modem, Y)modem, Z)modem, C)ancel: ");
      GETINPUT(s);
      s.XFERKEY = s.INPUT;
    } while (s.XFERKEY != "X" && s.XFERKEY != "Y" && s.XFERKEY != "Z" && s.XFERKEY != "C");
    s.ROUTINE = "TRANSFERTHEINFILES";
    if (s.XFERKEY == "C") return;
  } else {
    s.XFERKEY = key;
  }

  newlines(s);
  sendLine(s, "Ready to receive the reply packet: " + upperAscii(s.BBSID) + ".REP");
  sendLine(s, "Begin your " + s.XFERKEY + "modem transfer NOW!");
  runWithLineReleased(s, "DSZ port " + s.COMPORT + " speed " + s.BAUD + " r" +
                             receiveOption(s.XFERKEY) + s.WORKDIR + s.BBSID + ".REP");
}

}  // namespace volmar
