// Offline changes to the caller's conferences.
//
// A reader offers adding and dropping conferences when DOOR.ID says the door
// understands it, and sends each change back in the reply packet: as a
// message to the control name (subject ADD, DROP, RESET ...) in the
// conference concerned, or, in its extended mode, as a line of TODOOR.EXT
// ("AREA 3 a", "AREA 3 D"). A reader may send both forms of one change, and
// a caller may change their mind within one packet, so the commands are
// gathered first, control messages in the order of the reply file and then
// the lines of TODOOR.EXT, and for each conference the last command wins.
#include "door/reply/offline_control.h"

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/core/textfile.h"
#include "door/host/pointers.h"
#include "door/profile/profile.h"
#include "door/reply/repeats.h"
#include "door/select/scantype.h"

namespace volmar {

namespace {

using Command = OfflineCommand;

// Ignored TODOOR.EXT lines shown in the door log, each cut to a width.
constexpr size_t kIgnoredShown = 3, kIgnoredWidth = 60;

// A header field as text: readers pad with blanks or with NULs.
std::string fieldText(const std::string& block, size_t at, size_t width) {
  std::string f = block.substr(at, width);
  std::replace(f.begin(), f.end(), '\0', ' ');
  return trimLeft(trimRight(f));
}

// A number of the form n or -n: digits only (a longer one is held to the
// range anyway, so it cannot overflow).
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

// Words separated by blanks and tabs.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

void tell(Session& s, const std::string& line) {
  const std::string shown = caretForm(line);
  sendLine(s, shown);
  appendLog(s, "---Offline: " + shown);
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

// Which conference a command is for. Numbers a conference table can hold
// are one conference however they were written ("007" is 7); a larger one
// stands for itself.
std::string conferenceKey(const Command& cmd) {
  if (cmd.conference >= 0 && cmd.conference <= CONFMAX) return std::to_string(cmd.conference);
  size_t digits = cmd.number.find_first_not_of('0');
  return "#" + (digits == std::string::npos ? std::string("0") : cmd.number.substr(digits));
}

// Two commands are the same command when they would do the same.
std::string distinctKey(const Command& cmd) {
  std::string key = conferenceKey(cmd) + ' ' + cmd.verb + (cmd.personal ? " p" : "");
  if (cmd.hasValue) key += (cmd.fromEnd ? " -" : " ") + std::to_string(cmd.value);
  if (cmd.verb.empty()) key += ' ' + cmd.text;
  return key;
}

// Takes one command into the packet's gathering, unless the limit has been
// passed: then nothing of the packet is carried out.
void gather(OfflineCommands& o, const Command& cmd) {
  if (o.overLimit) return;
  const std::string key = distinctKey(cmd);
  if (!o.distinct.count(key)) {
    if (o.distinct.size() == kMaxOfflineCommands) {
      o.overLimit = true;
      return;
    }
    o.distinct.insert(key);
    if (cmd.verb.empty()) o.notUnderstood.push_back(cmd);
  }
  if (cmd.verb.empty()) return;

  auto [at, fresh] = o.changeAt.emplace(conferenceKey(cmd), o.changes.size());
  if (fresh) {
    o.changes.emplace_back();
    o.changes.back().conference = cmd.conference;
  }
  ConferenceChange& c = o.changes[at->second];
  c.number = cmd.number;
  c.lastText = cmd.text;
  if (cmd.verb == "ADD" || cmd.verb == "DROP") c.selection = cmd;
  if (cmd.verb == "ADD" && cmd.hasValue) {
    c.addPointer = cmd;
    c.addPointerLast = true;
  } else if (cmd.verb == "DROP") {
    c.addPointer = Command{};  // dropping undoes the pointer that came with adding
  } else if (cmd.verb == "RESET") {
    c.reset = cmd;
    c.addPointerLast = false;
  }
}

// The pointer command that holds for a conference, or none (hasValue false).
const Command& pointerCommand(const ConferenceChange& c) {
  if (c.addPointerLast && c.addPointer.hasValue) return c.addPointer;
  return c.reset;
}

// The caller's pointer in CONFNAME (user file opened by the caller) becomes
// n, or the highest message number less n, held to 0..highest. Returns what
// the caller is told about it.
std::string movePointer(Session& s, const Command& cmd) {
  GETHIGHMSGNUM(s);
  const long highest = std::max(0, s.HIGHMSG);
  long target = cmd.fromEnd ? highest - cmd.value : cmd.value;
  target = std::clamp(target, 0L, highest);
  const DateTime now = s.clock->now();
  const std::string stamp = dateText2(now) + " " + timeText(now).substr(0, 5);
  if (writeBackPointer(s, pointerBytes(static_cast<int>(target)), stamp))
    return "pointer set to " + std::to_string(target);
  return "pointer not set: your user record there has changed";
}

// What became of one conference's commands: the caller's lines, and the
// stored selection change it asks for.
struct Outcome {
  std::vector<std::string> refusals;  // lines told before the result
  std::vector<std::string> details;   // for the log only: why files failed
  std::string name;                   // the conference; "" when nothing was done
  std::string verb;                   // the selection command carried out, if any
  bool personal = false;
  bool sessionChanged = false;
  int storedChange = -1;              // index into the stored changes
  std::string pointer;                // what became of the pointer, if it was asked
};

Outcome carryOut(Session& s, const ConferenceChange& c, std::vector<StoredSelectionChange>& stored) {
  Outcome out;
  const std::string name = conferenceName(s, c.conference);
  if (name.empty()) {
    out.refusals.push_back(c.lastText + " not done: conference " + c.number + " is not listed");
    return out;
  }
  std::string verb = c.selection.verb;
  Command pointer = pointerCommand(c);
  // Dropping only narrows what the next packet holds, so it needs neither
  // membership nor the conference's files; adding and moving a pointer do.
  if (verb == "ADD" || pointer.hasValue) {
    const std::string text = verb == "ADD" ? c.selection.text : pointer.text;
    std::string refusal;
    s.CONFNAME = name;
    try {
      OPENUSERFILE(s);
      if (s.NOTMEMBER) refusal = text + " not done: you are not in the " + name + " conference";
      else if (s.CANTREAD) refusal = text + " not done: you may not read the " + name + " conference";
      // A conference whose message file cannot be read would fail the
      // next download and has no pointer to move.
      else GETHIGHMSGNUM(s);
    } catch (const DoorError& e) {
      refusal = text + " not done: the files of the " + name + " conference cannot be read";
      out.details.push_back(name + ": " + e.what());
    }
    s.ROUTINE = "WRITENEWMESSAGES";
    if (!refusal.empty()) {
      out.refusals.push_back(refusal);
      if (verb == "ADD") verb.clear();
      pointer = Command{};
    }
  }
  out.name = name;
  out.verb = verb;
  if (!verb.empty()) {
    const size_t at = static_cast<size_t>(c.conference);
    const bool add = verb == "ADD";
    out.personal = add && c.selection.personal;
    const std::string scanType = out.personal ? "MS" : "S";
    if (add != selected(s.CONFSEL[at])) {
      setScanType(s, name, add ? scanType : " ");
      out.sessionChanged = true;
    }
    StoredSelectionChange change;
    change.conference = c.conference;
    change.add = add;
    change.scanType = scanType;
    out.storedChange = static_cast<int>(stored.size());
    stored.push_back(change);
  }
  if (pointer.hasValue) {
    try {
      out.pointer = movePointer(s, pointer);
    } catch (const DoorError& e) {
      out.pointer = "pointer not set: the conference's files cannot be read";
      out.details.push_back(name + ": " + e.what());
    }
    s.ROUTINE = "WRITENEWMESSAGES";
  }
  return out;
}

// The caller's one line for a conference: what it ended as.
std::string resultLine(const Outcome& out, const std::vector<StoredSelectionChange>& stored) {
  std::string line;
  if (!out.verb.empty()) {
    const bool changed = out.sessionChanged || stored[static_cast<size_t>(out.storedChange)].changed;
    if (out.verb == "ADD")
      line = out.name + (!changed ? " is already selected" : out.personal ? " added for your mail only" : " added");
    else
      line = out.name + (changed ? " dropped" : " was not selected");
  }
  if (!out.pointer.empty()) line += (line.empty() ? out.name + " " : ", ") + out.pointer;
  return line;
}

// What TODOOR.EXT held besides commands.
struct ToDoorReading {
  long ignored = 0;
  std::vector<std::string> firstIgnored;
  bool textAfterEnd = false;  // something after the end-of-file mark
};

// TODOOR.EXT comes with an extended-mode reader's packet. Its lines end in
// CR LF, LF or CR; a ^Z ends the text, as in every DOS text file, and
// whatever follows it is not read.
ToDoorReading readToDoor(Session& s, ReplyImport& state) {
  ToDoorReading r;
  const std::string path = hostPath(s, s.WORKDIR + "todoor.ext");
  if (!std::filesystem::is_regular_file(path)) return r;
  // Its lines carry no date to tell a new command from one sent before; the
  // packet they came in does: when every reply and control message in it
  // was entered or carried out before, so was its TODOOR.EXT.
  if (packetWasUploadedBefore(state.repeats)) {
    sendLine(s, "Your packet was uploaded before: its TODOOR.EXT was not carried out again");
    s.uploadNotices = true;
    appendLog(s, "---TODOOR.EXT not carried out: the packet was uploaded before");
    return r;
  }
  std::string data;
  try {
    data = withoutByteOrderMark(readWholeFile(path));
  } catch (const DoorError& e) {
    appendLog(s, "---TODOOR.EXT cannot be read: " + caretForm(e.what()));
    return r;
  }
  size_t end = data.find('\x1a');
  if (end == std::string::npos) {
    end = data.size();
  } else {
    r.textAfterEnd = data.find_first_not_of(std::string("\x1a\r\n \t", 6), end) != std::string::npos;
  }
  for (size_t at = 0; at < end && !state.offline.overLimit;) {
    size_t stop = data.find_first_of("\r\n", at);
    if (stop == std::string::npos || stop > end) stop = end;
    std::string line = data.substr(at, stop - at);
    at = stop;
    if (at < end && data[at] == '\r') {
      ++at;
      if (at < end && data[at] == '\n') ++at;
    } else if (at < end && data[at] == '\n') {
      ++at;
    }
    if (words(line).empty()) continue;
    Command cmd;
    if (parseToDoorLine(line, cmd)) {
      gather(state.offline, cmd);
    } else {
      ++r.ignored;
      if (r.firstIgnored.size() < kIgnoredShown) {
        line = trimLeft(trimRight(line));
        if (line.size() > kIgnoredWidth) line = line.substr(0, kIgnoredWidth) + "...";
        r.firstIgnored.push_back(line);
      }
    }
  }
  return r;
}

void reportToDoor(Session& s, const ToDoorReading& r) {
  if (r.textAfterEnd) appendLog(s, "---TODOOR.EXT: the text after its end-of-file mark (^Z) was not read");
  if (r.ignored == 0) return;
  std::string shown;
  for (const std::string& line : r.firstIgnored) shown += (shown.empty() ? "" : ", ") + ("\"" + caretForm(line) + "\"");
  const std::string count = r.ignored == 1 ? "1 line" : std::to_string(r.ignored) + " lines";
  appendLog(s, "---TODOOR.EXT: " + count + " ignored, " + (r.ignored == 1 ? "" : "the first ") + shown);
  sendLine(s, count + " of TODOOR.EXT " + (r.ignored == 1 ? "was" : "were") + " not understood and ignored");
}

}  // namespace

bool isControlMessage(const reply::Reply& r) {
  return upperAscii(fieldText(r.wholeTo, 0, r.wholeTo.size())) == kControlName;
}

Command parseControlSubject(int conference, const std::string& subject) {
  Command cmd;
  cmd.conference = conference;
  cmd.number = std::to_string(conference);
  cmd.text = upperAscii(fieldText(subject, 0, subject.size()));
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
  cmd.number = w[1];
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

void takeControlMessage(Session& s, ReplyImport& state, const reply::Reply& r) {
  // A control message an earlier upload carried out is not carried out
  // again: RESET -3 in a packet sent twice moves the pointer back once.
  if (commandIsRepeat(s, state.repeats, r)) return;
  gather(state.offline, parseControlSubject(r.conference, r.subject));
}

namespace {

void carryOutCommands(Session& s, ReplyImport& state) {
  const ToDoorReading toDoor = readToDoor(s, state);
  const OfflineCommands& o = state.offline;
  if (o.changes.empty() && o.notUnderstood.empty() && !o.overLimit && toDoor.ignored == 0) {
    reportToDoor(s, toDoor);
    return;
  }

  sendLine(s, "Carrying out your offline commands...");
  s.uploadNotices = true;
  reportToDoor(s, toDoor);
  if (o.overLimit) {
    tell(s, "More than " + std::to_string(kMaxOfflineCommands) + " commands in one packet: none was carried out");
    sendLine(s, " ");
    return;
  }
  for (const Command& c : o.notUnderstood) tell(s, "Not understood: \"" + c.text + "\" to " + kControlName);

  std::vector<StoredSelectionChange> stored;
  std::vector<Outcome> outcomes;
  for (const ConferenceChange& c : o.changes) outcomes.push_back(carryOut(s, c, stored));
  s.SELCOUNT = countSelected(s);

  // Only the conferences named change in the stored profile; the session's
  // other choices stay as unsaved as they were.
  std::string storeFailure;
  if (!stored.empty()) {
    try {
      storeSelectionChanges(s, stored);
    } catch (const DoorError& e) {
      storeFailure = e.what();
      for (StoredSelectionChange& c : stored) c.changed = false;
    }
    s.ROUTINE = "WRITENEWMESSAGES";
  }
  for (const Outcome& out : outcomes) {
    for (const std::string& refusal : out.refusals) tell(s, refusal);
    const std::string line = resultLine(out, stored);
    if (!line.empty()) tell(s, line);
    for (const std::string& detail : out.details) appendLog(s, "---Offline detail: " + caretForm(detail));
  }
  if (!storeFailure.empty()) {
    tell(s, "Your stored profile could not be changed: these changes hold for this call only");
    appendLog(s, "---Offline detail: the profile file: " + caretForm(storeFailure));
  } else if (std::any_of(stored.begin(), stored.end(), [](const StoredSelectionChange& c) { return c.changed; })) {
    appendLog(s, "---Saved PROFILE");
  }
  sendLine(s, " ");
}

}  // namespace

void applyOfflineCommands(Session& s, ReplyImport& state) {
  s.ROUTINE = "WRITENEWMESSAGES";
  carryOutCommands(s, state);
  s.ROUTINE = "WRITENEWMESSAGES";
  // Kept as carried out, refusals included, so a packet sent again does
  // not do them twice; a packet over the limit did none.
  if (state.offline.overLimit) state.repeats.commands.clear();
  rememberCarriedOutCommands(s, state.repeats);
}

}  // namespace volmar
