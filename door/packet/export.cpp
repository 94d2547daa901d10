// The scan of one conference's message file: which messages the caller gets,
// and how each goes into MESSAGES.DAT (a header block, then the host's text
// records copied unchanged).
#include <algorithm>
#include <utility>

#include "common/text.h"
#include "door/core/ops.h"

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

// Whether a record the fast search lands on is a message header. A header
// never holds a line end, but a text record can lack one too (a line longer
// than a record, or text made to look like a header), so the fields must
// read as a header's as well. The status byte tells nothing: the host copies
// whatever status a message was given. What a text record can hardly fake
// by accident is the chain: a header's record count leads to the next
// header (a record without a line end whose number is higher) or to the
// end of the file.
struct HeaderTest {
  int lowest;   // number of a header known to be real (none: -1); numbers grow through the file
  int records;  // records in the file

  // A decimal field as the host writes it: digits, left-aligned and blank
  // padded; -1 when the field holds anything else.
  static long decimal(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return -1;
    const size_t digits = i;
    long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + (text[i] - '0');
    if (i == digits || text.find_first_not_of(' ', i) != std::string::npos) return -1;
    return v;
  }

  // The fields of a header, without the look at the next one: its number
  // (-1 when the record cannot be a header at `record`) and its count.
  std::pair<long, long> fields(const std::string& rec, int record) const {
    if (contains(rec, std::string(1, TEXT_LINE_END))) return {-1, 0};
    const long number = decimal(field(rec, 2, 4));
    const long blocks = decimal(field(rec, 117, 4));
    if (number < 0 || number < lowest || blocks < 1 || record + blocks - 1 > records) return {-1, 0};
    return {number, blocks};
  }

  // `next` reads the record after the message (called only when the file
  // goes on past it).
  template <typename Read>
  bool readsAsHeader(const std::string& rec, int record, Read next) const {
    const auto [number, blocks] = fields(rec, record);
    if (number < 0) return false;
    const int after = record + static_cast<int>(blocks);
    if (after > records) return true;
    const long following = fields(next(after), after).first;
    return following > number;
  }
};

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

int FASTSEARCH(Session& s) {
  s.ROUTINE = "FASTSEARCH";
  s.FASTDONE = 1;
  const int target = s.SCANFROM;
  // The header the scan has just read is a real one, reached from the first
  // header: every message before it failed the access tests, so the search
  // starts there and takes nothing with a lower number for a header.
  const bool anchored = s.HDRREC >= s.NODERECS + 2;
  const int first = anchored ? s.HDRREC : s.NODERECS + 2;
  const HeaderTest test{anchored ? s.CURMSG : -1, s.RECCOUNT};
  // The search goes as far as the file does, as a walk would: past its last
  // record there are only blank records, and a checkpoint that says less
  // (a damaged next-record field) must not hide the messages after it.
  const int end = s.RECCOUNT + 1;

  // The first record from p on that reads as a header; `end` when none does.
  // The first header is one whatever it holds: the scan itself reads it as
  // one (when anchored, it has just done so).
  std::string rec;
  auto next = [&](int record) { return readMessageRecord(s, record); };
  auto headerFrom = [&](int p) {
    for (; p < end; ++p) {
      rec = readMessageRecord(s, p);
      if (p == first || test.readsAsHeader(rec, p, next)) break;
    }
    return p;
  };

  int lo = first;
  int stride = 2000;
  int last = lo;
  for (bool firstPass = true;; firstPass = false) {
    // Each pass starts at the last header found not above the target.
    if (!firstPass) lo = std::max(lo, last - stride);
    stride = std::max<int>(1, static_cast<int>(roundHalfEven(stride / 2.0)));
    if (stride == 1) break;
    int p = lo;
    while (p < end) {
      last = p;
      int h = headerFrom(p);
      if (h >= end || textInt(field(rec, 2, 4)) > target) break;
      p = h + stride;
    }
  }

  // The last pass walks from header to header as the scan itself does, from
  // the first header at or after lo: text records of the messages passed
  // over are not read, so none of them can be taken for a header.
  for (int h = headerFrom(lo); h < end;) {
    if (textInt(field(rec, 2, 4)) > target) return h;
    const long blocks = textInt(field(rec, 117, 4));
    // Where the scan would stop, at the highest message or at a count that
    // leads nowhere, there is nothing above the target.
    if (blocks <= 0 || textInt(field(rec, 2, 4)) == s.HIGHMSG) return 0;
    h += static_cast<int>(std::min<long>(blocks, end - h));
    if (h < end) rec = readMessageRecord(s, h);
  }
  return 0;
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
  q += field(h, 2, 4);
  q += "   ";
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

void READTHEMESSAGES(Session& s) {
  s.ROUTINE = "READTHEMESSAGES";
  OPENMSGFILE(s);
  s.limitStopped = false;
  // The scan reads the file front to back: in large reads, not record by record.
  s.msgFile.readThroughWindow();
  for (;;) {
    s.TWIRLTAIL = "\x1b[2C \x1b[3D";
    s.ATHIGHMSG = 0;
    CHECKHIGHMSGNUMBER(s);
    if (s.ATHIGHMSG == 1) {
      TWIRL(s);
      return;
    }

    MESSAGEHEADER(s);
    UNPACKDLR(s);
    // A blank or zero count ends the file's messages; a negative one (a
    // damaged header) would walk the scan backwards for ever, so it ends
    // the scan as well.
    if (s.MSGBLOCKS <= 0) return;
    // A count that runs past the end of the file is a damaged header too:
    // its "text" would be thousands of empty records in the packet, and the
    // messages after it would be read as that text.
    if (s.HDRREC + s.MSGBLOCKS - 1 > s.RECCOUNT) return;

    // Messages the caller may not read are passed over.
    const bool killed = s.MSGACTIVE == std::string(1, KILLED);
    const bool named = contains(s.MSGFROM, s.USERNAME) || contains(s.MSGTO, s.USERNAME);
    const std::string& pw = s.MSGPASSWORD;
    const bool passworded = pw != std::string(15, ' ') && pw.compare(0, 6, "^READ^") != 0 &&
                            pw.compare(0, 6, "^KILL^") != 0 && !named && s.CONFLEVEL != s.MSGSECLEVEL;
    if (killed || s.MSGLEVEL > s.CONFLEVEL || passworded) {
      skipText(s);
      continue;
    }

    if (s.FASTDONE == 0 && (s.SCANMODE < 0 || s.SCANMODE == 1 || s.SCANMODE == 3)) {
      s.SCANFROM = s.SCANMODE < 0 ? s.HIGHMSG + s.SCANMODE : s.LASTREAD;
      const int header = FASTSEARCH(s);
      if (header == 0) return;
      // The search never moves the scan back: every message before the one
      // just read failed the tests above, so the scan goes on from here.
      if (header > s.HDRREC) {
        s.SCANREC = header;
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

    // The scan goes on while a record is left, so a last message of a
    // header alone is not lost.
    const bool recordsLeft = s.SCANREC <= s.RECCOUNT;
    if (!(recordsLeft && s.TOTALOUT < s.MAXTOTAL && s.CONFOUT < s.MAXPERCONF)) {
      s.limitStopped = recordsLeft && s.CURMSG != s.HIGHMSG;
      return;
    }
  }
}

}  // namespace volmar
