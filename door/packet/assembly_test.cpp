// The packet archive: what goes in, and when none is made.
#include <gtest/gtest.h>

#include <cstdio>

#include "testing/packet.h"
#include "door/platform/dospath.h"

namespace volmar {
namespace {

using namespace volmar::testing;

// Runs the system's unzip on the archive, so a second program besides zipNames reads it. Its error
// output is merged into the text, so a failed listing shows its reason in the test output; the
// result is empty when the pipe can't be opened.
std::string unzipList(const std::string& archive) {
  std::string out;
  if (FILE* p = ::popen(("unzip -l '" + archive + "' 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The work directory as a download leaves it for the assembly: the scan of
// conference 3.
void scanned(Fixture& f, const std::vector<SampleMessage>& msgs) {
  // The same order as DOWNLOAD: the packet files are opened, the conference is scanned into them,
  // then they are finished.
  writeConference(f, "PCTECH", msgs, {caller(f)});
  startPacket(f);
  scanConference(f, 3, "A");
  finishPacket(f);
  // ZIPTHEFILES packs mail only when SELCOUNT is above 0 and MAILFOUND is 1; DOWNLOAD's callers
  // have these set before it runs, a test must set them itself.
  f.s.SELCOUNT = 1;
  f.s.MAILFOUND = f.s.NDXWRITTEN;
}

TEST(Assembly, MailWithAndWithoutPersonalMessages) {
  for (bool personal : {false, true}) {
    SCOPED_TRACE(personal);
    PacketFixture f;
    // Only the second message's addressee changes: the caller's name makes it personal mail, and
    // without any ZIPTHEFILES deletes PERSONAL.NDX before archiving.
    scanned(f, {message(1), message(2, 1, personal ? "JOHN SMITH" : "ALL")});
    ZIPTHEFILES(f.s);
    EXPECT_EQ(f.s.PACKETMADE, 1);
    // 003.NDX is the index of conference 3. EPILOG and WELCOME are added from the door's home
    // directory, the rest comes from the work directory.
    std::set<std::string> expected{"003.NDX",      "CONTROL.DAT",  "DOOR.ID", "EPILOG",
                                   "MESSAGES.DAT", "TOREADER.EXT", "WELCOME"};
    if (personal) expected.insert("PERSONAL.NDX");
    bool deflated = false;
    EXPECT_EQ(zipNames(f.path("door/TMP/VOLTEST.QWK"), &deflated), expected);
    EXPECT_TRUE(deflated);
    EXPECT_TRUE(fileExists(f.path("door/TMP/VOLTEST.ZIP")));
    std::string listing = unzipList(f.path("door/TMP/VOLTEST.QWK"));
    // The leading blank and the line end make the whole name match, not a part of a longer one.
    for (const auto& name : expected) EXPECT_NE(listing.find(" " + name + "\n"), std::string::npos) << listing;
    EXPECT_NE(f.screen().find("ZIP-ing up the file(s)..."), std::string::npos);
  }
}

TEST(Assembly, ExtrasAloneMakeAPacket) {
  PacketFixture f;
  startPacket(f);
  finishPacket(f);
  // DOWNLOAD gets this answer from the caller; without "Y" ZIPTHEFILES returns before archiving,
  // even when a news file was made.
  f.s.EXTRASANSWER = "Y";
  f.s.NEWSPREF = "Y";  // the sample news has a section of today, 05-17-93
  ZIPTHEFILES(f.s);
  EXPECT_EQ(f.s.PACKETMADE, 1);
  EXPECT_EQ(zipNames(f.path("door/TMP/VOLTEST.QWK")),
            (std::set<std::string>{"CONTROL.DAT", "DOOR.ID", "EPILOG", "MESSAGES.DAT", "NEWS", "TOREADER.EXT",
                                   "WELCOME"}));
  // With no conference scanned, the file holds just one 128-byte record of blanks.
  EXPECT_EQ(f.file("door/TMP/MESSAGES.DAT"), std::string(128, ' '));
}

TEST(Assembly, NothingToSend) {
  PacketFixture f;
  startPacket(f);
  finishPacket(f);
  f.s.EXTRASANSWER = "Y";
  f.s.NEWSPREF = f.s.FILESPREF = f.s.BULLETINPREF = "Y";
  f.s.SCANDATE = "05-18-93";  // after every sample extra
  ZIPTHEFILES(f.s);
  EXPECT_EQ(f.s.PACKETMADE, 0);
  // CONTROL.DAT is written before ZIPTHEFILES decides whether there is anything to pack, so it
  // exists even without a packet.
  EXPECT_TRUE(fileExists(f.path("door/TMP/CONTROL.DAT")));
  EXPECT_FALSE(fileExists(f.path("door/TMP/PERSONAL.NDX")));
  EXPECT_FALSE(fileExists(f.path("door/TMP/VOLTEST.ZIP")));
  EXPECT_FALSE(fileExists(f.path("door/TMP/VOLTEST.QWK")));
  EXPECT_EQ(f.screen().find("ZIP-ing"), std::string::npos);
}

TEST(Assembly, AStaleReplyPacketAndAMissingScreen) {
  PacketFixture f;
  scanned(f, {message(1)});
  writeFile(f.path("door/TMP/VOLTEST.REP"), "an old reply packet");
  std::remove(f.path("door/welcome").c_str());
  ZIPTHEFILES(f.s);
  // PACKETMADE is set before the archiver runs and stays 1 when it fails; the names read from the
  // .QWK below prove that the archive was made.
  EXPECT_EQ(f.s.PACKETMADE, 1);
  EXPECT_FALSE(fileExists(f.path("door/TMP/VOLTEST.REP")));
  EXPECT_EQ(zipNames(f.path("door/TMP/VOLTEST.QWK")),
            (std::set<std::string>{"003.NDX", "CONTROL.DAT", "DOOR.ID", "EPILOG", "MESSAGES.DAT", "TOREADER.EXT"}));
}

TEST(Assembly, ALostCarrierEndsTheSessionFirst) {
  PacketFixture f({}, /*remote=*/true);
  scanned(f, {message(1)});
  f.serial->carrier = false;
  EXPECT_TRUE(f.runUntilExit([](Session& s) { ZIPTHEFILES(s); }));
  // The carrier is checked before any file is written, so not even CONTROL.DAT appears.
  EXPECT_FALSE(fileExists(f.path("door/TMP/CONTROL.DAT")));
  EXPECT_FALSE(fileExists(f.path("door/TMP/VOLTEST.QWK")));
}

}  // namespace
}  // namespace volmar
