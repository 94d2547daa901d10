/*
 * Keeps a file of fixed-size records, each tying an account and a conference to a host header
 * record, its message number and a check over the header's text. Records are added at the end and
 * later weeded out, both under a lock on the whole file. Lookup takes two steps: one account's
 * records are gathered as raw bytes, then those of a conference become a map by header record. A
 * header is accepted only while its number and check still agree, so a record since reused for
 * another message is not mistaken for the old one.
 */
#include "door/host/netorigins.h"

#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/paths.h"

namespace volmar {

namespace {

// Offsets from 0, without gaps: 0+31 is 31, 31+21 is 52, then three numbers of 4 bytes. Moving one
// makes existing files unreadable.
constexpr size_t ACCOUNT_AT = 0, ACCOUNT_WIDTH = 31, CONFERENCE_AT = 31, CONFERENCE_WIDTH = 21, RECORD_AT = 52,
                 NUMBER_AT = 56, CHECK_AT = 60;
// Host header: From at 5 to the end of Subject at 100.
constexpr size_t CHECKED_AT = 5, CHECKED_WIDTH = 95;

void putLE(std::string& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t getLE(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// Writing and searching both go through these two functions, since fields are compared byte for
// byte.
std::string accountField(const std::string& account) { return padRight(upperAscii(account), ACCOUNT_WIDTH); }
std::string conferenceField(const std::string& conference) {
  return padRight(upperAscii(conference), CONFERENCE_WIDTH);
}

// The whole file locked while it is read or written, so nodes take turns.
class WholeFileLock {
 public:
  explicit WholeFileLock(RecordFile& f) : f_(f) { f_.lockRecords(1, 0); }
  // An exception leaving a destructor would end the program, so a failed unlock is dropped.
  ~WholeFileLock() {
    try {
      f_.unlockRecords(1, 0);
    } catch (const DoorError&) {
    }
  }
  WholeFileLock(const WholeFileLock&) = delete;
  WholeFileLock& operator=(const WholeFileLock&) = delete;

 private:
  RecordFile& f_;
};

}  // namespace

// The result is stored in the file: another constant, range or folding would make the records
// already kept fail to match.
uint32_t netHeaderCheck(const std::string& h) {
  uint64_t v = 1469598103934665603ULL;
  // The first five bytes are left out, so a change there does not alter the check.
  const std::string part = padRight(h.size() > CHECKED_AT ? h.substr(CHECKED_AT) : "", CHECKED_WIDTH);
  for (char c : part) v = (v ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return static_cast<uint32_t>(v ^ (v >> 32));
}

std::string netOriginFilePath(const Session& s) {
  return besideProfileFile(s, kNetOriginFileName);
}

void NetOriginFile::open(const std::string& hostPath, bool create) {
  file_.close();
  file_.open(hostPath, kNetOriginRecord, create);
}

void NetOriginFile::keep(const std::string& account, const std::string& conference, const NetOrigin& origin) {
  // Starts as NULs, so bytes outside the fields have a known value.
  std::string rec(kNetOriginRecord, '\0');
  rec.replace(ACCOUNT_AT, ACCOUNT_WIDTH, accountField(account));
  rec.replace(CONFERENCE_AT, CONFERENCE_WIDTH, conferenceField(conference));
  putLE(rec, RECORD_AT, static_cast<uint32_t>(origin.headerRecord));
  putLE(rec, NUMBER_AT, static_cast<uint32_t>(origin.number));
  putLE(rec, CHECK_AT, origin.headerCheck);
  // Taken before the length is read; otherwise two nodes could pick the same place for their new
  // records.
  WholeFileLock lock(file_);
  // A record cut short at the end is not counted. With two whole records and ten bytes more, the
  // ten are cut off and the new record becomes the third.
  const int64_t whole = file_.length() / kNetOriginRecord;
  if (whole * kNetOriginRecord != file_.length() && ::ftruncate(file_.fd(), whole * kNetOriginRecord) != 0)
    throw DoorError(errorFromErrno(errno), "cannot cut " + file_.path() + " to whole records");
  file_.write(whole + 1, rec);
  file_.flush();
}

void NetOriginFile::forget(const std::string& account, const std::map<std::string, int>& pointers) {
  const std::string who = accountField(account);
  WholeFileLock lock(file_);
  const int64_t whole = file_.length() / kNetOriginRecord;
  std::string kept;
  for (int64_t n = 1; n <= whole; ++n) {
    const std::string rec = file_.read(n);
    if (rec.compare(ACCOUNT_AT, ACCOUNT_WIDTH, who) == 0) {
      // The stored name is upper-case, so the keys of pointers must be as well.
      auto p = pointers.find(trimRight(rec.substr(CONFERENCE_AT, CONFERENCE_WIDTH)));
      // With a pointer of 20, number 20 is dropped and 21 stays. A conference without a pointer
      // keeps its records.
      if (p != pointers.end() && static_cast<int32_t>(getLE(rec, NUMBER_AT)) <= p->second) continue;
    }
    kept += rec;
  }
  // Nothing was dropped, so the file is left untouched.
  if (static_cast<int64_t>(kept.size()) == whole * kNetOriginRecord) return;
  // What is kept is already in memory and shorter than the file, so it can be written over the
  // front before the tail is cut.
  for (size_t at = 0; at < kept.size(); at += kNetOriginRecord)
    file_.write(static_cast<int64_t>(at / kNetOriginRecord) + 1, kept.substr(at, kNetOriginRecord));
  file_.flush();
  if (::ftruncate(file_.fd(), static_cast<off_t>(kept.size())) != 0)
    throw DoorError(errorFromErrno(errno), "cannot cut " + file_.path());
}

std::string netOriginRecordsOf(const std::string& hostPath, const std::string& account) {
  std::string bytes;
  try {
    RecordFile f;
    try {
      f.open(hostPath, kNetOriginRecord, /*create=*/false);
    } catch (const DoorError&) {
      // A file this account may only read is read unlocked.
      f.open(hostPath, kNetOriginRecord, /*create=*/false, /*readOnly=*/true);
    }
    f.readThroughWindow();
    // Declared after the file, so it is released before the file goes away; the sorting out below
    // runs without the lock.
    WholeFileLock lock(f);
    const int64_t whole = f.length() / kNetOriginRecord;
    for (int64_t n = 1; n <= whole; ++n) bytes += f.read(n);
  } catch (const DoorError&) {
    // An error gives the same answer as an account without records.
    return "";
  }
  const std::string who = accountField(account);
  std::string out;
  for (size_t at = 0; at + kNetOriginRecord <= bytes.size(); at += kNetOriginRecord)
    if (bytes.compare(at + ACCOUNT_AT, ACCOUNT_WIDTH, who) == 0) out.append(bytes, at, kNetOriginRecord);
  return out;
}

std::unordered_map<int32_t, NetOrigin> netOriginsIn(const std::string& records, const std::string& conference) {
  std::unordered_map<int32_t, NetOrigin> out;
  const std::string where = conferenceField(conference);
  for (size_t at = 0; at + kNetOriginRecord <= records.size(); at += kNetOriginRecord) {
    if (records.compare(at + CONFERENCE_AT, CONFERENCE_WIDTH, where) != 0) continue;
    NetOrigin o;
    o.headerRecord = static_cast<int32_t>(getLE(records, at + RECORD_AT));
    o.number = static_cast<int32_t>(getLE(records, at + NUMBER_AT));
    o.headerCheck = getLE(records, at + CHECK_AT);
    // Records follow the order they were added in, so the latest one for a header record wins.
    out[o.headerRecord] = o;
  }
  return out;
}

bool broughtIn(const std::unordered_map<int32_t, NetOrigin>& origins, int32_t record, int32_t number,
               const std::string& hostHeader) {
  auto it = origins.find(record);
  // If record 40 was kept as number 17 and now holds number 18, the answer is no before the check
  // is even worked out.
  return it != origins.end() && it->second.number == number && it->second.headerCheck == netHeaderCheck(hostHeader);
}

}  // namespace volmar
