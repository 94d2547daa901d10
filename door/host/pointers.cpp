// The caller's high message pointers. They move in two steps: while the door
// works on conferences it records what each pointer is to become, and only
// when the whole operation has succeeded are the rows written into the user
// files. A failed download therefore leaves every pointer where it was.
#include <algorithm>
#include <cstdint>
#include <map>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/host/netorigins.h"
#include "door/host/pointers.h"

namespace volmar {

namespace {

constexpr int ERR_OVERFLOW = 6;
constexpr size_t NAME_WIDTH = 31;      // positions 1-31
constexpr size_t POINTER_OFFSET = 50;  // positions 51-52
constexpr size_t STAMP_OFFSET = 105;   // positions 106-119: MM-DD-YY HH:MM

// The field holds 0 to 65,535. A conference past that keeps the pointer at
// 65,535: the messages above it come again with every download rather than
// be passed over unread.
constexpr int kHighestPointer = 65535;

std::string int16Bytes(int value) {
  if (value < INT16_MIN) throw DoorError(ERR_OVERFLOW, "pointer beyond 16 bits");
  value = std::min(value, kHighestPointer);
  std::string bytes(2, '\0');
  putInt16(bytes, 0, static_cast<int16_t>(static_cast<uint16_t>(value)));
  return bytes;
}

// Holds a write lock on one user record; released however the scope ends.
// Another node of the door takes the same lock, so the two never interleave
// their read-modify-writes of one record.
class RecordLock {
 public:
  RecordLock(RecordFile& file, int record) : file_(file), record_(record) { file_.lockRecords(record_, 1); }
  ~RecordLock() { file_.unlockRecords(record_, 1); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  RecordFile& file_;
  int record_;
};

// A blank name is no caller's (31 blanks mark a never-used record), and a
// name the field cannot hold is in no record.
bool isCallersRecord(const std::string& record, const std::string& name) {
  if (name.find_first_not_of(' ') == std::string::npos || name.size() > NAME_WIDTH) return false;
  return record.compare(0, NAME_WIDTH, padRight(name, NAME_WIDTH)) == 0;
}

void recordRow(Session& s) {
  if (s.PTRROWS + 1 > CONFMAX) throw DoorError(ERR_SUBSCRIPT, "pointer table full");
  const int row = s.PTRROWS + 1;
  auto& r = s.HIGHPTRS[static_cast<size_t>(row)];
  r[0] = s.CONFNAME;
  r[1] = strNumber(s.USERREC);
  s.userFile.close();

  CONVERTMAIN(s);
  s.userFile.open(hostPath(s, s.USERFILE), 128, /*create=*/false);
  s.USERBUF = s.userFile.read(s.USERREC);
  r[2] = s.USERBUF.substr(POINTER_OFFSET, 2);
  r[3] = pointerBytes(s.HIGHMSG);
  s.userFile.close();
  s.PTRROWS = row;
}

}  // namespace

bool writeBackPointer(Session& s, const std::string& pointer, const std::string& stamp) {
  CONVERTMAIN(s);
  s.userFile.close();
  s.userFile.open(hostPath(s, s.USERFILE), 128, /*create=*/false);
  bool written = false;
  {
    // From the fresh read to the write: whatever the host or another node
    // changed in the record meanwhile goes back as it now is.
    RecordLock lock(s.userFile, s.USERREC);
    s.USERBUF = s.userFile.read(s.USERREC);
    // The record must still be the caller's: if the host moved or removed
    // the caller meanwhile (or cut the file short), writing would put this
    // pointer into another caller's record or a record of NUL bytes. Its
    // name field must be exactly the caller's name, padded: a longer name
    // that holds it (JOHN SMITHSON for JOHN SMITH) or a reusable record
    // naming it is someone else's.
    if (isCallersRecord(s.USERBUF, s.USERNAME)) {
      s.USERBUF.replace(POINTER_OFFSET, 2, pointer);
      s.USERBUF.replace(STAMP_OFFSET, stamp.size(), stamp);
      s.userFile.write(s.USERREC, s.USERBUF);
      written = true;
    }
  }
  s.userFile.close();
  return written;
}

std::string pointerBytes(int value) { return int16Bytes(value); }

namespace {

// What a network account brought in at or below its new pointers is not
// scanned again: its records go, so the file stays the size of what is
// still ahead of the account. Only housekeeping: a file that cannot be
// rewritten keeps them, and they still only say where to look.
void forgetPassedBroughtIn(Session& s, const std::map<std::string, int>& moved) {
  if (moved.empty()) return;
  try {
    NetOriginFile f;
    f.open(netOriginFilePath(s), /*create=*/false);
    f.forget(s.USERNAME, moved);
  } catch (const DoorError&) {
  }
}

void applyRows(Session& s) {
  appendLog(s, "---Updated HIGH message pointers");
  newlines(s, 2);
  if (s.LASTCMD == "A" || s.SELCOUNT != 0) sendLine(s, "Updating high message pointers...");

  const DateTime now = s.clock->now();
  const std::string stamp = dateText2(now) + " " + timeText(now).substr(0, 5);
  std::map<std::string, int> moved;  // pointers written, by conference
  for (int row = 1; row <= s.PTRROWS; ++row) {
    const auto& r = s.HIGHPTRS[static_cast<size_t>(row)];
    s.CONFNAME = r[0];
    s.USERREC = static_cast<int>(textInt(r[1]));
    if (writeBackPointer(s, r[3], stamp) && r[3].size() == 2)
      moved[upperAscii(r[0])] = static_cast<unsigned char>(r[3][0]) | (static_cast<unsigned char>(r[3][1]) << 8);
  }
  if (s.networkAccount) forgetPassedBroughtIn(s, moved);

  s.clock->sleepMs(1000);
  CLEARSCREEN(s);
}

}  // namespace

void HIGHPOINTER(Session& s) {
  s.ROUTINE = "HIGHPOINTER";
  if (s.PTRRECORD == 1) recordRow(s);
  if (s.PTRAPPLY == 1) applyRows(s);
}

void ALLPOINTERSRESET(Session& s) {
  s.ROUTINE = "ALLPOINTERSRESET";
  CLEARSCREEN(s);
  s.PTRROWS = 0;
  sendText(s, s.ANSIWHITE + "Retrieving " + s.ANSIGREEN + "OLD HIGH MESSAGE POINTERS " + s.ANSIWHITE +
                  "from each conference... ");
  for (int c = 1; c <= s.CONFNUM && c <= CONFMAX; ++c) {
    s.CONFNAME = s.CONFNAMES[static_cast<size_t>(c)];
    TWIRL(s);
    if (s.CONFNAME.empty()) continue;
    OPENUSERFILE(s);
    if (s.NOTMEMBER == 0) {
      GETHIGHMSGNUM(s);
      s.PTRRECORD = 1;
      s.PTRAPPLY = 0;
      HIGHPOINTER(s);
    }
  }
  sendText(s, " ");
  s.PTRRECORD = 0;
  s.PTRAPPLY = 1;
  HIGHPOINTER(s);
  s.PTRAPPLY = 0;  // a later download sets the mode it needs, and only that one
}

}  // namespace volmar
