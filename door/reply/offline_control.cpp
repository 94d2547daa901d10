// Offline changes to the caller's conferences.
//
// A reader offers adding and dropping conferences when DOOR.ID says the door
// understands it, and sends each change back in the reply packet: as a
// message to the control name (subject ADD, DROP, RESET ...) in the
// conference concerned, or, in its extended mode, as a line of TODOOR.EXT
// ("AREA 3 a", "AREA 3 D"). A reader may send both forms of one change, so
// the commands are gathered first and every distinct one is made once.
#include "door/reply/offline_control.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/textfile.h"
#include "door/host/pointers.h"
#include "door/platform/dospath.h"
#include "door/select/scantype.h"

namespace volmar {

namespace {

using Command = Session::OfflineCommand;

constexpr size_t TO_AT = 21, TO_WIDTH = 25;  // the whole To field of a reply header

// A number of the form n or -n: digits only, at most a few (a longer one is
// held to the range anyway, so it cannot overflow).
bool parseSigned(const std::string& t, bool& negative, long& value) {
  size_t i = 0;
  negative = false;
  if (i < t.size() && t[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == t.size()) return false;
  value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    value = std::min(value * 10 + (t[i] - '0'), 1000000L);
  }
  return true;
}

bool parseUnsigned(const std::string& t, long& value) {
  bool negative = false;
  return parseSigned(t, negative, value) && !negative;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool sameChange(const Command& a, const Command& b) {
  return a.conference == b.conference && a.verb == b.verb && a.personal == b.personal &&
         a.hasValue == b.hasValue && a.fromEnd == b.fromEnd && a.value == b.value &&
         (!a.verb.empty() || a.text == b.text);
}

void tell(Session& s, const std::string& line) {
  sendLine(s, line);
  appendLog(s, "---Offline: " + line);
}

std::string conferenceName(const Session& s, int c) {
  if (c < 1 || c > s.CONFNUM || c > CONFMAX) return "";
  return s.CONFNAMES[static_cast<size_t>(c)];
}

bool selected(const std::string& scanType) { return !scanType.empty() && scanType != " "; }

// Gives every listed entry of that name the scan type, as the selection
// dialogue does.
void setScanType(Session& s, const std::string& name, const std::string& scanType) {
  for (int c = 1; c <= s.CONFNUM && c <= CONFMAX; ++c)
    if (s.CONFNAMES[static_cast<size_t>(c)] == name) s.CONFSEL[static_cast<size_t>(c)] = scanType;
}

// The caller's pointer in CONFNAME (user file opened by the caller) becomes
// n, or the highest message number less n, held to 0..highest.
void movePointer(Session& s, const Command& cmd) {
  GETHIGHMSGNUM(s);
  const long highest = std::max(0, s.HIGHMSG);
  long target = cmd.fromEnd ? highest - cmd.value : cmd.value;
  target = std::clamp(target, 0L, highest);
  const DateTime now = s.clock->now();
  const std::string stamp = dateText2(now) + " " + timeText(now).substr(0, 5);
  if (writeBackPointer(s, pointerBytes(static_cast<int>(target)), stamp))
    tell(s, s.CONFNAME + " pointer set to " + std::to_string(target));
  else
    tell(s, s.CONFNAME + " pointer not set: your user record there has changed");
}

// Returns whether the selection changed.
bool carryOut(Session& s, const Command& cmd) {
  if (cmd.verb.empty()) {
    tell(s, "Not understood: \"" + cmd.text + "\" to " + kControlName);
    return false;
  }
  const std::string name = conferenceName(s, cmd.conference);
  if (name.empty()) {
    tell(s, cmd.text + " not done: conference " + std::to_string(cmd.conference) + " is not listed");
    return false;
  }
  s.CONFNAME = name;
  // Dropping only narrows what the next packet holds, so it needs no
  // membership; adding and moving a pointer do.
  if (cmd.verb != "DROP") {
    OPENUSERFILE(s);
    s.ROUTINE = "WRITENEWMESSAGES";
    if (s.NOTMEMBER) {
      tell(s, cmd.text + " not done: you are not in the " + name + " conference");
      return false;
    }
    if (s.CANTREAD) {
      tell(s, cmd.text + " not done: you may not read the " + name + " conference");
      return false;
    }
  }

  bool changed = false;
  const std::string current = s.CONFSEL[static_cast<size_t>(cmd.conference)];
  if (cmd.verb == "ADD") {
    if (selected(current)) {
      tell(s, name + " is already selected");
    } else {
      setScanType(s, name, cmd.personal ? "MS" : "S");
      tell(s, name + (cmd.personal ? " added for your mail only" : " added"));
      changed = true;
    }
  } else if (cmd.verb == "DROP") {
    if (selected(current)) {
      setScanType(s, name, " ");
      tell(s, name + " dropped");
      changed = true;
    } else {
      tell(s, name + " was not selected");
    }
  }
  if (cmd.hasValue) movePointer(s, cmd);
  s.ROUTINE = "WRITENEWMESSAGES";
  return changed;
}

}  // namespace

bool isControlMessage(const Session& s) {
  std::string to = s.REPLYBUF.substr(TO_AT, TO_WIDTH);
  return upperAscii(trimLeft(trimRight(to))) == kControlName;
}

Command parseControlSubject(int conference, const std::string& subject) {
  Command cmd;
  cmd.conference = conference;
  cmd.text = upperAscii(trimLeft(trimRight(subject)));
  const std::vector<std::string> w = words(cmd.text);
  if (w.empty()) return cmd;
  if (w.size() == 1 && (w[0] == "ADD" || w[0] == "DROP")) {
    cmd.verb = w[0];
  } else if (w.size() == 2 && (w[0] == "ADD" || w[0] == "RESET") && parseSigned(w[1], cmd.fromEnd, cmd.value)) {
    cmd.verb = w[0];
    cmd.hasValue = true;
  }
  return cmd;
}

bool parseToDoorLine(const std::string& line, Command& cmd) {
  const std::vector<std::string> w = words(line);
  long conference = 0;
  if (w.size() != 3 || !parseUnsigned(w[1], conference)) return false;
  cmd = Command{};
  cmd.conference = static_cast<int>(conference);
  const std::string keyword = upperAscii(w[0]);
  if (keyword == "AREA") {
    // Subscription flags: a (all mail), g (mail to the caller and to all),
    // p (the caller's own mail), D (drop). Other letters describe the area.
    const std::string& flags = w[2];
    if (flags.find('D') != std::string::npos) {
      cmd.verb = "DROP";
    } else if (flags.find_first_of("ag") != std::string::npos) {
      cmd.verb = "ADD";
    } else if (flags.find('p') != std::string::npos) {
      cmd.verb = "ADD";
      cmd.personal = true;
    } else {
      return false;
    }
    cmd.text = cmd.verb;
    return true;
  }
  if (keyword == "RESET" && parseSigned(w[2], cmd.fromEnd, cmd.value)) {
    cmd.verb = "RESET";
    cmd.hasValue = true;
    cmd.text = "RESET " + w[2];
    return true;
  }
  return false;
}

void takeControlMessage(Session& s) {
  s.offlineCommands.push_back(parseControlSubject(s.REPCONF, s.REPLYBUF.substr(71, 25)));
}

void applyOfflineCommands(Session& s) {
  s.ROUTINE = "WRITENEWMESSAGES";
  std::vector<Command> commands = s.offlineCommands;
  // TODOOR.EXT comes with an extended-mode reader's packet.
  const std::string toDoor = hostPath(s, s.WORKDIR + "todoor.ext");
  if (std::filesystem::is_regular_file(toDoor)) {
    TextFile file(toDoor);
    while (!file.atEnd()) {
      std::string line = trimRight(trimLeft(file.readLine()));
      if (line.empty()) continue;
      Command cmd;
      if (parseToDoorLine(line, cmd))
        commands.push_back(cmd);
      else
        appendLog(s, "---TODOOR.EXT line ignored: " + line);
    }
  }
  std::vector<Command> distinct;
  for (const Command& c : commands)
    if (std::none_of(distinct.begin(), distinct.end(), [&](const Command& d) { return sameChange(c, d); }))
      distinct.push_back(c);
  if (distinct.empty()) return;

  sendLine(s, "Carrying out your offline commands...");
  if (distinct.size() > kMaxOfflineCommands) {
    tell(s, std::to_string(distinct.size()) + " commands in one packet: none was carried out (at most " +
                std::to_string(kMaxOfflineCommands) + ")");
    return;
  }
  bool changed = false;
  for (const Command& c : distinct) changed = carryOut(s, c) || changed;
  s.SELCOUNT = countSelected(s);
  // Stored as the profile command stores it, so the next visit and the next
  // packet follow the change.
  if (changed) SAVEPROFILE(s);
  s.ROUTINE = "WRITENEWMESSAGES";
  sendLine(s, " ");
}

}  // namespace volmar
