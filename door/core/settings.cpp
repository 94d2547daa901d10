// volmar.ini: "KEY = value" lines, ";" starts a comment (at the start of a
// line, or after a blank), keys in any case. Every problem is reported with
// the file and the key, because the sysop reads it on the local screen of a
// door that could not start.
#include "door/core/settings.h"

#include <map>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/textfile.h"

namespace volmar {

namespace {

// Takes blanks and tabs off both ends, and a carriage return off the end only, so the value of a
// line ended by CR LF carries no stray CR. Text of nothing but blanks gives "".
std::string trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  return text.substr(b, e - b);
}

// Blanks inside a key count as one ("DRIVE  C" is "DRIVE C").
std::string normalKey(const std::string& key) {
  std::string out;
  for (char c : upperAscii(trim(key))) {
    if (c == ' ' || c == '\t') {
      // The first blank of a run adds one space and the rest add nothing, so "drive \t d" becomes
      // "DRIVE D". No space can end up last, because trim has already cut the ends.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Cuts at the first ";" that starts the line or follows a blank or tab. One glued to a word stays
// and the search goes on: "a;b ;c" gives "a;b ", whose last blank the caller trims.
std::string stripComment(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ';') continue;
    if (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t') return line.substr(0, i);
  }
  return line;
}

// Digits alone pass, so a sign, a point or an empty value is refused; leading zeros are accepted.
bool allDigits(const std::string& v) {
  if (v.empty()) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

bool validBbsId(const std::string& id) {
  if (id.empty() || id.size() > 8) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Reads the whole text first, then takes it line by line and stops at the first problem by
// throwing SettingsError. Keys the file leaves out keep the defaults of Settings; BBSID alone has
// to be given.
Settings readSettings(const std::string& iniHostPath, Taken taken) {
  std::string text;
  try {
    text = readTextFile(iniHostPath, taken);
  } catch (const UntrustedFileError& e) {
    throw SettingsError(e.what());
  } catch (const DoorError& e) {
    // This error's own text takes the place of the path and the hint about BBSID.
    if (dynamic_cast<const NotPlainFileError*>(&e))
      throw SettingsError("cannot read the installation settings file " + std::string(e.what()));
    throw SettingsError("cannot read the installation settings file " + iniHostPath +
                        " (volmar.ini in the door directory; it must set BBSID)");
  }
  Settings st;
  bool haveId = false;
  int lineNo = 0;
  // The line that last gave each key: a key given again takes the later
  // value, and the check tells the sysop of both lines.
  std::map<std::string, int> givenAt;
  // It throws every time, and the code after each check relies on that. lineNo is captured by
  // reference, so the message names the line being read at the time of the call.
  auto fail = [&](const std::string& why) {
    throw SettingsError(iniHostPath + " line " + std::to_string(lineNo) + ": " + why);
  };
  // A text of the file quoted in a message, its invisible bytes shown.
  auto quoted = [](const std::string& t) { return "\"" + caretForm(t) + "\""; };
  // A last line without a newline is still read: for "A=1\nB=2" the second end is 7, the text's
  // size, and start becomes 8, which ends the loop.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so the number agrees with the one an
    // editor shows.
    ++lineNo;
    std::string line = trim(stripComment(raw));
    if (line.empty()) continue;
    // Only the first "=" divides the line; later ones belong to the value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) fail("expected KEY = value, found " + quoted(line));
    std::string key = normalKey(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    auto number = [&](int64_t& out) {
      // Eighteen digits stay below the top of int64_t, about 9.2 times 10 to the 18th, so stoll
      // cannot overflow.
      if (!allDigits(value) || value.size() > 18)
        fail(key + " must be a whole number of at most 18 digits, found " + quoted(value));
      out = std::stoll(value);
    };

    if (key == "BBSNAME") {
      st.BBSNAME = value;
    } else if (key == "BBSID") {
      if (!validBbsId(value)) fail("BBSID must be 1 to 8 letters or digits, found " + quoted(value));
      st.BBSID = upperAscii(value);
      haveId = true;
    } else if (key == "INSTALLNUM") {
      // Kept as text, so leading zeros survive and the 18-digit limit does not apply.
      if (!allDigits(value)) fail("INSTALLNUM must be a whole number, found " + quoted(value));
      st.INSTALLNUM = value;
    } else if (key.size() == 4 && key.compare(0, 3, "COM") == 0 &&
               ((key[3] >= '1' && key[3] <= '4') || key[3] == 'Z')) {
      if (value.empty()) fail(key + " needs a device path or " + kStdioLine);
      // The word is stored in its one spelling, because start-up compares the device with
      // kStdioLine exactly; a path keeps its case.
      st.comDevices[key[3]] = upperAscii(value) == kStdioLine ? std::string(kStdioLine) : value;
    } else if (key.size() == 7 && key.compare(0, 6, "DRIVE ") == 0 && key[6] >= 'A' && key[6] <= 'Z') {
      if (value.empty()) fail(key + " needs a folder");
      st.drives[key[6]] = value;
    } else if (key == "SZ" || key == "SB" || key == "SX" || key == "RZ" || key == "RB" || key == "RX") {
      if (value.empty()) fail(key + " needs a program path");
      // The map's keys are lower case: "SZ" has to replace the entry "sz", not add a second one
      // beside it.
      st.programs[lowerAscii(key)] = value;
    } else if (key == "UNZIPMAXMEMBERS") {
      int64_t v = 0;
      number(v);
      st.unzipMaxMembers = static_cast<long>(v);
    } else if (key == "UNZIPMAXBYTES") {
      number(st.unzipMaxBytes);
    } else if (key == "TRANSFERLIMIT") {
      int64_t v = 0;
      number(v);
      st.transferLimitSeconds = static_cast<long>(v);
    } else if (key == "CONSOLE") {
      if (value.empty()) fail("CONSOLE needs a file path");
      st.consoleFile = value;
    } else if (key == "HEADERINDEX") {
      if (value.empty() || value[0] != '/') fail("HEADERINDEX needs the full path of a folder, found " + quoted(value));
      st.headerIndexFolder = value;
    } else if (key == "CHARSET") {
      if (!parseCharset(value, st.charset)) fail("CHARSET must be CP437 or UTF-8, found " + quoted(value));
    } else if (key == "DEFLATELEVEL") {
      int64_t v = 0;
      number(v);
      // The default 0, which leaves the choice to the caller's line, cannot be written in the
      // file; leaving the key out gives it.
      if (v < 1 || v > 12) fail("DEFLATELEVEL must be 1 to 12, found " + quoted(value));
      st.deflateLevel = static_cast<int>(v);
    } else if (key == "COMKEYS") {
      const std::string rule = upperAscii(value);
      if (rule != "BYTES" && rule != "TERMINAL") fail("COMKEYS must be BYTES or TERMINAL, found \"" + value + "\"");
      st.comTerminalKeys = rule == "TERMINAL";
    } else if (key == "NETWORK") {
      // Names separated by commas; a name's blanks count as one, as the
      // drop file's first and last name are joined by one.
      st.networkAccounts.clear();
      // With "<=" an empty value or a comma at the end still yields one empty name, which is
      // refused. "HUB ONE," has 8 characters: after its comma from is 8, so the loop runs once
      // more and finds nothing.
      for (size_t from = 0; from <= value.size();) {
        size_t comma = value.find(',', from);
        if (comma == std::string::npos) comma = value.size();
        // Upper-casing matters here as well as the blanks: takeNetworkAccount looks for the
        // caller's name by exact comparison.
        const std::string name = normalKey(value.substr(from, comma - from));
        if (name.empty()) fail("NETWORK needs account names separated by commas, found " + quoted(value));
        if (name.size() > 31) fail("NETWORK names are at most 31 characters, found " + quoted(name));
        st.networkAccounts.push_back(name);
        from = comma + 1;
      }
    } else if (key == "NETMAXPERCONF" || key == "NETMAXTOTAL") {
      int64_t v = 0;
      number(v);
      if (v < 1 || v > 32767) fail(key + " must be 1 to 32767, found " + quoted(value));
      (key == "NETMAXPERCONF" ? st.netMaxPerConf : st.netMaxTotal) = static_cast<int>(v);
    } else if (key == "CONSOLEMAXBYTES") {
      number(st.consoleMaxBytes);
      if (st.consoleMaxBytes < 4096) fail("CONSOLEMAXBYTES must be at least 4096, found " + quoted(value));
    } else {
      // A misspelt key stops the start rather than being passed over, so the sysop learns that the
      // setting did not take.
      fail("unknown key " + caretForm(key));
    }
    auto [at, first] = givenAt.emplace(key, lineNo);
    if (!first) {
      st.repeatedKeys.push_back({key, at->second, lineNo});
      at->second = lineNo;
    }
  }
  // An absent key has no line to name, so this message gives the file alone. An empty file ends
  // here too.
  if (!haveId) throw SettingsError(iniHostPath + ": the key BBSID is missing (1 to 8 letters or digits)");
  return st;
}

}  // namespace volmar
