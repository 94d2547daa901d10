// The map file of a node of a network of boards, read by the reader the
// node's program uses.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "door/check/check.h"
#include "door/core/paths.h"
#include "door/host/netmap.h"

namespace volmar::installcheck {

void checkNetworkMap(Report& report, const Session& s, const std::map<int, std::string>& listed) {
  std::string path;
  try {
    path = hostPath(s, s.HOMEDIR + kNetMapFileName);
  } catch (const DoorError&) {
    return;  // the folder itself is reported elsewhere
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;  // not a node of a network
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    report.error(path, "the network map file cannot be read", "give the door's user read access to it");
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const NetMap map = parseNetMap(text.str());
  std::vector<std::string> names;
  for (const auto& [number, name] : listed) names.push_back(name);
  std::vector<std::string> problems = map.problems;
  for (const std::string& p : unlistedConferences(map, names)) problems.push_back(p);
  for (const std::string& p : problems) {
    const size_t colon = p.find(": ");
    report.error(path + " " + p.substr(0, colon), p.substr(colon + 2),
                 "mend the line: volmar-net toss and scan refuse to run until it is");
  }
  if (map.hubId.empty())
    report.warning(path, "it names no hub, so volmar-net scan cannot address a reply packet",
                   "add a line HUB = the hub's BBS ID");
}

}  // namespace volmar::installcheck
