#pragma once
// The door's own copy of where a message file's headers lie, so that a scan
// need not walk the whole chain again at every download. One file per
// message file, beside the profile file and shared by every node (for
// MESSAGES the copy is MESSAGES.VHX, for PCTECHM.DEF it is PCTECHM.VHX).
//
// The copy is never more than a hint: it names the message file it was made
// from and holds that file's first and last remembered headers as they then
// read, and a reader trusts it only while both still read the same and the
// file has not shrunk. A node writes it whole under a new name and renames
// it into place, so another node reads either the old copy or the new one.
//
// Layout, little-endian: "VOLMARHX", version (4 bytes, 1), node records (4),
// the file's length in records when written (8), the message file's path
// (length, 4, then its bytes), the first and the last remembered header
// (128 bytes each), the number of messages (4), for each its header record
// (4) and its number (4), and a CRC-32 of everything before it (4).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace volmar {

// One message of the chain: where its header lies and its true number (a
// header holds only four digits of it).
struct MessageAt {
  int32_t record = 0;
  int32_t number = 0;
  bool operator==(const MessageAt&) const = default;
};

struct RememberedChain {
  std::string messageFile;  // the host path of the message file
  int32_t nodeRecords = 0;
  int64_t fileRecords = 0;  // the message file's length in records when the copy was made
  std::string firstHeader, lastHeader;  // the records of the first and last message, as then read
  std::vector<MessageAt> messages;
};

// The copy at a host path; nothing when there is none or it is not a whole,
// well-formed copy (another layout, cut short, a failed check).
std::optional<RememberedChain> readRememberedChain(const std::string& hostPath);

// Writes the copy whole under a new name in the same folder and renames it
// into place; a DoorError when it cannot (the old copy is then left).
void writeRememberedChain(const std::string& hostPath, const RememberedChain& chain);

// The copy's file name for a message file's host path: its base name
// without extension, upper-cased, with ".VHX".
std::string rememberedChainName(const std::string& messageFilePath);

}  // namespace volmar
