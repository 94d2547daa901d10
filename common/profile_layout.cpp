/*
 * Converts the caller's header and conference groups between structs or strings and fixed-column
 * text, with each parse function slicing at the columns its build counterpart pads to.
 */
#include "common/profile_layout.h"

#include "common/text.h"

namespace volmar::profile {

std::string buildHeader(const Header& h) {
  // The fields fill 65 columns in the order parseHeader slices them; the final padRight blanks
  // columns 66-80.
  std::string r = padRight(h.name, 35) + padRight(h.protocol, 10) + padRight(h.bulletins, 1) +
                  padRight(h.news, 1) + padRight(h.files, 1) + padRight(h.ansi, 1) +
                  padRight(h.expert, 1) + padRight(h.colorCodes, 6) + padRight(h.sinceDate, 8) +
                  padRight(h.hotKeys, 1);
  return padRight(r, kRecordLength);
}

Header parseHeader(const std::string& record) {
  // Padding first keeps every substr start inside the string, which would otherwise throw on a
  // short record.
  std::string r = padRight(record, kRecordLength);
  Header h;
  h.name = trimRight(r.substr(0, 35));
  h.protocol = trimRight(r.substr(35, 10));
  h.bulletins = r.substr(45, 1);
  h.news = r.substr(46, 1);
  h.files = r.substr(47, 1);
  h.ansi = r.substr(48, 1);
  h.expert = r.substr(49, 1);
  h.colorCodes = r.substr(50, 6);
  h.sinceDate = r.substr(56, 8);
  h.hotKeys = r.substr(64, 1);
  return h;
}

std::string buildGroup(const std::string& name, const std::string& scanType) {
  return padRight(name, kNameWidth) + padRight(scanType, kScanWidth);
}

void parseGroup(const std::string& record, int index, std::string& name, std::string& scanType) {
  std::string r = padRight(record, kRecordLength);
  // Index 7 starts at byte 70, the last group that fits.
  std::string g = r.substr(static_cast<size_t>(index) * kGroupWidth, kGroupWidth);
  name = trimRight(g.substr(0, kNameWidth));
  scanType = trimRight(g.substr(kNameWidth, kScanWidth));
  if (scanType.empty()) scanType = " ";
}

}  // namespace volmar::profile
