#pragma once
// The profile file: blocks of 33 records of 80 bytes per caller, the header
// record first, then 32 records of eight 10-character conference groups
// (conference numbers 1 to 256 in order). The older layout, which the
// converter reads, has blocks of 52 records with five 15-character groups.
#include <string>

namespace volmar::profile {

constexpr int kRecordLength = 80;
constexpr int kBlockRecords = 33;      // header + 32 conference records
constexpr int kConferenceRecords = 32;
constexpr int kGroupsPerRecord = 8;
constexpr int kGroupWidth = 10;        // name 7, scan type 3
constexpr int kNameWidth = 7;
constexpr int kScanWidth = 3;

constexpr int kOldBlockRecords = 52;
constexpr int kOldGroupsPerRecord = 5;
constexpr int kOldGroupWidth = 15;     // name in 1-7, scan type in 11-13

// The header record's fields, as text.
struct Header {
  std::string name;        // columns 1-35
  std::string protocol;    // 36-45
  std::string bulletins;   // 46
  std::string news;        // 47
  std::string files;       // 48
  std::string ansi;        // 49
  std::string expert;      // 50
  std::string colorCodes;  // 51-56
  std::string sinceDate;   // 57-64
  std::string hotKeys;     // 65 (blank in converted profiles)
};

// 80 bytes; every field padded with blanks (or cut) to its columns.
std::string buildHeader(const Header& h);
// Fields as stored, the name and protocol without trailing blanks; a record
// shorter than 80 bytes reads as if padded with blanks.
Header parseHeader(const std::string& record);

// One 10-character group: name padded to 7, scan type padded to 3.
std::string buildGroup(const std::string& name, const std::string& scanType);
// The group at index 0..7 of a conference record: the name and the scan type
// without trailing blanks (an empty scan type reads as a single blank).
void parseGroup(const std::string& record, int index, std::string& name, std::string& scanType);

}  // namespace volmar::profile
