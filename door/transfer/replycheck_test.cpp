/*
 * Runs three steps that handle an uploaded reply packet, each on a fresh fixture: unpacking it,
 * finding the reply file among the unpacked names, and checking the node ID at that file's start.
 * Each test puts files straight into the work directory, so no step relies on another having run.
 * Results are read from the session's flags, the exact screen text, what the log gained and the
 * files left behind.
 */
#include <gtest/gtest.h>

#include "door/core/ops.h"
#include "door/core/paths.h"
#include "testing/transfer.h"

namespace volmar {
namespace {

// Compared as a whole, so the wording, the blank line and the pause prompt are all part of what
// the test fixes.
const std::string kNotFoundScreen =
    "Sorry, bad packet uploaded...\r\nVOLTEST.MSG not found in packet...\r\n\r\n"
    "<press return to continue>\r\n";

TEST(FindTheInFile, ListingLineNeedsTheIdAndTheMsgExtension) {
  struct Case {
    std::vector<std::string> files;
    int found;
  };
  const Case cases[] = {
      {{"VOLTEST.MSG"}, 1},
      {{"voltest.msg"}, 1},            // the listing shows names upper-cased
      {{"XVOLTEST.MSG"}, 1},           // containment, not equality
      {{"VOLTEST.TXT", "OTHER.MSG"}, 0},  // each test on its own line is not enough
      {{}, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    onDriveC(f);
    plainScreen(f);
    std::string work = hostFolder(f.s, f.s.WORKDIR);
    for (const auto& name : c.files) writeFile(work + "/" + name, "x");
    // An .INF file from before the call must be gone afterwards too, whether or not the reply file
    // is found.
    writeFile(work + "/OLD.INF", "left over");
    // Answers the pause that ends the not-found message; it has to be queued before the call,
    // which shows the prompt itself.
    f.type("\r");
    std::string logBefore = f.log();

    FINDTHEINFILE(f.s);

    // The last case has no files, so files[0] may be read only after the empty check.
    std::string which = c.files.empty() ? "(none)" : c.files[0];
    EXPECT_EQ(f.s.PACKETFOUND, c.found) << which;
    EXPECT_TRUE(dosGlob(f.s, f.s.WORKDIR + "*.inf").empty()) << which;
    if (c.found) {
      EXPECT_EQ(f.screen(), "") << which;
      EXPECT_EQ(f.log(), logBefore) << which;
    } else {
      EXPECT_EQ(f.screen(), kNotFoundScreen) << which;
      EXPECT_EQ(f.log(), logBefore + "---VOLTEST.MSG not found in packet\r\n") << which;
    }
  }
}

TEST(CheckForNodeId, FirstBlockMustBeginWithTheId) {
  struct Case {
    const char* name;
    bool present;
    std::string content;
    int wrong;
  };
  std::string block = replyFile({});
  // Eight characters padded to a full 128-byte block: the ID counts as a prefix, and the X right
  // behind it does not spoil the match.
  std::string longer = "VOLTESTX";
  longer.resize(128, ' ');
  const Case cases[] = {
      {"this BBS", true, block + replyBlocks(Reply{}), 0},
      {"ID with more behind it", true, longer, 0},
      {"another BBS", true, replyFile({}, "OTHERBBS"), 1},
      {"ID in another case", true, replyFile({}, "voltest"), 1},
      {"shorter than a block", true, block.substr(0, 100), 1},
      {"no reply file", false, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    onDriveC(f);
    plainScreen(f);
    if (c.present) writeFile(hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.MSG", c.content);
    f.type("\r");
    std::string logBefore = f.log();

    CHECKFORNODEID(f.s);

    EXPECT_EQ(f.s.WRONGPACKET, c.wrong);
    // Holds in every case, the missing file and the 100-byte one included: the check leaves no
    // reply file open behind it.
    EXPECT_FALSE(f.s.replyFile.isOpen());
    if (c.wrong) {
      EXPECT_EQ(f.screen(), "Error: .REP packet does not contain\r\n       a node ID for this bbs!!\r\n\r\n"
                            "<press return to continue>\r\n");
      EXPECT_EQ(f.log(), logBefore + "---WRONG .REP packet found\r\n");
    } else {
      EXPECT_EQ(f.screen(), "");
    }
  }
}

TEST(UnzipTheInFile, UnpacksIntoTheWorkDirectoryAndRemovesEveryZip) {
  Fixture f;
  onDriveC(f);
  plainScreen(f);
  RecordingShell& shell = recordShell(f);
  std::string work = hostFolder(f.s, f.s.WORKDIR);
  std::string msg = replyFile({Reply{}});
  writeZip(work + "/VOLTEST.REP", {{"VOLTEST.MSG", msg}, {"DOOR.ID", "reader"}});
  // A zip unrelated to the packet, which shows that the last command clears *.zip and not just the
  // copy made for unpacking.
  writeFile(work + "/STRAY.ZIP", "old");

  UNZIPTHEINFILE(f.s);

  const std::string& W = f.s.WORKDIR;
  // The order matters: the packet is copied to a .zip name, unpacked from there, and only then are
  // the zips deleted. The .REP itself is never deleted, so it is still there below.
  EXPECT_EQ(shell.lines, (std::vector<std::string>{
                             "if exist " + W + "VOLTEST.rep copy " + W + "VOLTEST.rep " + W + "VOLTEST.zip > nul",
                             "if exist " + W + "VOLTEST.zip pkunzip " + W + "VOLTEST.zip " + W + " > nul",
                             "if exist " + W + "*.zip del " + W + "*.zip > nul",
                         }));
  EXPECT_EQ(f.screen(), "\r\nUn-ZIP-ing your uploaded mail...\r\n\r\n");
  EXPECT_TRUE(readFile(work + "/VOLTEST.MSG") == msg);
  EXPECT_TRUE(fileExists(work + "/VOLTEST.REP"));
  EXPECT_TRUE(dosGlob(f.s, W + "*.zip").empty());
}

TEST(UnzipTheInFile, ARefusedPacketExtractsNothingAndTheLogSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;
    long maxMembers;
    int64_t maxBytes;
  };
  std::string msg = replyFile({Reply{}});
  // Each case breaks one limit and stays within the others: three members against 2, or over 5000
  // bytes against 4096, while 1 << 20 leaves ample room.
  const Case cases[] = {
      {"a member with a path", {{"VOLTEST.MSG", msg}, {"../ESCAPED.MSG", msg}}, 1000, 1 << 20},
      {"more members than allowed", {{"VOLTEST.MSG", msg}, {"A.TXT", "a"}, {"B.TXT", "b"}}, 2, 1 << 20},
      {"more bytes than allowed", {{"VOLTEST.MSG", msg + std::string(5000, ' ')}}, 1000, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    onDriveC(f);
    plainScreen(f);
    f.s.settings.unzipMaxMembers = c.maxMembers;
    f.s.settings.unzipMaxBytes = c.maxBytes;
    std::string work = hostFolder(f.s, f.s.WORKDIR);
    writeZip(work + "/VOLTEST.REP", c.members);
    std::string logBefore = f.log();

    UNZIPTHEINFILE(f.s);

    // VOLTEST.MSG comes first in every packet, so its absence shows that a bad later member also
    // keeps the good earlier one out.
    EXPECT_FALSE(fileExists(work + "/VOLTEST.MSG"));
    EXPECT_FALSE(fileExists(f.path("door/ESCAPED.MSG")));
    std::string added = f.log().substr(logBefore.size());
    // Searching backwards from position 0 can match only at the start, so the refusal must be the
    // first thing the call logs.
    EXPECT_EQ(added.rfind("---VOLTEST.REP refused: ", 0), 0u) << added;
    // Longer than the same line with an empty reason, so some reason must follow the colon,
    // whatever its wording.
    EXPECT_GT(added.size(), std::string("---VOLTEST.REP refused: \r\n").size());
  }
}

}  // namespace
}  // namespace volmar
