// The host's user files: which file belongs to a conference, and finding the
// caller's record in it by the host's own hashed lookup. The lookup must land
// on the very record the host BBS would, so its arithmetic is kept exactly:
// 16-bit integers, the same probe order, the same stopping rules.
#include "common/errors.h"
#include "common/mbf.h"
#include "common/text.h"
#include "door/core/ops.h"
#include "door/core/paths.h"

namespace volmar {

namespace {

constexpr int ERR_DIVISION_BY_ZERO = 11;
constexpr size_t NAME_WIDTH = 31;

int asc(const std::string& text, size_t position) {  // 1-based, like the host's ASC(MID$(...))
  if (position < 1 || position > text.size()) throw DoorError(ERR_ILLEGAL_FUNCTION, "no character to hash");
  return static_cast<unsigned char>(text[position - 1]);
}

// A field of the record read at a 1-based position.
std::string field(const std::string& record, int start, int length) {
  if (start < 1 || length <= 0 || static_cast<size_t>(start) > record.size()) return "";
  return record.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
}

float singleAt(const std::string& record, size_t offset) { return fromMbf(record.substr(offset, 4)); }

}  // namespace

void CONVERTMAIN(Session& s) {
  // Only the exact name MAIN is the main conference: "main" is another
  // conference whose files happen to be called mainu.def and mainm.def.
  if (s.CONFNAME == "MAIN") {
    s.USERFILE = s.USERPATH + s.MAINUSERFILE;
    s.MSGFILE = s.MSGPATH + s.MAINMSGFILE;
  } else {
    s.USERFILE = s.USERPATH + s.CONFNAME + "u.def";
    s.MSGFILE = s.MSGPATH + s.CONFNAME + "m.def";
  }
}

HashResult HASHRBBS(const std::string& name, int recordCount) {
  if (recordCount == 0) throw DoorError(ERR_DIVISION_BY_ZERO, "hash over an empty file");
  const int n = recordCount;
  const size_t length = name.size();
  // The middle character: round(L / 2 + 0.1) is (L + 1) div 2 for every L.
  const size_t middle = (length + 1) / 2;
  HashResult h;
  h.step = static_cast<int16_t>((asc(name, 2) * 10 + 7) % n);
  // At most 255 * 111 = 28305 before the remainder: within 16 bits.
  h.home = static_cast<int16_t>((asc(name, 1) * 100 + asc(name, middle) * 10 + asc(name, length)) % n + 1);
  return h;
}

NewUserResult NEWUSER(RecordFile& file, const std::string& name, const std::string& key2, int start1,
                      int len1, int start2, int len2, int recordCount) {
  NewUserResult r;
  if (name.find_first_not_of(' ') == std::string::npos) return r;  // blank names are never looked up

  const std::string key = padRight(name, static_cast<size_t>(len1));
  const std::string blank(static_cast<size_t>(len1), ' ');
  const std::string marker = std::string("NEWUSER  ").substr(0, static_cast<size_t>(len1) + 2);
  const HashResult h = HASHRBBS(name, recordCount);
  const int n = recordCount;

  r.record = h.home;
  // A file in which every record is taken, or a step of 0, gives the probe
  // no natural end: after as many probes as there are records, the name is
  // taken as not there.
  for (int probes = 0; probes < n; ++probes) {
    const std::string record = file.read(r.record);
    const std::string f = field(record, start1, len1);
    if (f == key) {
      if (start2 <= 0) {
        r.found = true;
        return r;
      }
      const std::string second = field(record, start2, len2);
      if (second == padRight(key2, static_cast<size_t>(len2)) ||
          second.find_first_not_of(' ') == std::string::npos) {
        r.found = true;
        return r;
      }
    } else if (f == blank) {
      // A never-used record ends the chain: the name is not in the file.
      if (r.firstReusable != 0) r.record = r.firstReusable;
      return r;
    }
    if (r.firstReusable == 0 && ((!f.empty() && f[0] == '\0') || f.compare(0, marker.size(), marker) == 0))
      r.firstReusable = r.record;

    // Later probes stay in 1..N-1; position 0 holds no record and is passed over.
    do {
      r.record += h.step;
      if (r.record > n - 1) r.record -= n;
    } while (r.record == 0 && h.step != 0);
    if (r.record == 0) break;
  }
  // The probe ended at its bound. The records it passed hold other callers'
  // names (a longer name that begins with this one among them), so none of
  // them is handed back: the first reusable record met if there was one, as
  // at a never-used record, else no record at all (record 0).
  r.record = r.firstReusable;
  return r;
}

void OPENUSERFILE(Session& s) {
  s.ROUTINE = "OPENUSERFILE";
  CONVERTMAIN(s);
  s.userFile.close();
  // A name the fixed 31-character field cannot hold is refused before the
  // file is touched.
  if (s.USERNAME.size() > NAME_WIDTH) throw DoorError(ERR_ILLEGAL_FUNCTION, "caller name longer than 31 characters");
  // Opened without creating: a missing user file is reported, never made.
  s.userFile.open(hostPath(s, s.USERFILE), 128, /*create=*/false);
  s.RECCOUNT = s.userFile.recordCount();
  if (s.RECCOUNT == 0) {
    s.userFile.close();
    throw DoorError(ERR_PAST_END, "empty user file " + s.USERFILE);
  }

  const NewUserResult r = NEWUSER(s.userFile, s.USERNAME, "", 1, 31, 0, 0, s.RECCOUNT);
  s.USERFOUND = r.found ? 1 : 0;
  s.FREEREC = r.firstReusable;
  // A blank name is never looked up, and a probe that ended at its bound
  // with no reusable record met returns no record: nothing is read, the
  // fields come from an empty buffer and the caller is not a member.
  const bool noRecord = r.record == 0;
  s.USERREC = r.record;
  s.USERBUF = noRecord ? std::string(128, '\0') : s.userFile.read(s.USERREC);

  s.NOTMEMBER = 0;
  s.CANTREAD = 0;
  const std::string& u = s.USERBUF;
  s.CONFLEVEL = getInt16(u, 46);
  s.USERSTAT1 = getInt16(u, 48);
  // The pointer field holds 0 to 65,535: numbers past 32,767 are no less
  // numbers for being read by the host as negative ones.
  s.LASTREAD = static_cast<uint16_t>(getInt16(u, 50));
  s.RECCITY = u.substr(62, 24);
  s.USERSTAT2 = singleAt(u, 97);
  s.USERSTAT4 = singleAt(u, 101);
  s.LASTCALLDATE = u.substr(105, 8);
  s.USERSTAT3 = getInt16(u, 122);
  s.USERSTAT5 = getInt16(u, 124);
  // Membership is a substring test on the name field, not the lookup's own
  // verdict: a returned record that holds the name anywhere in it counts.
  // The lookup hands back only the caller's record, a reusable one or a
  // never-used one, so a longer name that holds this one is met here only
  // in a reusable record; the pointer write-back still refuses it.
  if (noRecord || u.substr(0, NAME_WIDTH).find(s.USERNAME) == std::string::npos) s.NOTMEMBER = 1;
  if (s.CONFLEVEL < s.USERSECLEVEL) s.CANTREAD = 1;
  s.userFile.close();
}

}  // namespace volmar
