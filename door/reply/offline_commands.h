#pragma once
// What an offline reader asks of the caller's conferences in one reply
// packet, gathered while the packet is read: for each conference the last
// command of each kind, so a packet that adds, drops and adds again leaves
// the conference added.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace volmar {

struct OfflineCommand {
  int conference = 0;
  std::string number;     // the conference number as the caller wrote it
  std::string verb;       // "ADD", "DROP", "RESET", or "" for a subject not understood
  bool personal = false;  // ADD for the caller's own mail only
  bool hasValue = false;  // ADD n / RESET n: the pointer moves too
  bool fromEnd = false;   // -n: counted back from the highest message
  long value = 0;
  std::string text;  // as the caller sent it, for the caller's line and the log
};

// The commands of one packet for one conference number.
struct ConferenceChange {
  int conference = 0;
  std::string number;         // as the caller last wrote it
  OfflineCommand selection;   // the last ADD or DROP (verb "": none)
  OfflineCommand addPointer;  // the pointer of the last ADD n not dropped since
  OfflineCommand reset;       // the last RESET n
  bool addPointerLast = false;  // the ADD n came after the last RESET n
  std::string lastText;       // the text of the last command, for a refusal
};

struct OfflineCommands {
  std::vector<ConferenceChange> changes;      // in the order each conference first came
  std::vector<OfflineCommand> notUnderstood;  // each distinct one once, in order
  std::unordered_map<std::string, size_t> changeAt;  // conference key -> index in changes
  std::unordered_set<std::string> distinct;   // every distinct command so far
  bool overLimit = false;  // more than the limit came: none is carried out
};

}  // namespace volmar
