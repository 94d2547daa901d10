// The scan of one conference's message file: which messages the caller gets,
// and how each goes into MESSAGES.DAT (a header block, then the host's text
// records copied unchanged).
#include <algorithm>
#include <utility>

#include "common/text.h"
#include "door/core/ops.h"
#include "door/host/headerchain.h"
#include "door/host/netorigins.h"

namespace volmar {

namespace {

constexpr char TEXT_LINE_END = static_cast<char>(0xE3);
constexpr char KILLED = static_cast<char>(0xE2);
constexpr size_t REC = 128;

// Every read of the host message file goes through here, so a scan's cost
// can be told in records.
std::string readMessageRecord(Session& s, int record) {
  ++s.msgRecordsRead;
  return s.msgFile.read(record);
}

std::string field(const std::string& record, size_t position, size_t width) {
  return record.substr(position - 1, width);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The host's read stamp: six NUL bytes or six blanks mean never read.
bool stampIsBlank(const std::string& stamp) {
  return stamp == std::string(6, ' ') || stamp == std::string(6, '\0');
}

// Passes over the text records of a message that is not exported.
void skipText(Session& s) { s.SCANREC += s.MSGBLOCKS - 1; }

}  // namespace

void CHECKHIGHMSGNUMBER(Session& s) {
  s.ROUTINE = "CHECKHIGHMSGNUMBER";
  s.ATHIGHMSG = s.CURMSG == s.HIGHMSG ? 1 : 0;
}

void MESSAGEHEADER(Session& s) {
  s.ROUTINE = "MESSAGEHEADER";
  CONVERTMAIN(s);
  s.MSGBUF = readMessageRecord(s, s.SCANREC);
  s.HDRREC = s.SCANREC;
  s.SCANREC += 1;
  const std::string& h = s.MSGBUF;
  s.MSGSTATUS = field(h, 1, 1);
  s.CURMSG = static_cast<int>(textInt(field(h, 2, 4)));
  s.MSGFROM = field(h, 6, 31);
  s.MSGTO = field(h, 37, 22);
  s.MSGPASSWORD = field(h, 101, 15);
  s.MSGACTIVE = field(h, 116, 1);
  s.MSGBLOCKS = static_cast<int>(textInt(field(h, 117, 4)));
  s.MSGLEVEL = getInt16(h, 120);
  s.READSTAMP = field(h, 123, 6);
}

void UNPACKDLR(Session& s) {
  s.ROUTINE = "UNPACKDLR";
  if (stampIsBlank(s.READSTAMP)) {
    s.READSTAMP = "-NO-";
    return;
  }
  auto two = [&](size_t i) {
    int v = static_cast<unsigned char>(s.READSTAMP[i]) % 100;
    return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
  };
  s.READSTAMP = two(0) + "-" + two(1) + "-" + two(2) + " " + two(3) + ":" + two(4);
}

void SEEIFPERSONAL(Session& s) {
  s.ROUTINE = "SEEIFPERSONAL";
  const std::string to = upperAscii(s.MSGTO);
  s.ISPERSONAL = 0;
  if (contains(to, s.USERNAME) || contains(to, s.SYSOPNAME) ||
      (contains(to, "SYSOP") && upperAscii(s.FIRSTNAME) == "SYSOP"))
    s.ISPERSONAL = 1;
  if (s.ISPERSONAL) {
    s.PERSONALFOUND = 1;
    s.TWIRLTAIL = s.TEXTCOLOR + "\x1b[2C*\x1b[3D";
  }
}

void UPDATEMSGHEADER(Session& s) {
  s.ROUTINE = "UPDATEMSGHEADER";
  if (!contains(s.MSGTO, s.USERNAME) && !contains(upperAscii(s.MSGTO), "ALL")) return;
  DateTime now = s.clock->now();
  const int stamp[6] = {now.month, now.day, now.year % 100, now.hour, now.minute, now.second};
  std::string bytes(6, '\0');
  for (size_t i = 0; i < 6; ++i) bytes[i] = static_cast<char>(stamp[i]);
  s.MSGBUF.replace(122, 6, bytes);
  // Only the stamp goes back: the rest of the header stays as the host (or
  // another node) has it now, which may be newer than what the scan read.
  s.msgFile.writeField(s.HDRREC, 122, bytes);
}

void PRINTAQWKHEADER(Session& s) {
  s.ROUTINE = "PRINTAQWKHEADER";
  const std::string& h = s.MSGBUF;
  const bool read = s.READSTAMP != "-NO-";
  char status = h[0];
  if (status == ' ') status = read ? '-' : ' ';
  else if (status == '*') status = read ? '*' : '+';

  // A host message of the header alone goes out with one blank text block:
  // readers expect at least one text block after every header.
  std::string count = field(h, 117, 4);
  if (s.MSGBLOCKS == 1) {
    size_t digit = count.find_last_of("0123456789");
    if (digit != std::string::npos) count[digit] = '2';
  }

  std::string q;
  q.reserve(REC);
  q += status;
  // The packet's number field has room for seven digits: a number past
  // 9,999 goes out whole, not as the four digits its host header keeps.
  if (s.CURMSG > 9999) q += padRight(std::to_string(s.CURMSG), 7);
  else q += field(h, 2, 4) + "   ";
  q += field(h, 68, 8);
  q += field(h, 59, 5);
  q += field(h, 37, 22);
  q += "   ";
  q += field(h, 6, 25);
  q += field(h, 76, 25);
  q += field(h, 101, 12);
  q += std::string(8, ' ');
  q += count;
  q += "  ";
  q += ' ';
  // Readers take positions 124-125 as the conference number, low byte first.
  q += static_cast<char>(s.SCANCONF & 0xFF);
  q += static_cast<char>((s.SCANCONF >> 8) & 0xFF);
  q += "   ";
  s.messagesDat.append(q);
}

void ACTUALMESSAGETOQWK(Session& s) {
  s.ROUTINE = "ACTUALMESSAGETOQWK";
  if (s.MSGACTIVE == std::string(1, KILLED)) return;
  std::string blocks;
  for (int i = 0; i < s.MSGBLOCKS - 1; ++i) {
    CONVERTMAIN(s);
    blocks += readMessageRecord(s, s.SCANREC);
    s.SCANREC += 1;
    s.QWKBLOCK += 1;
  }
  if (s.MSGBLOCKS == 1) {
    blocks = std::string(REC, ' ');
    s.QWKBLOCK += 1;
  }
  s.messagesDat.append(blocks);
}

bool holdsPassword(const std::string& field) {
  return field != std::string(15, ' ') && field.compare(0, 6, "^READ^") != 0 && field.compare(0, 6, "^KILL^") != 0;
}

void READTHEMESSAGES(Session& s) {
  s.ROUTINE = "READTHEMESSAGES";
  OPENMSGFILE(s);
  s.limitStopped = false;
  s.broughtInLeftOut = 0;
  // A network account gets no message back that it brought in itself.
  if (s.networkAccount && !s.broughtInRead) {
    s.broughtInRecords = netOriginRecordsOf(netOriginFilePath(s), s.USERNAME);
    s.broughtInRead = true;
  }
  const auto origins =
      s.networkAccount ? netOriginsIn(s.broughtInRecords, s.CONFNAME) : std::unordered_map<int32_t, NetOrigin>{};
  // The scan reads the file front to back: in large reads, not record by record.
  s.msgFile.readThroughWindow();
  // Every header the scan reads is one the chain leads to: no record is
  // taken for a header by its look, whatever a message's text holds.
  const HeaderChain chain = messageChain(s);
  s.ROUTINE = "READTHEMESSAGES";
  size_t next = 0;  // the chain's next message
  for (;;) {
    s.TWIRLTAIL = "\x1b[2C \x1b[3D";
    s.ATHIGHMSG = 0;
    CHECKHIGHMSGNUMBER(s);
    if (s.ATHIGHMSG == 1) {
      TWIRL(s);
      return;
    }
    // The chain ends before the highest message where the file's messages
    // end: at a header without a record count or one that runs past the end.
    if (next >= chain.messages.size()) return;

    s.SCANREC = chain.messages[next].record;
    MESSAGEHEADER(s);
    // The header keeps four digits of the number; the chain knows it whole.
    s.CURMSG = chain.messages[next].number;
    ++next;
    UNPACKDLR(s);
    // The host may have rewritten the header since the chain was read: a
    // count that no longer leads where it did ends the scan.
    if (s.MSGBLOCKS <= 0 || s.HDRREC + s.MSGBLOCKS - 1 > s.RECCOUNT) return;

    // Messages the caller may not read are passed over.
    const bool killed = s.MSGACTIVE == std::string(1, KILLED);
    const bool named = contains(s.MSGFROM, s.USERNAME) || contains(s.MSGTO, s.USERNAME);
    const std::string& pw = s.MSGPASSWORD;
    const bool passworded = holdsPassword(pw) && !named && s.CONFLEVEL != s.MSGSECLEVEL;
    if (killed || s.MSGLEVEL > s.CONFLEVEL || passworded) {
      skipText(s);
      continue;
    }

    if (s.FASTDONE == 0 && (s.SCANMODE < 0 || s.SCANMODE == 1 || s.SCANMODE == 3)) {
      s.SCANFROM = s.SCANMODE < 0 ? s.HIGHMSG + s.SCANMODE : s.LASTREAD;
      s.FASTDONE = 1;
      const size_t above = chain.firstAbove(s.SCANFROM);
      if (above >= chain.messages.size()) return;
      // The search never moves the scan back: every message before the one
      // just read failed the tests above, so the scan goes on from here.
      if (above >= next) {
        next = above;
        continue;
      }
    }

    if (((s.SCANMODE == 1 || s.SCANMODE == 3) && s.CURMSG <= s.LASTREAD) ||
        (s.SCANMODE < 0 && s.CURMSG <= s.HIGHMSG + s.SCANMODE)) {
      skipText(s);
      continue;
    }
    if (s.MSGSTATUS == "*" && !named && s.CONFLEVEL != s.MSGSECLEVEL) {
      skipText(s);
      continue;
    }

    // Passed over like a message already read: the pointer still moves
    // past it.
    if (!origins.empty() && broughtIn(origins, s.HDRREC, s.CURMSG, s.MSGBUF)) {
      ++s.broughtInLeftOut;
      skipText(s);
      continue;
    }

    SEEIFPERSONAL(s);
    UPDATEMSGHEADER(s);

    if ((s.SCANANSWER == "AY" || s.SCANANSWER == "MS") && !s.ISPERSONAL) {
      skipText(s);
    } else {
      s.TOTALOUT += 1;
      s.CONFOUT += 1;
      PRINTAQWKHEADER(s);
      s.QWKBLOCK += 1;
      if (s.ISPERSONAL) UPDATEPERSONALNDX(s);
      UPDATETHEINDEXFILE(s);
      ACTUALMESSAGETOQWK(s);
    }

    const bool messagesLeft = next < chain.messages.size();
    if (!(messagesLeft && s.TOTALOUT < s.MAXTOTAL && s.CONFOUT < s.MAXPERCONF)) {
      s.limitStopped = messagesLeft && s.CURMSG != s.HIGHMSG;
      return;
    }
  }
}

}  // namespace volmar
