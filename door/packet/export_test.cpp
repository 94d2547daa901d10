// The scan of a conference: which messages go into MESSAGES.DAT, their
// header blocks byte for byte, the index records, read stamps in the host
// file, the limits, and the stride search.
#include <gtest/gtest.h>

#include <map>

#include "common/mbf.h"
#include "door/host/headerchain.h"
#include "testing/packet.h"
#include "testing/linearwalk.h"

namespace volmar {
namespace {

using namespace volmar::testing;

// The message numbers PERSONAL.NDX points at.
std::vector<int> personalNumbers(const Fixture& f) {
  // MESSAGES.DAT is walked to learn the block where each header begins, because an index record
  // holds a block number and not a message number. Messages of 3, 1 and 1 text blocks, for
  // example, have their headers at blocks 2, 6 and 8.
  std::vector<QwkMessage> ms = readPacketMessages(f.file("door/TMP/MESSAGES.DAT"));
  std::map<int, int> byBlock;
  // Blocks count from 1 and block 1 is the packet's own leading block, so the first message header
  // is block 2.
  int block = 2;
  for (const auto& m : ms) {
    byBlock[block] = m.number();
    block += 1 + static_cast<int>(m.text.size() / 128);
  }
  std::vector<int> out;
  std::string ndx = f.file("door/TMP/PERSONAL.NDX");
  // A record is 5 bytes, a four-byte MBF block number and then a conference byte that is not
  // looked at here. A block number where no header begins comes out as message 0, so a misplaced
  // index record fails the comparison rather than being dropped.
  for (size_t at = 0; at + 5 <= ndx.size(); at += 5) out.push_back(byBlock[static_cast<int>(fromMbf(ndx.substr(at, 4)))]);
  return out;
}

// The message is taken by value, so a case can alter its copy without touching another. The change
// is a plain function pointer, which a lambda converts to only while it captures nothing.
SampleMessage with(SampleMessage m, void (*change)(SampleMessage&)) {
  change(m);
  return m;
}

// One scan and its outcome: the conference's messages, the caller's last-read pointer and the scan
// type go in; the numbers expected in MESSAGES.DAT and in PERSONAL.NDX come out, in file order.
// The limit stands last with a default so that just the case about it has to name one.
struct ExportCase {
  const char* what;
  std::vector<SampleMessage> messages;
  int16_t lastRead;
  std::string scanType;
  std::vector<int> exported;
  std::vector<int> personal;
  int maxPerConf = 500;
};

// Every case runs a whole scan on a fresh fixture, since a scan leaves stamps in the host file and
// counts in the session. The table covers the tests of READTHEMESSAGES in turn: access, pointer or
// last-n range, private status, personal filter and limit.
TEST(Export, WhichMessagesAScanExports) {
  auto killed = [](SampleMessage& m) { m.killed = true; };
  auto highLevel = [](SampleMessage& m) { m.level = 60; };
  // A password alone hides a message from a caller who is neither its sender nor its addressee;
  // secretToCaller carries the same password and still goes out because the caller is named in it.
  auto secret = [](SampleMessage& m) { m.password = "SECRET"; };
  auto secretToCaller = [](SampleMessage& m) { m.password = "SECRET", m.to = "JOHN SMITH"; };
  auto readMarker = [](SampleMessage& m) { m.password = "^READ^"; };
  // The characters after the marker show that just the first six of the password field are
  // compared with ^READ^ and ^KILL^.
  auto killMarker = [](SampleMessage& m) { m.password = "^KILL^XYZ"; };
  auto privateOther = [](SampleMessage& m) { m.status = '*', m.from = "BOB JONES", m.to = "MARY ANN LEE"; };
  // Being the sender is enough to read a private message, but a message is personal by its
  // addressee, so this one is exported without a PERSONAL.NDX record.
  auto privateFromCaller = [](SampleMessage& m) { m.status = '*', m.from = "JOHN SMITH", m.to = "MARY ANN LEE"; };
  auto privateToCaller = [](SampleMessage& m) { m.status = '*', m.to = "JOHN SMITH"; };
  auto headerOnly = [](SampleMessage& m) { m.lines.clear(); };

  std::vector<SampleMessage> firstFiveKilled = messages(1, 6);
  // The killed messages 1 to 5 are passed over before the search is called, so the search starts
  // at message 6 with a target of 3. It must hand back the very header the scan has just read, and
  // the scan must then export it rather than skip past it.
  for (int i = 0; i < 5; ++i) firstFiveKilled[static_cast<size_t>(i)].killed = true;
  const std::vector<SampleMessage> mixedAddressees = {message(1, 1, "JOHN SMITH"), message(2), message(3, 1, "JANE SYSOP"),
                                                      message(4, 1, "MARY ANN LEE")};

  // A number n as scan type means above the highest message less n: 2 of 5 gives 5 - 2 = 3, so 4
  // and 5 go out, while 999 gives -994 and lets everything through.
  const std::vector<ExportCase> cases = {
      {"S with pointer 0: everything", {message(1, 3), message(2), message(3, 2)}, 0, "S", {1, 2, 3}, {}},
      {"S: above the pointer", messages(1, 6), 3, "S", {4, 5, 6}, {}},
      {"S with the pointer at the top", messages(1, 5), 5, "S", {}, {}},
      {"999 on a smaller conference", messages(1, 5), 0, "999", {1, 2, 3, 4, 5}, {}},
      {"the last 2", messages(1, 5), 0, "2", {4, 5}, {}},
      {"killed and above the caller's level",
       {message(1), with(message(2), killed), with(message(3), highLevel), message(4)}, 0, "A", {1, 4}, {}},
      {"passwords and markers",
       {with(message(1), secret), with(message(2), secretToCaller), with(message(3), readMarker),
        with(message(4), killMarker)},
       0, "A", {2, 3, 4}, {2}},
      {"private messages",
       {with(message(1), privateOther), with(message(2), privateFromCaller), with(message(3), privateToCaller)}, 0,
       "A", {2, 3}, {3}},
      {"AY: personal ones of any number, the sysop's name included", mixedAddressees, 3, "AY", {1, 3}, {1, 3}},
      {"MS: personal ones above the pointer", mixedAddressees, 1, "MS", {3}, {3}},
      {"MAXPERCONF 5 of 8", messages(1, 8), 0, "A", {1, 2, 3, 4, 5}, {}, 5},
      {"killed messages before the pointer do not hide the new one", firstFiveKilled, 3, "S", {6}, {}},
      {"a last message of a header alone", {message(1), message(2), with(message(3), headerOnly)}, 0, "A",
       {1, 2, 3}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PacketFixture f;
    f.s.MAXPERCONF = c.maxPerConf;
    writeConference(f, "PCTECH", c.messages, {caller(f, c.lastRead)});
    startPacket(f);
    scanConference(f, 3, c.scanType);
    finishPacket(f);
    EXPECT_EQ(numbers(readPacketMessages(f.file("door/TMP/MESSAGES.DAT"))), c.exported);
    EXPECT_EQ(personalNumbers(f), c.personal);
    EXPECT_EQ(f.s.CONFOUT, static_cast<int>(c.exported.size()));
    // NDXWRITTEN tells whether the conference got an index file, so a scan that exports nothing
    // must leave it at 0.
    EXPECT_EQ(f.s.NDXWRITTEN, c.exported.empty() ? 0 : 1);
  }
}

// With no messages the current and the highest number are both 0, so the check at the top of the
// scan loop ends it before MESSAGEHEADER reads a record. The packet is then its leading block
// alone.
TEST(Export, NoMessagesReadsNoHeader) {
  PacketFixture f;
  writeConference(f, "PCTECH", {}, {caller(f)});
  startPacket(f);
  scanConference(f, 3, "A");
  finishPacket(f);
  EXPECT_EQ(f.s.HIGHMSG, 0);
  EXPECT_EQ(f.s.msgRecordsRead, 0);
  EXPECT_EQ(f.file("door/TMP/MESSAGES.DAT"), std::string(128, ' '));
  EXPECT_EQ(f.file("door/TMP/003.NDX"), "");
}

// The limits are tested after a message has gone out, not before. The first conference gives 4,
// the second reaches the limit of 5 with one message, and the next two still give one each, which
// makes 7.
TEST(Export, MaxTotalLetsEveryLaterConferenceExportOne) {
  PacketFixture f;
  f.s.MAXTOTAL = 5;
  const std::vector<std::pair<int, std::string>> confs = {{2, "SYSOP"}, {3, "PCTECH"}, {4, "RADIO"}, {7, "TRADE"}};
  // Numbers begin at ten times the conference number, so 31 in the result can come from conference
  // 3 alone.
  for (const auto& [number, name] : confs) writeConference(f, name, messages(number * 10 + 1, number * 10 + 4), {caller(f)});
  startPacket(f);
  std::vector<int> perConference;
  for (const auto& [number, name] : confs) {
    scanConference(f, number, "A");
    perConference.push_back(f.s.CONFOUT);
  }
  finishPacket(f);
  EXPECT_EQ(perConference, (std::vector<int>{4, 1, 1, 1}));
  EXPECT_EQ(f.s.TOTALOUT, 7);
  EXPECT_EQ(numbers(readPacketMessages(f.file("door/TMP/MESSAGES.DAT"))),
            (std::vector<int>{21, 22, 23, 24, 31, 41, 71}));
}

TEST(Export, HeaderBlockAndStatusFromTheReadStamp) {
  PacketFixture f;
  // The stamp is binary, one byte each for month, day, year, hour, minute and second: 05-16-93
  // 21:04:00. The length is given because the last byte is NUL and would otherwise end the literal
  // early.
  const std::string stamp("\x05\x10\x5D\x15\x04\x00", 6);
  SampleMessage unreadPrivate = message(1, 1, "MARY ANN LEE");
  unreadPrivate.status = '*';
  unreadPrivate.from = "JOHN SMITH";
  unreadPrivate.password = "^READ^";
  SampleMessage readPrivate = unreadPrivate;
  readPrivate.number = 2;
  readPrivate.readStamp = stamp;
  SampleMessage readPublic = message(3);
  readPublic.from = "A NAME OF THIRTY-ONE CHARACTERS";
  readPublic.readStamp = stamp;
  SampleMessage unreadPublic = message(4);
  // Six NUL bytes count as unread just as six blanks do; this message takes the NUL form and the
  // first one the sample's own.
  unreadPublic.readStamp = std::string(6, '\0');
  SampleMessage otherStatus = message(5);
  otherStatus.status = '#';
  writeConference(f, "PCTECH", {unreadPrivate, readPrivate, readPublic, unreadPublic, otherStatus}, {caller(f)});
  startPacket(f);
  scanConference(f, 3, "A");
  finishPacket(f);

  std::vector<QwkMessage> ms = readPacketMessages(f.file("door/TMP/MESSAGES.DAT"));
  ASSERT_EQ(ms.size(), 5u);
  // The parts add up to 128 bytes. The plus sign is a private message not yet read, the 2 counts
  // the header and its one text block, and the conference number 3 stands low byte first near the
  // end.
  const std::string expected = std::string("+") + "1   " + "   " + "05-16-93" + "21:04" + padRight("MARY ANN LEE", 22) +
                               "   " + padRight("JOHN SMITH", 25) + padRight("Message 1", 25) + padRight("^READ^", 12) +
                               std::string(8, ' ') + "2   " + "  " + " " + std::string("\x03\x00", 2) + "   ";
  EXPECT_EQ(ms[0].header, expected);
  std::string status;
  for (const auto& m : ms) status += m.header[0];
  // In order: private unread, private read, public read, public unread, and a status that passes
  // through as it is. The mark comes from the stamp as it was before this scan, since READSTAMP is
  // taken before UPDATEMSGHEADER writes the new one.
  EXPECT_EQ(status, "+*- #");
  // The host keeps 31 characters of the sender's name, the packet header 25, so the tail is cut.
  EXPECT_EQ(ms[2].header.substr(46, 25), "A NAME OF THIRTY-ONE CHAR");
  // Text records travel unchanged.
  EXPECT_EQ(ms[0].text, messageRecords(unreadPrivate).substr(128));
}

TEST(Export, ReadStampsForTheCallerAndForAll) {
  PacketFixture f;  // the clock stands at 05-17-93 10:00:00
  writeConference(f, "PCTECH",
                  {message(1), message(2, 1, "MARSHALL"), message(3, 1, "JOHN SMITH"), message(4, 1, "MARY ANN LEE")},
                  {caller(f)});
  startPacket(f);
  // Stamping comes before the personal filter, so messages 1 and 2 are stamped although AY exports
  // message 3 alone. MARSHALL is stamped because ALL is looked for anywhere within the addressee.
  scanConference(f, 3, "AY");
  finishPacket(f);
  EXPECT_EQ(numbers(readPacketMessages(f.file("door/TMP/MESSAGES.DAT"))), std::vector<int>{3});
  const std::string stamped("\x05\x11\x5D\x0A\x00\x00", 6);
  EXPECT_EQ(hostHeader(f, "PCTECH", 1).substr(122), stamped);
  EXPECT_EQ(hostHeader(f, "PCTECH", 2).substr(122), stamped);
  EXPECT_EQ(hostHeader(f, "PCTECH", 3).substr(122), stamped);
  EXPECT_EQ(hostHeader(f, "PCTECH", 4).substr(122), std::string(6, ' '));
  // Nothing else of a header changes.
  EXPECT_EQ(hostHeader(f, "PCTECH", 1).substr(0, 122), messageRecords(message(1)).substr(0, 122));
}

TEST(Export, IndexRecordsPointAtHeaderBlocks) {
  PacketFixture f;
  writeConference(f, "MAIN", {message(1, 3), message(2), message(3, 1, "JOHN SMITH")}, {caller(f)});
  startPacket(f);
  scanConference(f, 1, "A");
  finishPacket(f);
  // In MBF the last of the four bytes is the exponent, with 0x81 for 1: 0x82 gives 2, 0x83 with
  // 0x40 before it gives 4 times 1.5, or 6, and 0x84 gives 8. The fifth byte is the conference
  // number.
  EXPECT_EQ(f.file("door/TMP/001.NDX"), std::string("\x00\x00\x00\x82\x01"
                                                    "\x00\x00\x40\x83\x01"
                                                    "\x00\x00\x00\x84\x01",
                                                    15));
  EXPECT_EQ(f.file("door/TMP/PERSONAL.NDX"), std::string("\x00\x00\x00\x84\x01", 5));
  // QWKBLOCK stands at the last block written: the third header is block 8 and its text block 9.
  EXPECT_EQ(f.s.QWKBLOCK, 9);
}

TEST(Export, AHeaderAloneGoesOutWithOneBlankBlock) {
  PacketFixture f;
  SampleMessage alone = message(1);
  alone.lines.clear();
  writeConference(f, "PCTECH", {alone, message(2)}, {caller(f)});
  startPacket(f);
  scanConference(f, 3, "A");
  finishPacket(f);
  std::string dat = f.file("door/TMP/MESSAGES.DAT");
  // The five blocks are the leading one, the first header, its blank text block, the second header
  // and its text. Without the blank block, the second header would be index block 3 instead of 4.
  ASSERT_EQ(dat.size(), 5 * 128u);
  EXPECT_EQ(dat.substr(128 + 116, 6), "2     ");
  EXPECT_EQ(dat.substr(256, 128), std::string(128, ' '));
  EXPECT_EQ(textInt(dat.substr(384 + 1, 4)), 2);
  EXPECT_EQ(f.file("door/TMP/003.NDX"), std::string("\x00\x00\x00\x82\x03\x00\x00\x00\x83\x03", 10));
}

// Conference 256 is the telling case: the message header carries both bytes, 0 and 1, but an index
// record has room for the low byte alone and so shows 0.
TEST(Export, ConferenceNumbersInNamesHeadersAndIndexes) {
  struct Case {
    int number;
    const char* ndx;
    std::string bytes124to128;
  };
  for (const Case& c : {Case{1, "001.NDX", std::string("\x01\x00   ", 5)},
                        Case{12, "012.NDX", std::string("\x0C\x00   ", 5)},
                        Case{256, "256.NDX", std::string("\x00\x01   ", 5)}}) {
    SCOPED_TRACE(c.number);
    PacketFixture f;
    std::string name = c.number == 1 ? "MAIN" : "CONF" + std::to_string(c.number);
    f.s.CONFNAMES[static_cast<size_t>(c.number)] = name;
    f.s.CONFNUM = std::max(f.s.CONFNUM, c.number);
    writeConference(f, name, {message(1)}, {caller(f)});
    startPacket(f);
    scanConference(f, c.number, "A");
    finishPacket(f);
    EXPECT_EQ(f.s.NDXFILE, f.s.WORKDIR + c.ndx);
    EXPECT_EQ(f.file(std::string("door/TMP/") + c.ndx),
              std::string("\x00\x00\x00\x82", 4) + static_cast<char>(c.number & 0xFF));
    EXPECT_EQ(f.file("door/TMP/MESSAGES.DAT").substr(128 + 123, 5), c.bytes124to128);
  }
}

// A base of a given shape, and where each message's header lies in it.
struct Base {
  std::vector<SampleMessage> messages;
  // Runs parallel to the messages, holding the host file record, counted from 1, of the header at
  // the same index.
  std::vector<int> headerRecord;
  int nodeRecords = 1;
};

// Both functions get the index from 0, not the message number. The first header follows the
// checkpoint and the node records: with 4 node records and messages of 1, 2 and 3 text records,
// the headers lie at 6, 8 and 11.
Base makeBase(int count, int nodeRecords, int (*blocksOf)(int), int (*numberOf)(int)) {
  Base b;
  b.nodeRecords = nodeRecords;
  int record = nodeRecords + 2;
  for (int i = 0; i < count; ++i) {
    b.messages.push_back(message(numberOf(i), blocksOf(i)));
    b.headerRecord.push_back(record);
    record += 1 + blocksOf(i);
  }
  return b;
}

TEST(FastSearch, FindsTheFirstMessageAboveTheTarget) {
  const std::vector<std::pair<const char*, Base>> bases = {
      {"2000 messages of 1 to 6 blocks, even numbers",
       makeBase(2000, 1, [](int i) { return 1 + (i * 7) % 6; }, [](int i) { return 10 + 2 * i; })},
      {"30 messages of 40 blocks", makeBase(30, 1, [](int) { return 40; }, [](int i) { return i + 1; })},
      {"3 messages, 4 node records", makeBase(3, 4, [](int i) { return i + 1; }, [](int i) { return 100 + i; })},
  };
  for (const auto& [what, base] : bases) {
    SCOPED_TRACE(what);
    PacketFixture f;
    writeConference(f, "PCTECH", base.messages, {caller(f)}, base.nodeRecords);
    f.s.CONFNAME = "PCTECH";
    GETHIGHMSGNUM(f.s);
    OPENMSGFILE(f.s);
    const int first = base.messages.front().number, last = base.messages.back().number;
    const int middle = base.messages[base.messages.size() / 2].number;
    for (int target : {first - 5, first, middle - 1, middle, middle + 1, last - 1, last, last + 100}) {
      SCOPED_TRACE(target);
      int expected = 0;
      for (size_t i = 0; i < base.messages.size() && !expected; ++i)
        if (base.messages[i].number > target) expected = base.headerRecord[i];
      f.s.msgRecordsRead = 0;
      const HeaderChain chain = messageChain(f.s);
      const size_t above = chain.firstAbove(target);
      EXPECT_EQ(above < chain.messages.size() ? chain.messages[above].record : 0, expected);
      // A walk from the first header would read every record up to the
      // answer; with the chain kept (from the first target on), finding it
      // reads a small part of that.
      const int linear = (expected ? expected : f.s.NEXTREC) - (base.nodeRecords + 2) + 1;
      if (linear > 2000) {
        EXPECT_LT(f.s.msgRecordsRead * 10, linear);
        EXPECT_LT(f.s.msgRecordsRead, 300);
      }
    }
    f.s.msgFile.close();
  }
}

// The first scan walks the chain once (each header read once, before the
// new messages are read); the door keeps the chain, so the next scan reads
// the new messages and hardly more.
TEST(FastSearch, ASinceLastReadScanSkipsTheOldHeaders) {
  PacketFixture f;
  Base base = makeBase(2000, 1, [](int i) { return 1 + (i * 5) % 6; }, [](int i) { return i + 1; });
  writeConference(f, "PCTECH", base.messages, {caller(f, 1980)});
  long newRecords = 0;
  for (size_t i = 1980; i < 2000; ++i) newRecords += 1 + (static_cast<long>(i) * 5) % 6 + 1;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    startPacket(f);
    f.s.msgRecordsRead = 0;
    scanConference(f, 3, "S");
    finishPacket(f);
    EXPECT_EQ(f.s.CONFOUT, 20);
    EXPECT_EQ(readPacketMessages(f.file("door/TMP/MESSAGES.DAT")).front().number(), 1981);
    // Beside the new messages: the headers (first round) or the two the
    // kept chain is checked by, and the first message's header.
    EXPECT_LE(f.s.msgRecordsRead, newRecords + (round == 1 ? 2000 : 2) + 1);
  }
}

// A text record without a line end: the first 128 characters of a longer
// line, here with `number` in columns 2-5 and `count` in columns 117-120 of
// the record, as if it were a header.
SampleMessage withLookalike(SampleMessage m, char status, const std::string& number, const std::string& count) {
  // The offsets are those where HeaderTest looks for a number and a record count. The line runs on
  // past 128 characters, so its line end falls into the next record and this one has none, which
  // is the first thing a header must satisfy.
  std::string block(128, 'x');
  block[0] = status;
  block.replace(1, 4, padRight(number, 4));
  block.replace(116, 4, padRight(count, 4));
  m.lines = {std::string(127, 'a'), block + " and the line goes on"};  // the first line fills a record
  return m;
}

// Messages 1-34, message 31 (say a caller's reply) holding `reply`'s text.
std::vector<SampleMessage> aroundAReply(const SampleMessage& reply) {
  std::vector<SampleMessage> ms = messages(1, 30);
  ms.push_back(reply);
  for (int n = 32; n <= 34; ++n) ms.push_back(message(n));
  return ms;
}

// One PCTECH scan for walk::scanBothWays.
walk::Scan pctechScan(Fixture& f, const std::string& scanType) {
  // The fixture is held by reference and must outlive the returned scan; the scan type is copied
  // because the parameter may be a temporary. Both runs start a new packet, so their work files
  // can be compared whole.
  return [&f, scanType](Session&, bool fast) {
    startPacket(f);
    scanConference(f, 3, scanType, fast);
    finishPacket(f);
  };
}

// The record in message 31 lacks a line end and shows 9999, above any target here, but its count
// is no number, so it cannot pass for a header. Scan type 3 aims at 34 - 3 = 31, the same place as
// the pointer.
TEST(FastSearch, ALongLineIsNoHeader) {
  PacketFixture f;
  writeConference(f, "PCTECH", aroundAReply(withLookalike(message(31), ' ', "9999", "long")), {caller(f, 31)});
  // The file is kept as it was before a scan, since a scan writes read stamps into it and the
  // second way must start from the same bytes.
  const std::string base = f.file(msgFileOf("PCTECH"));
  for (const std::string type : {"S", "3"}) {
    SCOPED_TRACE(type);
    auto [searched, walked] = walk::scanBothWays(f, msgFileOf("PCTECH"), base, pctechScan(f, type));
    EXPECT_EQ(numbers(readPacketMessages(searched.workFiles["MESSAGES.DAT"])), (std::vector<int>{32, 33, 34}));
    EXPECT_TRUE(searched.sameAs(walked));
  }
}

// The host copies any status byte it is given (0xE3 aside, which a header
// never holds), so the search may not judge a header by it: neither the one
// the scan has just read nor one it lands on between its probes.
TEST(FastSearch, AHeaderIsOneWhateverItsStatus) {
  {
    // The header under test is the one the scan has just read, where the search begins; it is
    // accepted by its position, whatever its fields hold.
    PacketFixture f;
    SampleMessage first = message(1);
    first.status = 'R';
    writeConference(f, "PCTECH", {first, message(2)}, {caller(f, 0)});
    startPacket(f);
    scanConference(f, 3, "S");
    finishPacket(f);
    EXPECT_EQ(numbers(readPacketMessages(f.file("door/TMP/MESSAGES.DAT"))), (std::vector<int>{1, 2}));
  }
  struct Scan {
    std::string type;
    int16_t pointer;
    std::vector<int> exported;
  };
  auto range = [](int first, int last) {
    std::vector<int> v;
    for (int n = first; n <= last; ++n) v.push_back(n);
    return v;
  };
  // The messages are addressed to the caller, which makes them personal, so MS exports as much as
  // S does and a private status hides nothing. Scan type 5 starts above 40 - 5 = 35.
  const std::vector<Scan> scans = {{"S", 0, range(1, 40)}, {"S", 17, range(18, 40)}, {"MS", 0, range(1, 40)},
                                   {"5", 0, range(36, 40)}};
  PacketFixture f;
  // The byte that marks a killed message is among those tried: as a status it means nothing,
  // because killing is read from another field of the header.
  for (int b = 0; b < 256; ++b) {
    if (b == 0xE3) continue;
    SCOPED_TRACE("status byte " + std::to_string(b));
    // Messages of one to three text records to the caller, every other one
    // with the status under test, the first one among them.
    std::vector<SampleMessage> ms;
    for (int n = 1; n <= 40; ++n) {
      ms.push_back(message(n, 1 + n % 3, "JOHN SMITH"));
      if (n % 2) ms.back().status = static_cast<char>(b);
    }
    writeConference(f, "PCTECH", ms, {caller(f)});
    const std::string base = f.file(msgFileOf("PCTECH"));
    for (const Scan& scan : scans) {
      SCOPED_TRACE(scan.type + " from " + std::to_string(scan.pointer));
      // The user file is written anew before each pair of scans, so the pointer is the one the
      // case names.
      writeUserFile(f.path(userFileOf("PCTECH")), {caller(f, scan.pointer)}, 64);
      auto [searched, walked] = walk::scanBothWays(f, msgFileOf("PCTECH"), base, pctechScan(f, scan.type));
      EXPECT_EQ(numbers(readPacketMessages(searched.workFiles["MESSAGES.DAT"])), scan.exported);
      EXPECT_TRUE(searched.sameAs(walked));
    }
  }
}

// For every shape of base, the scan with the search leaves exactly what the
// walk leaves, whatever the pointer and the scan type.
TEST(FastSearch, ExportsWhatAWalkExports) {
  auto bigBase = [](SampleMessage (*change)(int)) {
    std::vector<SampleMessage> ms;
    for (int n = 1; n <= 2000; ++n) ms.push_back(change(n));
    return ms;
  };
  // A host message file with one peculiarity that could mislead the search. What it should export
  // is not listed, because the walk supplies the answer.
  struct Shape {
    const char* what;
    std::vector<SampleMessage> messages;
    int nodeRecords = 1;
    bool blankNextRecord = false;  // the checkpoint's next-record field blanked
    long mostRead = 0;             // records a scan from one below the top may read (0: any number)
    std::string trailing = "";     // records after the last message, past the next-record field
  };
  const std::vector<Shape> shapes = {
      {"a long line holding 9999", aroundAReply(withLookalike(message(31), ' ', "9999", "long"))},
      {"a text record made up as a whole header", aroundAReply(withLookalike(message(31, 2), ' ', "9999", "1"))},
      {"a made-up header whose count reaches the next message",
       aroundAReply(withLookalike(message(31), '*', "32", "3"))},
      {"long lines all through a large base",
       bigBase([](int n) {
         SampleMessage m = message(n, 1 + n % 4);
         // These records claim three times the real number, so message 7 shows 21. With a count of
         // 1 they fail on the record that follows, which holds a line end; with x1 they fail on
         // the count itself.
         if (n % 7 == 0) m = withLookalike(m, n % 2 ? ' ' : '*', std::to_string(n * 3), n % 3 ? "1" : "x1");
         return m;
       }),
       1, false, 300},
      {"the first thousand killed, 3 node records",
       bigBase([](int n) {
         SampleMessage m = message(n, 1 + n % 3);
         m.killed = n <= 1000;
         // Here the false number is too low: message 1050 shows 525. The search starts from
         // message 1001, the first not killed, and takes no lower number for a header.
         if (n % 50 == 0) m = withLookalike(m, ' ', std::to_string(n / 2), "1");
         return m;
       }),
       3, false, 1000 + 300},  // the scan reads the killed headers before it searches
      {"headers alone and a blank next-record field",
       {message(1), with(message(2), [](SampleMessage& m) { m.lines.clear(); }), message(3, 4), message(4)},
       1,
       true},
      {"a text record after the last message, past the next-record field",
       messages(1, 40), 1, false, 0, padRight("text an interrupted write left\xE3", 128)},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    PacketFixture f;
    writeConference(f, "PCTECH", shape.messages, {caller(f)}, shape.nodeRecords);
    std::string base = f.file(msgFileOf("PCTECH"));
    // The field lies in the checkpoint, the file's first record. The search is bounded by the
    // record count instead, so blanking it must not hide a message.
    if (shape.blankNextRecord) base.replace(74, 7, 7, ' ');
    base += shape.trailing;
    const int top = shape.messages.back().number;
    // The values 30 to 32 lie on either side of the reply with the misleading text, and half the
    // top and one more on either side of the last killed message, 1000 of 2000. A pointer above a
    // small base's top must export nothing.
    for (int pointer : {0, 1, 30, 31, 32, top / 2, top / 2 + 1, top - 1, top}) {
      writeUserFile(f.path(userFileOf("PCTECH")), {caller(f, static_cast<int16_t>(pointer))}, 64);
      for (const std::string type : {"S", "MS", "3", "40"}) {
        if (pointer != 0 && type != "S" && type != "MS") continue;  // a last-n scan ignores the pointer
        SCOPED_TRACE(type + " from " + std::to_string(pointer));
        auto [searched, walked] = walk::scanBothWays(f, msgFileOf("PCTECH"), base, pctechScan(f, type));
        EXPECT_TRUE(searched.sameAs(walked)) << searched.exported << " exported, the walk " << walked.exported;
        // One new message at the very end is where a walk reads the whole file, so a search that
        // had fallen back to walking would show here.
        if (shape.mostRead && type == "S" && pointer == top - 1) {
          EXPECT_LT(searched.recordsRead, shape.mostRead);
        }
      }
    }
  }
}

// A text record that reads like a header: no line end, a number at or below
// the one a scan looks for, and a record count that leads exactly to the
// next real header. A caller's reply may hold hundreds; a host message
// with a line longer than a record may hold one by chance.
std::string bait(int number, int recordsToNextHeader) {
  std::string block(128, 'x');
  block[0] = ' ';
  block.replace(1, 4, padRight(std::to_string(number), 4));
  block.replace(116, 4, padRight(std::to_string(recordsToNextHeader), 4));
  return block;
}

// Replaces text records of the file in place: message `index`'s text
// records from its `from`-th on become bait leading to the next header.
void baitText(std::string& file, const Base& base, size_t index, int from, int (*numberOf)(int)) {
  const int header = base.headerRecord[index];
  const int next = base.headerRecord[index + 1];
  for (int r = header + 1 + from; r < next; ++r)
    file.replace(static_cast<size_t>(r - 1) * 128, 128, bait(numberOf(r), next - r));
}

// No scan takes a text record for a header, whatever the texts hold:
// every message above the pointer comes, for every scan type.
TEST(FastSearch, TextMadeToLookLikeHeadersHidesNoMail) {
  auto toCaller = [](int i) { return i + 1; };
  struct Shape {
    const char* what;
    Base base;
    std::vector<size_t> baited;  // messages whose text is made bait
    int baitFrom;                // from which text record of theirs
  };
  // MAIN of 600 messages, a reply of 400 bait blocks entered as 601, and
  // 50 messages the host added after it.
  Base reply = makeBase(651, 1, [](int i) { return i == 600 ? 400 : 1; }, toCaller);
  reply.messages.pop_back();
  // 2,000 messages, one text record in every fiftieth of them bait.
  Base chance = makeBase(2001, 1, [](int i) { return 1 + i % 3; }, toCaller);
  chance.messages.pop_back();
  std::vector<size_t> everyFiftieth;
  for (size_t i = 49; i + 1 < 2000; i += 50) everyFiftieth.push_back(i);
  const std::vector<Shape> shapes = {
      {"a reply of bait", reply, {600}, 0},
      {"a bait block in one message of fifty", chance, everyFiftieth, -1},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    PacketFixture f;
    f.s.MAXPERCONF = f.s.MAXTOTAL = 100000;
    for (auto& m : const_cast<std::vector<SampleMessage>&>(shape.base.messages)) m.to = f.s.USERNAME;
    writeConference(f, "PCTECH", shape.base.messages, {caller(f)});
    std::string file = f.file(msgFileOf("PCTECH"));
    for (size_t i : shape.baited) {
      const int texts = shape.base.headerRecord[i + 1] - shape.base.headerRecord[i] - 1;
      baitText(file, shape.base, i, shape.baitFrom < 0 ? texts - 1 : shape.baitFrom, [](int r) { return 1 + r % 500; });
    }
    const int top = shape.base.messages.back().number;
    auto above = [&](int pointer) {
      std::vector<int> v;
      for (const auto& m : shape.base.messages)
        if (m.number > pointer) v.push_back(m.number);
      return v;
    };
    for (int pointer : {0, 1, top / 2, top - 71, top - 70, top - 52, top - 50, top - 49, top - 20, top - 1}) {
      writeUserFile(f.path(userFileOf("PCTECH")), {caller(f, static_cast<int16_t>(pointer))}, 64);
      for (const std::string type : {"S", "MS"}) {
        SCOPED_TRACE(type + " from " + std::to_string(pointer));
        auto [searched, walked] = walk::scanBothWays(f, msgFileOf("PCTECH"), file, pctechScan(f, type));
        EXPECT_EQ(numbers(readPacketMessages(searched.workFiles["MESSAGES.DAT"])), above(pointer));
        EXPECT_TRUE(searched.sameAs(walked));
      }
    }
    for (const std::string type : {"A", "AY"}) {
      SCOPED_TRACE(type);
      auto [searched, walked] = walk::scanBothWays(f, msgFileOf("PCTECH"), file, pctechScan(f, type));
      EXPECT_EQ(numbers(readPacketMessages(searched.workFiles["MESSAGES.DAT"])), above(0));
    }
    for (int last : {1, 20, 50, 71, 999}) {
      SCOPED_TRACE("last " + std::to_string(last));
      auto [searched, walked] =
          walk::scanBothWays(f, msgFileOf("PCTECH"), file, pctechScan(f, std::to_string(last)));
      EXPECT_EQ(numbers(readPacketMessages(searched.workFiles["MESSAGES.DAT"])), above(std::max(0, top - last)));
    }
  }
}

// A conference past 9,999 messages: headers keep four digits, the scan
// knows the numbers whole and the packet carries them whole.
TEST(FastSearch, AConferencePast9999Messages) {
  PacketFixture f;
  f.s.MAXPERCONF = f.s.MAXTOTAL = 100000;
  Base base = makeBase(10100, 1, [](int) { return 1; }, [](int i) { return i + 1; });
  writeConference(f, "PCTECH", base.messages, {caller(f)});
  auto range = [](int first, int last) {
    std::vector<int> v;
    for (int n = first; n <= last; ++n) v.push_back(n);
    return v;
  };
  struct Scan {
    std::string type;
    int pointer;
    std::vector<int> exported;
  };
  const std::vector<Scan> scans = {{"S", 9990, range(9991, 10100)}, {"S", 5000, range(5001, 10100)},
                                   {"S", 10005, range(10006, 10100)}, {"S", 10100, {}},
                                   {"150", 0, range(9951, 10100)},    {"5", 0, range(10096, 10100)}};
  for (const Scan& scan : scans) {
    SCOPED_TRACE(scan.type + " from " + std::to_string(scan.pointer));
    writeUserFile(f.path(userFileOf("PCTECH")), {caller(f, static_cast<int16_t>(scan.pointer))}, 64);
    startPacket(f);
    scanConference(f, 3, scan.type);
    finishPacket(f);
    const std::vector<QwkMessage> out = readPacketMessages(f.file("door/TMP/MESSAGES.DAT"));
    EXPECT_EQ(numbers(out), scan.exported);
    if (!out.empty()) {
      EXPECT_EQ(out.back().header.substr(1, 7), "10100  ");
    }
  }
  // Below 10,000 the number field is the host's, as it stands.
  writeUserFile(f.path(userFileOf("PCTECH")), {caller(f, 9998)}, 64);
  startPacket(f);
  scanConference(f, 3, "S");
  finishPacket(f);
  EXPECT_EQ(readPacketMessages(f.file("door/TMP/MESSAGES.DAT")).front().header.substr(1, 7), "9999   ");
}

}  // namespace
}  // namespace volmar
