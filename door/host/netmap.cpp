/*
 * Reads the map text in one pass into entries and a list of problems. A line that cannot be used
 * adds a sentence and is passed over, so a single run reports on the whole text instead of
 * stopping at the first mistake. Two tables that live as long as the parse remember which line
 * first took a hub conference or a local name. The lookup and the check against the conference
 * list work on the finished entries.
 */
#include "door/host/netmap.h"

#include <algorithm>
#include <cstdlib>

#include "common/text.h"

namespace volmar {

namespace {

std::string trimmed(const std::string& t) {
  // The carriage return counts as blank, so text with CR LF line ends reads the same.
  const size_t from = t.find_first_not_of(" \t\r");
  if (from == std::string::npos) return "";
  return t.substr(from, t.find_last_not_of(" \t\r") - from + 1);
}

bool allDigits(const std::string& t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The pointer leads into entries, so it holds only while the map lives and its entries are not
// changed.
const NetMap::Entry* NetMap::ofHub(int hubConference) const {
  for (const Entry& e : entries)
    if (e.hubConference == hubConference) return &e;
  return nullptr;
}

NetMap parseNetMap(const std::string& text) {
  NetMap map;
  std::map<int, int> hubLine;               // hub conference -> line that mapped it
  std::map<std::string, int> localLine;     // local conference -> line that mapped it
  size_t at = 0;
  for (int lineNo = 1; at < text.size(); ++lineNo) {
    size_t end = text.find('\n', at);
    // A last line without a newline ends with the text; the position then passes the end and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    // A comment sign counts at the start of a line only: "12 = PCTECH ; x" fails the one-word test
    // below.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      map.problems.push_back(where + "\"" + caretForm(line) + "\" is not KEY = VALUE");
      continue;
    }
    const std::string key = upperAscii(trimmed(line.substr(0, eq)));
    const std::string value = trimmed(line.substr(eq + 1));
    if (value.empty() || value.find_first_of(" \t") != std::string::npos) {
      map.problems.push_back(where + "\"" + caretForm(value) + "\" is not one word");
      continue;
    }
    if (key == "HUB") {
      // Lines count from 1, so 0 means no hub yet. A repeated hub is reported, but the later name
      // still takes effect.
      if (map.hubIdLine != 0)
        map.problems.push_back(where + "the hub is named again (first on line " + std::to_string(map.hubIdLine) + ")");
      map.hubId = upperAscii(value);
      map.hubIdLine = lineNo;
      continue;
    }
    // Digits and length are tested before the conversion, so atol cannot overflow. 65535 passes,
    // 65536 does not, and 00012 is 12.
    if (!allDigits(key) || key.size() > 5 || std::atol(key.c_str()) > 65535) {
      map.problems.push_back(where + "\"" + caretForm(key) + "\" is neither HUB nor a hub conference number (0 to 65535)");
      continue;
    }
    const int hub = static_cast<int>(std::atol(key.c_str()));
    const std::string local = upperAscii(value);
    // Both lookups come before either table is filled, so a refused line claims nothing: after "12
    // = A" and a refused "12 = B", "13 = B" is still taken.
    if (auto seen = hubLine.find(hub); seen != hubLine.end()) {
      map.problems.push_back(where + "hub conference " + std::to_string(hub) + " is mapped twice (first on line " +
                             std::to_string(seen->second) + ")");
      continue;
    }
    if (auto seen = localLine.find(local); seen != localLine.end()) {
      map.problems.push_back(where + "conference " + local + " is mapped twice (first on line " +
                             std::to_string(seen->second) + ")");
      continue;
    }
    hubLine[hub] = lineNo;
    localLine[local] = lineNo;
    map.entries.push_back({hub, local, lineNo});
  }
  return map;
}

// Names are compared exactly and the entries are upper-cased, so the list must be too.
std::vector<std::string> unlistedConferences(const NetMap& map, const std::vector<std::string>& listed) {
  std::vector<std::string> out;
  for (const NetMap::Entry& e : map.entries)
    if (std::find(listed.begin(), listed.end(), e.conference) == listed.end())
      out.push_back("line " + std::to_string(e.line) + ": conference " + e.conference + " is not in VOLMAR.LST");
  return out;
}

}  // namespace volmar
