#pragma once
// VOLMARNET.CFG in the door folder: which conference of the network's hub
// goes to which conference of this host, and the hub's BBS ID.
//
//   ; a comment (as is a line starting with #); blank lines are passed over
//   HUB = HUBID        the hub's BBS ID: the name its reply packets carry
//   12 = PCTECH        hub conference 12 is the local conference PCTECH
//
// A hub conference is a number from 0 to 65535 (a packet's header keeps it
// in two bytes); the local name is a conference of VOLMAR.LST, upper-cased
// as the list holds it. One hub conference goes to one local conference and
// back, so neither may stand in two lines.
#include <map>
#include <string>
#include <vector>

namespace volmar {

inline constexpr const char* kNetMapFileName = "VOLMARNET.CFG";

struct NetMap {
  struct Entry {
    int hubConference = 0;
    std::string conference;  // the local conference's name
    int line = 0;            // where the file gives it
  };
  std::string hubId;  // "" when the file names no hub
  int hubIdLine = 0;
  std::vector<Entry> entries;  // in the file's order
  // What is wrong with the file, one sentence each, beginning with its line
  // ("line 4: ..."); the entries hold every line that could be read.
  std::vector<std::string> problems;

  // The entry of a hub conference; nullptr when it is not mapped.
  const Entry* ofHub(int hubConference) const;
};

// Reads the map file's text.
NetMap parseNetMap(const std::string& text);

// The lines naming a conference that is not among `listed` (the names of
// VOLMAR.LST), as problems in the same form.
std::vector<std::string> unlistedConferences(const NetMap& map, const std::vector<std::string>& listed);

}  // namespace volmar
