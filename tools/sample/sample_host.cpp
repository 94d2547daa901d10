// The host BBS's user and message files of the sample installation: one user
// file and one message file per listed conference, with the sample caller in
// most of them, other callers around, reusable records and a collision on the
// caller's probe path, and messages of every kind the door treats apart.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "tools/sample/hostfiles.h"
#include "tools/sample/sample.h"

namespace volmar {

namespace {

std::string two(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", v % 100);
  return buf;
}

// Days since 1970-01-01 and back, for message dates running up to the
// sample's "today".
long daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string dateFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp + (mp < 10 ? 3 : -9);
  const long y = yoe + era * 400 + (m <= 2);
  return two(static_cast<unsigned>(m)) + "-" + two(static_cast<unsigned>(d)) + "-" +
         two(static_cast<unsigned>(((y % 100) + 100) % 100));
}


// A name of the same length as `name` that the hashed lookup sends to the
// same first record: it keeps the first, middle and last characters and
// changes the others. Empty when there is nothing left to change.
std::string collidingName(const std::string& name) {
  const size_t length = name.size();
  const size_t middle = (length + 1) / 2;
  std::string other = name;
  bool changed = false;
  for (size_t i = 1; i <= length; ++i) {
    if (i == 1 || i == middle || i == length) continue;
    char& c = other[i - 1];
    if (c >= 'A' && c <= 'Z') {
      c = c == 'Z' ? 'A' : static_cast<char>(c + 1);
      changed = true;
    }
  }
  return changed ? other : "";
}

const std::vector<std::string> kOtherCallers = {"MARY ANN LEE", "AL KO",      "BOB JONES",  "SUSAN MILLER",
                                                "FRED BROWN",   "TOM HARRIS", "LINDA CHEN", "PETER NOVAK"};

const std::vector<std::string> kSubjects = {"Modem settings", "Re: Modem settings", "For sale: 2400 baud",
                                            "Meeting on Friday", "Help with batch files", "QWK readers",
                                            "Antenna question", "Re: Antenna question", "Welcome", "New files"};

const std::vector<std::string> kWords = {"the", "modem", "line", "files", "board", "message", "reply",
                                         "door", "packet", "reader", "tonight", "thanks", "question",
                                         "answer", "sysop", "upload", "download", "baud", "node", "call"};


}  // namespace

void writeSampleHostFiles(const std::string& root, const SampleOptions& o) {
  std::mt19937 rng(o.seed);
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % (n == 0 ? 1 : n)); };

  const std::string caller = upperAscii(o.firstName + " " + o.lastName);
  const std::string sysop = upperAscii(o.sysopFirst + " " + o.sysopLast);
  const std::string collider = collidingName(caller);
  const int16_t callerLevel = static_cast<int16_t>(textInt(o.secLevel));
  const long today = daysFromCivil(1993, 5, 17);

  for (size_t ci = 0; ci < o.conferences.size(); ++ci) {
    const std::string name = upperAscii(o.conferences[ci].name);
    const bool isMain = name == "MAIN";
    const std::string userFile = root + "/rbbs/users/" + (isMain ? std::string("USERS") : name + "U.DEF");
    const std::string msgFile = root + "/rbbs/msgs/" + (isMain ? std::string("MESSAGES") : name + "M.DEF");
    const bool callerIsMember = name != "PRIVATE";

    // Messages first: the caller's pointer lies in the middle of them.
    const int count = std::max(0, o.messagesPerConference);
    std::vector<SampleMessage> messages;
    int number = o.conferences[ci].number * 100 + 1;
    for (int i = 0; i < count; ++i) {
      SampleMessage m;
      m.number = number;
      number += pick(8) == 0 ? 2 : 1;  // the host renumbers nothing: gaps stay
      const long day = today - 1 - (count - 1 - i) / 3;
      m.date = dateFromDays(day);
      m.time = two(8 + pick(14)) + ":" + two(pick(60)) + ":" + two(pick(60));
      m.subject = kSubjects[pick(static_cast<unsigned>(kSubjects.size()))];
      const std::string& someone = kOtherCallers[pick(static_cast<unsigned>(kOtherCallers.size()))];
      m.from = someone;
      m.to = "ALL";
      // Every tenth message of each kind at fixed places, so even a small
      // conference holds each of them; the rest vary with the seed.
      switch (i % 10) {
        case 1: m.to = caller; break;
        case 2: m.from = caller, m.to = someone; break;
        case 3: m.status = '*', m.to = caller, m.password = "^READ^"; break;
        case 4: m.status = '*', m.to = sysop, m.password = "^READ^"; break;
        case 5: m.to = sysop; break;
        case 6: m.password = "SECRET"; break;
        case 7: m.killed = true, m.password = "^KILL^"; break;
        case 8: m.level = static_cast<int16_t>(callerLevel + 50); break;  // above the caller's level
        default: m.to = pick(3) == 0 ? std::string(kOtherCallers[pick(8)]) : "ALL"; break;
      }
      if (m.to == caller && i < count / 2)  // already fetched by an earlier packet
        m.readStamp = std::string{5, 10, 93, 20, static_cast<char>(pick(60)), static_cast<char>(pick(60))};
      const int lines = 1 + static_cast<int>(pick(i % 4 == 0 ? 20 : 6));
      m.lines.clear();
      for (int l = 0; l < lines; ++l) {
        std::string line;
        const unsigned words = 3 + pick(10);
        for (unsigned w = 0; w < words; ++w) line += (w ? " " : "") + kWords[pick(static_cast<unsigned>(kWords.size()))];
        m.lines.push_back(line);
      }
      messages.push_back(std::move(m));
    }
    writeMessageFile(msgFile, messages, 1);
    const int16_t middlePointer = static_cast<int16_t>(messages.empty() ? 0 : messages[messages.size() / 2].number);

    // Users: the sysop, some of the other callers, and the caller. In the
    // main conference a reusable record stands where the caller's probe
    // starts; elsewhere a caller with a colliding name took that record first.
    const int recordCount = isMain ? 200 : 64 + 16 * static_cast<int>(ci % 3);
    std::vector<SampleUser> users;
    SampleUser s;
    s.name = sysop;
    s.level = static_cast<int16_t>(o.msgSecLevel);
    s.lastRead = static_cast<int16_t>(messages.empty() ? 0 : messages.back().number);
    s.lastCall = "05-16-93";
    users.push_back(s);
    for (const auto& other : kOtherCallers) {
      if (pick(3) == 0) continue;
      SampleUser u;
      u.name = other;
      u.level = static_cast<int16_t>(20 + 10 * pick(5));
      u.lastRead = static_cast<int16_t>(messages.empty() ? 0 : messages[pick(static_cast<unsigned>(messages.size()))].number);
      u.lastCall = dateFromDays(today - 1 - pick(30));
      u.city = "SPRINGFIELD";
      u.stat1 = static_cast<int16_t>(pick(200));
      users.push_back(u);
    }
    std::vector<int> reusable;
    {
      std::set<int> marks;
      marks.insert(1 + static_cast<int>(pick(static_cast<unsigned>(recordCount))));
      marks.insert(1 + static_cast<int>(pick(static_cast<unsigned>(recordCount))));
      reusable.assign(marks.begin(), marks.end());
    }
    const int callerHome = HASHRBBS(caller, recordCount).home;
    if (callerIsMember && isMain) {
      if (std::find(reusable.begin(), reusable.end(), callerHome) == reusable.end()) reusable.push_back(callerHome);
    } else if (!collider.empty()) {
      SampleUser c;
      c.name = collider;
      c.level = 30;
      c.lastCall = "05-02-93";
      c.city = "SALEM, MA";
      users.insert(users.begin(), c);  // placed first: it holds the caller's first record
    }
    if (callerIsMember) {
      SampleUser u;
      u.name = caller;
      // In the sysop's conference the caller may join but not read.
      u.level = name == "SYSOP" ? static_cast<int16_t>(o.userSecLevel - 5) : callerLevel;
      u.lastRead = middlePointer;
      u.lastCall = "05-10-93";
      u.city = o.city;
      u.stat1 = 42;
      u.stat2 = 1234;
      u.stat3 = 7;
      u.stat4 = 56;
      u.stat5 = 3;
      users.push_back(u);
    }
    writeUserFile(userFile, users, recordCount, reusable);
  }
}

}  // namespace volmar
