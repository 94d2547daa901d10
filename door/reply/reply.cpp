// Reading one reply of the reply file into the value the import's steps share.
#include "door/reply/reply.h"

#include "common/text.h"
#include "door/core/session.h"

namespace volmar {

namespace {

bool allDigits(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

bool blankField(const std::string& t) {
  for (char c : t)
    if (c != ' ' && c != '\0') return false;
  return true;
}

// The conference a reply is for. Readers put its number as text into the
// number field (a reply has no message number of its own); older ones only
// set the header's conference byte, some as a 16-bit value with 125 as its
// high byte. Taking the byte alone lost every reply to conference 256.
int replyConference(const std::string& block) {
  using namespace reply;
  std::string number = trimLeft(trimRight(block.substr(NUMBER_AT, NUMBER_WIDTH)));
  if (allDigits(number) && number.size() <= 5) return static_cast<int>(textInt(number));
  auto low = static_cast<unsigned char>(block[CONF_AT]);
  auto high = static_cast<unsigned char>(block[CONF_AT + 1]);
  if (high != ' ') return low | (high << 8);
  return low;
}

}  // namespace

reply::Reply reply::fromHeader(long at, const std::string& h) {
  Reply r;
  r.block = at;
  r.header = h;
  r.status = h.substr(STATUS_AT, 1);
  r.number = h.substr(NUMBER_AT, NUMBER_WIDTH);
  r.date = h.substr(DATE_AT, DATE_WIDTH);
  r.time = h.substr(TIME_AT, TIME_WIDTH);
  r.to = h.substr(TO_AT, TO_WIDTH);
  r.wholeTo = h.substr(TO_AT, TO_FIELD_WIDTH);
  r.from = h.substr(FROM_AT, FROM_WIDTH);
  r.subject = h.substr(SUBJECT_AT, SUBJECT_WIDTH);
  std::string password = h.substr(PASSWORD_AT, PASSWORD_WIDTH);
  // A NUL-filled field is as empty as a blank one; stored as it is it would
  // read as a password and hide the message from everyone.
  r.password = blankField(password) ? padRight("^KILL^", 15) : password + "   ";
  r.refNumber = h.substr(REFNUM_AT, REFNUM_WIDTH);
  r.blocks = h.substr(BLOCKS_AT, BLOCKS_WIDTH);
  r.active = h.substr(ACTIVE_AT, 1);
  r.conference = replyConference(h);
  return r;
}

reply::Reply EXTRACTTHEHEADER(Session& s, long at) {
  s.ROUTINE = "EXTRACTTHEHEADER";
  reply::Reply r = reply::fromHeader(at, s.REPLYBUF);
  showReply(s, r);
  return r;
}

void takeReplyText(Session& s, reply::Reply& r, long count) {
  r.text.clear();
  for (long b = r.block + 1; b < r.block + count; ++b) r.text += s.replyFile.read(b);
}

void showReply(Session& s, const reply::Reply& r) {
  s.REPLYBUF = r.header;
  s.REPSTATUS = r.status;
  s.REPNUMBER = r.number;
  s.REPDATE = r.date;
  s.REPTIME = r.time;
  s.REPTO = r.to;
  s.REPFROM = r.from;
  s.REPSUBJECT = r.subject;
  s.REPPASSWORD = r.password;
  s.REPREFNUM = r.refNumber;
  s.REPBLOCKS = r.blocks;
  s.REPACTIVE = r.active;
  s.REPCONF = r.conference;
}

}  // namespace volmar
