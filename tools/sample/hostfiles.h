#pragma once
// Builders for the host BBS's record files, used by the sample installation
// writer and by tests that need a base of a particular shape.
#include <cstdint>
#include <string>
#include <vector>

namespace volmar {

struct SampleMessage {
  int number = 1;
  char status = ' ';           // ' ' public, '*' private
  std::string from = "JANE SYSOP";
  std::string to = "ALL";
  std::string subject = "Hello";
  std::string date = "05-16-93";
  std::string time = "21:04:00";
  std::string password;        // "" = 15 blanks; may be "^READ^" / "^KILL^"
  bool killed = false;         // active flag 0xE2 instead of 0xE1
  int16_t level = 0;           // lowest security level that may read it
  std::string readStamp;       // 6 bytes; "" = six blanks (not read)
  std::vector<std::string> lines{"Hello there."};  // text; each line ends with 0xE3
  int textRecords = -1;        // -1 = as many as the text needs (at least 1 when there is text)
};

// The header record and the text records of one message (a multiple of 128 bytes).
std::string messageRecords(const SampleMessage& m);

// Writes a message file: checkpoint (HIGHMSG = the last message's number,
// NEXTREC one past the last record, NODERECS), node records, the messages.
void writeMessageFile(const std::string& hostPath, const std::vector<SampleMessage>& messages,
                      int nodeRecords = 1);

struct SampleUser {
  std::string name;            // upper case; placed by the host's hashed lookup
  int16_t level = 50;          // security level in the conference
  int16_t lastRead = 0;        // high message pointer
  std::string lastCall = "05-10-93";
  std::string city = "BOSTON, MA";
  int16_t stat1 = 0, stat3 = 0, stat5 = 0;
  float stat2 = 0, stat4 = 0;
};

// Writes a user file of `recordCount` records, all never used (31 blanks)
// except the callers, each placed where the hashed lookup probes it, and the
// records named in `reusable` (1-based record numbers, marked "NEWUSER  ").
void writeUserFile(const std::string& hostPath, const std::vector<SampleUser>& users, int recordCount,
                   const std::vector<int>& reusable = {});

// The record number where the hashed lookup places `name` in a file of
// `recordCount` records (given the records already taken: taken[r] for
// record r, index 0 unused).
int placeUser(const std::string& name, int recordCount, const std::vector<bool>& taken);

}  // namespace volmar
