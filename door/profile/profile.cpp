// The caller's stored profile: one block of 33 records in the profile file,
// found by the caller's name, holding the preferences, the colour letters,
// the scan-date choice and the selection of every conference by name.
#include <cctype>
#include <vector>

#include "common/errors.h"
#include "common/profile_layout.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/profile/profile.h"
#include "door/select/scantype.h"

namespace volmar {

namespace {

using namespace volmar::profile;

void openProfileFile(Session& s) { s.profileFile.open(hostPath(s, s.PROFILEFILE, true), kRecordLength); }

// A record as stored; the part of it past the end of the file (a block cut
// short) reads as blanks.
std::string readProfileRecord(Session& s, int recordNumber) {
  std::string rec = s.profileFile.read(recordNumber);
  int64_t present = s.profileFile.length() - static_cast<int64_t>(recordNumber - 1) * kRecordLength;
  if (present < kRecordLength) {
    size_t keep = present > 0 ? static_cast<size_t>(present) : 0;
    rec.replace(keep, rec.size() - keep, rec.size() - keep, ' ');
  }
  return rec;
}

// The name field as the header stores it: blank padded, cut to 35.
std::string nameField(const std::string& name) { return padRight(name, 35); }

// A conference name as a group stores it (cut to seven characters).
std::string storedConferenceName(const std::string& name) { return trimRight(padRight(name, kNameWidth)); }

// A scan type as a group stores it. A count is stored by its value, as the
// download reads it: typed with leading zeros ("0050") it would not fit the
// three columns and would come back as another number.
std::string storedScanType(const std::string& scanType) {
  static const char* const letters[] = {" ", "A", "AY", "S", "MS", "R"};
  for (const char* l : letters)
    if (scanType == l) return scanType;
  if (!acceptedScanType(scanType)) return scanType;
  return std::to_string(textInt(scanType));
}

std::string yesNo(const std::string& flag) { return flag == "Y" ? "Y" : "N"; }

bool knownProtocol(const std::string& p) {
  return p == "None" || p == "Xmodem" || p == "Ymodem" || p == "Zmodem" || p == "Ymodem-G";
}

bool colourLetter(char c) {
  static const std::string letters = "bcgmrywBCGMRYW";
  return letters.find(c) != std::string::npos;
}

bool isDate(const std::string& d) {
  if (d.size() != 8 || d[2] != '-' || d[5] != '-') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7})
    if (!std::isdigit(static_cast<unsigned char>(d[i]))) return false;
  std::string month = d.substr(0, 2), day = d.substr(3, 2);
  return month >= "01" && month <= "12" && day >= "01" && day <= "31";
}

void loadHeader(Session& s, const std::string& record) {
  Header h = parseHeader(record);
  // A damaged header must not leave the session half switched: unknown
  // protocol names become "None" (asked at every transfer), flags other than
  // "Y" read as "N", letters outside the colour table become the position's
  // default, and a scan-date field that is neither "SINCE LC" nor a date
  // keeps the current scan date.
  s.PROTOCOL = knownProtocol(h.protocol) ? h.protocol : "None";
  s.BULLETINPREF = yesNo(h.bulletins);
  s.NEWSPREF = yesNo(h.news);
  s.FILESPREF = yesNo(h.files);
  s.ANSI = yesNo(h.ansi);
  if (s.ANSI == "Y")
    ANSIINIT(s);
  else
    ALLANSIOFF(s);
  s.ROUTINE = "RECALLPROFILE";
  s.EXPERTMODE = yesNo(h.expert);
  s.COLORCODES = h.colorCodes;
  for (char& c : s.COLORCODES)
    if (!colourLetter(c)) c = ' ';  // the colour scheme fills in the default
  if (h.sinceDate == "SINCE LC") {
    s.SINCEDATE = h.sinceDate;
    s.CONFNAME = "MAIN";
    OPENUSERFILE(s);
    s.ROUTINE = "RECALLPROFILE";
    s.SCANDATE = s.LASTCALLDATE;
  } else if (isDate(h.sinceDate)) {
    s.SINCEDATE = h.sinceDate;
    s.SCANDATE = h.sinceDate;
  }
  s.HOTKEYS = yesNo(h.hotKeys);
  ASSIGNTHECOLORCHOICES(s);
  s.ROUTINE = "RECALLPROFILE";
}

// A stored group: a conference name cut to its column and its scan type,
// and where it stands in the block.
struct StoredGroup {
  std::string name;
  std::string value;
  int record = 0;  // index into the block (1 to 32)
  int index = 0;   // group within the record (0 to 7)
};

// The groups of the conference records that name a conference, in number
// order (a blank group stands for a number without a conference).
std::vector<StoredGroup> storedGroups(const std::vector<std::string>& block) {
  std::vector<StoredGroup> groups;
  for (size_t k = 1; k < block.size(); ++k)
    for (int g = 0; g < kGroupsPerRecord; ++g) {
      StoredGroup group;
      parseGroup(block[k], g, group.name, group.value);
      if (group.name.empty()) continue;
      if (!acceptedScanType(group.value) || group.value == "R") group.value = " ";
      group.record = static_cast<int>(k);
      group.index = g;
      groups.push_back(group);
    }
  return groups;
}

// Stored names are cut to seven characters, so several listed conferences
// can share one (a long name and another that starts with the same seven
// letters). The k-th stored group of a cut name goes to the k-th listed
// conference of that cut name: both were written in number order, so a
// conference keeps its own selection, renumbered or not. The result holds,
// for each conference number, the index of its group (-1 for none).
std::vector<int> groupsOfConferences(const Session& s, const std::vector<StoredGroup>& groups) {
  std::vector<int> at(static_cast<size_t>(CONFMAX) + 1, -1);
  std::vector<bool> taken(groups.size(), false);
  for (int c = 1; c <= s.CONFNUM && c <= CONFMAX; ++c) {
    const std::string& listed = s.CONFNAMES[static_cast<size_t>(c)];
    if (listed.empty()) continue;
    const std::string cut = storedConferenceName(listed);
    size_t g = 0;
    while (g < groups.size() && (taken[g] || groups[g].name != cut)) ++g;
    if (g == groups.size()) continue;
    taken[g] = true;
    at[static_cast<size_t>(c)] = static_cast<int>(g);
  }
  return at;
}

// A listed conference left without a group takes a selection only when it
// is a conference already given one listed again under the same full name;
// otherwise it keeps its current one.
void loadConferences(Session& s, const std::vector<std::string>& block) {
  std::vector<StoredGroup> groups = storedGroups(block);
  std::vector<int> at = groupsOfConferences(s, groups);
  for (int c = 1; c <= s.CONFNUM && c <= CONFMAX; ++c) {
    const std::string& listed = s.CONFNAMES[static_cast<size_t>(c)];
    if (listed.empty()) continue;
    if (at[static_cast<size_t>(c)] >= 0) {
      s.CONFSEL[static_cast<size_t>(c)] = groups[static_cast<size_t>(at[static_cast<size_t>(c)])].value;
      continue;
    }
    // No group of this cut name left: the last earlier number listed under
    // the same full name that took a group lends its value.
    for (int e = c - 1; e >= 1; --e)
      if (s.CONFNAMES[static_cast<size_t>(e)] == listed && at[static_cast<size_t>(e)] >= 0) {
        s.CONFSEL[static_cast<size_t>(c)] = s.CONFSEL[static_cast<size_t>(e)];
        break;
      }
  }
}

Header headerOf(const Session& s) {
  Header h;
  h.name = s.USERNAME;
  h.protocol = s.PROTOCOL;
  h.bulletins = s.BULLETINPREF;
  h.news = s.NEWSPREF;
  h.files = s.FILESPREF;
  h.ansi = s.ANSI;
  h.expert = s.EXPERTMODE;
  h.colorCodes = s.COLORCODES;
  h.sinceDate = s.SINCEDATE;
  h.hotKeys = s.HOTKEYS;
  return h;
}

const std::string kDefaultColorCodes = "WYyRGY";

// What a caller without a stored block has in force after the start-up
// recall: the session's start values, colour as the drop file says, the
// default colour scheme, and the scan date of the day the call began.
Header recalledDefaults(const Session& s) {
  const Session fresh;
  Header h = headerOf(fresh);
  h.name = s.USERNAME;
  h.ansi = textValue(s.GRAPHICS) != 0 ? "Y" : "N";
  h.colorCodes = kDefaultColorCodes;
  h.sinceDate = s.STARTDATE.size() == 10 ? s.STARTDATE.substr(0, 6) + s.STARTDATE.substr(8, 2)
                                          : dateText2(s.clock->now());
  return h;
}

// Conference record k (1 to 32) of a block: the listed conferences of its
// eight numbers with the scan type `selection` gives each.
template <typename Selection>
std::string conferenceRecord(const Session& s, int k, Selection selection) {
  std::string record;
  const int firstConference = (k - 1) * kGroupsPerRecord + 1;
  for (int c = firstConference; c < firstConference + kGroupsPerRecord; ++c) {
    if (c >= 1 && c <= CONFMAX && !s.CONFNAMES[static_cast<size_t>(c)].empty())
      record += buildGroup(s.CONFNAMES[static_cast<size_t>(c)], storedScanType(selection(c)));
    else
      record += std::string(kGroupWidth, ' ');
  }
  return record;
}

// The first record of a new block at the end of the file: a block cut short
// at the end is completed first, since blocks start at 1, 34, 67, ... and a
// new one anywhere else would never be found again. Under the file's lock.
int newBlockAt(Session& s) {
  int n = s.profileFile.recordCount();
  return (n + kBlockRecords - 1) / kBlockRecords * kBlockRecords + 1;
}

// The caller's block: the record number of its header, 0 when none.
int findBlock(Session& s) {
  int n = s.profileFile.recordCount();
  const std::string wanted = nameField(s.USERNAME);
  for (int r = 1; r <= n; r += kBlockRecords)
    if (readProfileRecord(s, r).substr(0, 35) == wanted) return r;
  return 0;
}

bool selectedValue(const std::string& scanType) { return !scanType.empty() && scanType != " "; }

}  // namespace

void PROFILE(Session& s) {
  s.ROUTINE = "PROFILE";
  for (;;) {
    sendLine(s, s.BORDERCOLOR + "Profile SAVE/RECALL...");
    NEWLINES(s);
    sendLine(s, s.PROMPTCOLOR + "S" + s.TEXTCOLOR + ")tore profile" + s.CRLF + s.PROMPTCOLOR + "R" +
                    s.TEXTCOLOR + ")ecall profile" + s.CRLF);
    sendText(s, s.BORDERCOLOR + "Enter your selection: ");
    s.KEYPROMPT = "Y";
    GETINPUT(s);
    s.KEYPROMPT = "N";
    CLEARSCREEN(s);
    if (s.INPUT == "S") {
      SAVEPROFILE(s);
      return;
    }
    if (s.INPUT == "R") {
      RECALLPROFILE(s);
      return;
    }
    if (s.INPUT.empty()) return;
  }
}

void SAVEPROFILE(Session& s) {
  s.ROUTINE = "SAVEPROFILE";
  appendLog(s, "---Saved PROFILE");
  NEWLINES(s);
  sendText(s, s.SELECTCOLOR + "Storing your profile on " + s.TEXTCOLOR + s.BBSNAME + s.SELECTCOLOR + " ... ");
  openProfileFile(s);

  std::string header = buildHeader(headerOf(s));

  auto writeBlock = [&](int first) {
    s.profileFile.write(first, header);
    for (int k = 1; k <= kConferenceRecords; ++k) CREATEPROFILESTRING(s, first + k, (k - 1) * kGroupsPerRecord + 1);
    s.ROUTINE = "SAVEPROFILE";
  };

  if (s.PROFILEFOUND == 1) {
    s.profileFile.lockRecords(s.PROFILEREC, kBlockRecords);
    writeBlock(s.PROFILEREC);
    s.profileFile.unlockRecords(s.PROFILEREC, kBlockRecords);
  } else {
    // The end of the file is found and the block written under one lock on
    // the whole file, so two nodes storing at once get a block each.
    s.profileFile.lockRecords(1, 0);
    int first = newBlockAt(s);
    writeBlock(first);
    s.profileFile.unlockRecords(1, 0);
    s.PROFILEFOUND = 1;
    s.PROFILEREC = first;
  }
  s.profileFile.close();
  NEWLINES(s);
}

void CREATEPROFILESTRING(Session& s, int recordNumber, int firstConference) {
  s.ROUTINE = "CREATEPROFILESTRING";
  const int k = (firstConference - 1) / kGroupsPerRecord + 1;
  std::string record = conferenceRecord(s, k, [&](int c) { return s.CONFSEL[static_cast<size_t>(c)]; });
  TWIRL(s);
  s.ROUTINE = "CREATEPROFILESTRING";
  s.profileFile.write(recordNumber, record);
}

void RECALLPROFILE(Session& s) {
  s.ROUTINE = "RECALLPROFILE";
  appendLog(s, "---Recalled PROFILE");
  s.PROFILEFOUND = 0;
  s.SELCOUNT = 0;
  openProfileFile(s);
  if (int r = findBlock(s)) {
    s.PROFILEFOUND = 1;
    s.PROFILEREC = r;
  }

  if (s.PROFILEFOUND == 0) {
    s.profileFile.close();
    s.COLORCODES = kDefaultColorCodes;
    ASSIGNTHECOLORCHOICES(s);
    s.ROUTINE = "RECALLPROFILE";
    // The selections stay as they were, so the count must follow them.
    s.SELCOUNT = countSelected(s);
    return;
  }

  bool quiet = s.QUIETRECALL == 1;
  if (!quiet) {
    NEWLINES(s);
    sendText(s, s.ANSIGREEN + "Recalling your profile on " + s.ANSIWHITE + s.BBSNAME + s.ANSIGREEN + " ... ");
  }
  std::vector<std::string> block;
  for (int k = 0; k < kBlockRecords; ++k) {
    block.push_back(readProfileRecord(s, s.PROFILEREC + k));
    if (!quiet) {
      TWIRL(s);
      s.ROUTINE = "RECALLPROFILE";
    }
  }
  s.profileFile.close();

  loadHeader(s, block[0]);
  loadConferences(s, block);
  // Conferences the block does not name keep their selection and still count.
  s.SELCOUNT = countSelected(s);
  NEWLINES(s);
  s.QUIETRECALL = 0;
}

void storeSelectionChanges(Session& s, std::vector<StoredSelectionChange>& changes) {
  openProfileFile(s);
  // Finding the block, reading it and writing it back under one lock, so a
  // store on another node cannot come in between.
  s.profileFile.lockRecords(1, 0);
  try {
    const int found = findBlock(s);
    std::vector<std::string> block;
    if (found) {
      for (int k = 0; k < kBlockRecords; ++k) block.push_back(readProfileRecord(s, found + k));
    } else {
      block.push_back(buildHeader(recalledDefaults(s)));
      for (int k = 1; k <= kConferenceRecords; ++k)
        block.push_back(conferenceRecord(s, k, [](int) { return std::string(" "); }));
    }
    std::vector<StoredGroup> groups = storedGroups(block);
    const std::vector<int> at = groupsOfConferences(s, groups);

    bool any = false;
    for (StoredSelectionChange& change : changes) {
      change.changed = false;
      if (change.conference < 1 || change.conference > CONFMAX) continue;
      const std::string& name = s.CONFNAMES[static_cast<size_t>(change.conference)];
      if (name.empty()) continue;
      // Every listed entry of the name shares the selection, as in the
      // selection dialogue.
      std::vector<size_t> targets;
      for (int c = 1; c <= s.CONFNUM && c <= CONFMAX; ++c)
        if (s.CONFNAMES[static_cast<size_t>(c)] == name && at[static_cast<size_t>(c)] >= 0)
          targets.push_back(static_cast<size_t>(at[static_cast<size_t>(c)]));
      if (targets.empty()) {
        // The block does not name the conference yet: it gets the group of
        // its number when that is free, else the first free one (a recall
        // matches groups by name, wherever they stand).
        StoredGroup place;
        place.record = (change.conference - 1) / kGroupsPerRecord + 1;
        place.index = (change.conference - 1) % kGroupsPerRecord;
        auto isFree = [&](const StoredGroup& g) {
          return block[static_cast<size_t>(g.record)].substr(static_cast<size_t>(g.index * kGroupWidth),
                                                             kGroupWidth) == std::string(kGroupWidth, ' ');
        };
        for (int k = 1; !isFree(place) && k <= kConferenceRecords * kGroupsPerRecord; ++k) {
          place.record = (k - 1) / kGroupsPerRecord + 1;
          place.index = (k - 1) % kGroupsPerRecord;
        }
        if (!isFree(place)) throw DoorError(ERR_SUBSCRIPT, "the stored profile has no free conference group");
        place.name = storedConferenceName(name);
        place.value = " ";
        groups.push_back(place);
        targets.push_back(groups.size() - 1);
      }
      for (size_t t : targets) {
        StoredGroup& g = groups[t];
        std::string value = change.add ? (selectedValue(g.value) ? g.value : change.scanType) : " ";
        if (value == g.value) continue;
        block[static_cast<size_t>(g.record)].replace(static_cast<size_t>(g.index * kGroupWidth), kGroupWidth,
                                                     buildGroup(g.name, storedScanType(value)));
        g.value = value;
        change.changed = any = true;
      }
    }
    if (any) {
      const int first = found ? found : newBlockAt(s);
      for (int k = 0; k < kBlockRecords; ++k) s.profileFile.write(first + k, block[static_cast<size_t>(k)]);
      s.PROFILEFOUND = 1;
      s.PROFILEREC = first;
    }
  } catch (...) {
    s.profileFile.close();
    throw;
  }
  s.profileFile.unlockRecords(1, 0);
  s.profileFile.close();
}

}  // namespace volmar
