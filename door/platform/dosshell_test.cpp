#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <set>
#include <sstream>

#include "common/text.h"
#include "testing/platform.h"
#include "testing/plantedfifo.h"

namespace volmar {
namespace {

using Names = std::vector<std::string>;

// The work folder as the door spells it: drive letter, backslashes.
const std::string W = "C:\\DOOR\\TMP\\";

struct ShellTest : ::testing::Test {
  void SetUp() override { makeDirs(t.path("door/TMP")); }
  TempSession t;
};

TEST_F(ShellTest, CleanUpLinesLeaveNoMatchWhateverTheBlanks) {
  for (const char* n : {"001.NDX", "personal.ndx", "VOLRDSZ.BAT", "VOLTEST.ZIP", "MESSAGES.DAT", "VOLTEST.MSG",
                        "news", "BLT-0.1", "blt-0.12", "DOOR.ID", "TOREADER.EXT", "todoor.ext", "keep.txt",
                        "newsx", "blt-01.2"})
    t.put(std::string("door/TMP/") + n, "x");
  // The clean-up lines exactly as the door writes them.
  for (const std::string& line : {"if exist " + W + "*.ndx   del " + W + "*.ndx  ",
                                  "if exist " + W + "*.bat   del " + W + "*.bat  ",
                                  "if exist " + W + "*.zip   del " + W + "*.zip  ",
                                  "if exist " + W + "*.dat   del " + W + "*.dat  ",
                                  "if exist " + W + "*.msg   del " + W + "*.msg  ",
                                  "if exist " + W + "news    del " + W + "news   ",
                                  "if exist " + W + "blt-0.* del " + W + "blt-0.*",
                                  "if exist " + W + "door.id del " + W + "door.id",
                                  "if exist " + W + "*.ext   del " + W + "*.ext  ",
                                  "if exist " + W + "*.qwk del " + W + "*.qwk"})
    EXPECT_EQ(t.shell(line), 0) << line;
  EXPECT_EQ(t.list("door/TMP"), (Names{"blt-01.2", "keep.txt", "newsx"}));
  EXPECT_EQ(t.console->output, "");
}

// The host gives the door folder as a path of this machine, upper-cased by
// the command line: its leading slash is no DOS switch.
TEST_F(ShellTest, AFolderGivenAsAPathOfThisMachineIsNoSwitch) {
  for (const char* n : {"001.NDX", "VOLTEST.ZIP", "keep.txt"}) t.put(std::string("door/TMP/") + n, "PK");
  const std::string L = upperAscii(t.path("door/TMP/"));
  EXPECT_EQ(t.shell("if exist " + L + "*.ndx   del " + L + "*.ndx  "), 0);
  EXPECT_EQ(t.shell("copy " + L + "VOLTEST.zip " + L + "VOLTEST.qwk > nul"), 0);
  EXPECT_EQ(t.shell("dir " + L + "*.* > " + L + "volmar.inf"), 0);
  EXPECT_EQ(t.list("door/TMP"), (Names{"VOLMAR.INF", "VOLTEST.QWK", "VOLTEST.ZIP", "keep.txt"}));
  EXPECT_NE(t.get("door/TMP/VOLMAR.INF").find("VOLTEST  QWK"), std::string::npos);
  EXPECT_EQ(t.shell("del /Y " + L + "*.zip"), 0);  // a real switch is still passed over
  EXPECT_FALSE(t.has("door/TMP/VOLTEST.ZIP"));
}

TEST_F(ShellTest, FileForms) {
  struct Case {
    std::string line;
    Names after;                   // the work folder afterwards
    std::string file, content;     // one file's bytes afterwards ("" = none checked)
    int errorlevel;
  };
  const Case cases[] = {
      {"copy " + W + "VOLTEST.zip " + W + "VOLTEST.qwk > nul", {"VOLTEST.QWK", "VOLTEST.ZIP"}, "VOLTEST.QWK", "PK", 0},
      {"if exist " + W + "VOLTEST.rep copy " + W + "VOLTEST.rep " + W + "VOLTEST.zip > nul", {"VOLTEST.ZIP"}, "", "", 0},
      // The redirection's target comes into being even though the condition
      // was false.
      {"if exist " + W + "none.rep del " + W + "none.rep > " + W + "out.txt", {"OUT.TXT", "VOLTEST.ZIP"}, "OUT.TXT", "", 0},
      {"echo exit code = 1 > " + W + "VOLRDSZ.INF", {"VOLRDSZ.INF", "VOLTEST.ZIP"}, "VOLRDSZ.INF", "exit code = 1\r\n", 0},
      {"if errorlevel 1 echo exit code = 1 > " + W + "r.inf", {"R.INF", "VOLTEST.ZIP"}, "R.INF", "", 0},
      {"copy " + W + "*.zip " + W + "COPY.ZIP > " + W + "c.txt", {"C.TXT", "COPY.ZIP", "VOLTEST.ZIP"}, "C.TXT",
       "        1 file(s) copied\r\n", 0},
      {"del " + W + "*.none", {"VOLTEST.ZIP"}, "", "", 0},
      {"if not exist " + W + "*.rep echo none > " + W + "n.txt", {"N.TXT", "VOLTEST.ZIP"}, "N.TXT", "none\r\n", 0},
      // Nothing is handed to a system shell: these are texts, not commands.
      {"echo $(touch " + W + "pwned); rm -rf x > " + W + "e.txt", {"E.TXT", "VOLTEST.ZIP"}, "E.TXT",
       "$(touch " + W + "pwned); rm -rf x\r\n", 0},
      {"touch " + W + "pwned", {"VOLTEST.ZIP"}, "", "", 1},
      {"copy " + W + "VOLTEST.zip D:\\X.ZIP > nul", {"VOLTEST.ZIP"}, "", "", 0},
  };
  for (const Case& c : cases) {
    for (const std::string& n : t.list("door/TMP")) ::unlink(t.path("door/TMP/" + n).c_str());
    t.put("door/TMP/VOLTEST.ZIP", "PK");
    EXPECT_EQ(t.shell(c.line), c.errorlevel) << c.line;
    EXPECT_EQ(t.list("door/TMP"), c.after) << c.line;
    if (!c.file.empty()) {
      EXPECT_EQ(t.get("door/TMP/" + c.file), c.content) << c.line;
    }
  }
  EXPECT_EQ(t.console->output, "");
}

TEST_F(ShellTest, CopyKeepsTheNameOfAnExistingFileAndNeverCopiesOntoItself) {
  t.put("door/TMP/a.rep", "reply");
  t.put("door/TMP/a.zip", "old");
  t.shell("copy " + W + "A.REP " + W + "A.ZIP > nul");
  EXPECT_EQ(t.list("door/TMP"), (Names{"a.rep", "a.zip"}));
  EXPECT_EQ(t.get("door/TMP/a.zip"), "reply");
  t.shell("copy " + W + "A.REP " + W + "a.rep > nul");
  EXPECT_EQ(t.get("door/TMP/a.rep"), "reply");
}

// A batch file's lines run in order and the errorlevel of one program is
// what the next line tests: an empty result file after success, the line
// after a failure.
// Another account sharing the node folders may put a link where the door
// writes: the forms' output lands in a file they make (a symbolic or hard
// link in the target's place is replaced, an append refused), never in the
// file the link names.
TEST_F(ShellTest, OutputNeverGoesThroughALinkInTheTargetsPlace) {
  struct Case {
    const char* planted;
    std::string line;
    bool hard;          // a hard link, else a symbolic one
    bool written;       // the target is the form's own file afterwards
  } cases[] = {
      {"VOLMAR.INF", "dir " + W + "*.* > " + W + "volmar.inf", false, true},
      {"VOLMAR.INF", "dir " + W + "*.* > " + W + "volmar.inf", true, true},
      {"VOLTEST.ZIP", "if exist " + W + "VOLTEST.REP copy " + W + "VOLTEST.REP " + W + "VOLTEST.ZIP > nul", false, true},
      {"VOLTEST.ZIP", "copy " + W + "VOLTEST.REP " + W + "VOLTEST.ZIP > nul", true, true},
      {"LOG.TXT", "echo more >> " + W + "log.txt", false, false},
      {"LOG.TXT", "echo more >> " + W + "log.txt", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + (c.hard ? " (hard link)" : " (symbolic link)"));
    for (const std::string& n : t.list("door/TMP")) ::unlink(t.path("door/TMP/" + n).c_str());
    t.put("victim.txt", "keep");
    t.put("door/TMP/VOLTEST.REP", "PK reply");
    const std::string at = t.path(std::string("door/TMP/") + c.planted);
    ASSERT_EQ(c.hard ? ::link(t.path("victim.txt").c_str(), at.c_str()) : ::symlink(t.path("victim.txt").c_str(), at.c_str()), 0);
    t.shell(c.line);
    EXPECT_EQ(t.get("victim.txt"), "keep");
    struct stat st {};
    ASSERT_EQ(::lstat(at.c_str(), &st), 0);
    if (c.written) {
      EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
    }
  }
  // An append to a plain file of its own still appends.
  t.put("door/TMP/own.txt", "one\r\n");
  t.shell("echo two >> " + W + "own.txt");
  EXPECT_EQ(t.get("door/TMP/own.txt"), "one\r\ntwo\r\n");
}

// A FIFO in a batch file's place is passed over at once, as a missing
// batch file is, rather than waited on.
TEST_F(ShellTest, AFifoInABatchFilesPlaceIsNotWaitedOn) {
  PlantedFifo fifo(t.path("door/TMP/VOLRDSZ.BAT"));
  ASSERT_TRUE(fifo.made());
  EXPECT_EQ(t.shell(W + "VOLRDSZ.BAT"), 1);
  EXPECT_FALSE(fifo.waitedOn());
}

TEST_F(ShellTest, BatchFileCarriesTheErrorlevel) {
  t.put("door/TMP/A.TXT", "text");
  struct Case {
    std::string program;
    std::string result;
  };
  const Case cases[] = {
      {"pkzip " + W + "OK " + W + "A.TXT", ""},                         // status 0
      {"pkunzip " + W + "MISSING.ZIP " + W, "exit code = 1\r\n"},       // status 1
      {"pkzip " + W + "EMPTY " + W + "NONE.TXT", "exit code = 1\r\n"},  // nothing to do
  };
  for (const Case& c : cases) {
    t.put("door/volrdsz.bat", c.program + "\r\nif errorlevel 1 echo exit code = 1 > C:\\DOOR\\VOLRDSZ.INF\r\n");
    ::unlink(t.path("door/VOLRDSZ.INF").c_str());
    t.shell("C:\\DOOR\\volrdsz.bat");
    ASSERT_TRUE(t.has("door/VOLRDSZ.INF")) << c.program;
    EXPECT_EQ(t.get("door/VOLRDSZ.INF"), c.result) << c.program;
  }
  // Each command line starts a fresh shell: no errorlevel left over.
  EXPECT_EQ(t.shell("pkunzip " + W + "MISSING.ZIP " + W), 1);
  t.shell("if errorlevel 1 echo stale > " + W + "S.TXT");
  EXPECT_EQ(t.get("door/TMP/S.TXT"), "");
}

time_t localTime(int y, int mo, int d, int h, int mi) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

void stamp(const std::string& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

bool looksLikeFile(const std::string& line) {
  return line.size() >= 31 && line[25] == '-' && line[28] == '-' && line[0] != '.';
}

TEST_F(ShellTest, DirListsInTheDosColumns) {
  // A folder name full of dashes: the heading that names it must still not
  // look like a file line.
  const std::string D = "C:\\X-----------------\\TMP\\";
  const std::string dir = "x-----------------/TMP/";
  makeDirs(t.path(dir));
  t.put(dir + "VOLTEST.MSG", std::string(1234, 'm'));
  t.put(dir + "001.ndx", "12345");
  t.put(dir + "news", "");
  t.put(dir + "blt-0.12", "bulletin");
  t.put(dir + "toolongname.txt", "no 8.3 name");
  makeDirs(t.path(dir + "SUB.DIR"));
  stamp(t.path(dir + "VOLTEST.MSG"), localTime(1993, 5, 17, 10, 0));
  stamp(t.path(dir + "001.ndx"), localTime(1999, 12, 31, 14, 5));
  stamp(t.path(dir + "news"), localTime(2004, 1, 2, 0, 30));
  stamp(t.path(dir + "blt-0.12"), localTime(1993, 5, 16, 12, 59));

  t.shell("dir " + D + "*.* > " + D + "volmar.inf");
  std::string listing = t.get(dir + "VOLMAR.INF");
  std::vector<std::string> files;
  bool headingSeen = false;
  for (const std::string& line : lines(listing)) {
    if (looksLikeFile(line)) {
      files.push_back(line.substr(0, 22) + "|" + line.substr(23));
    } else if (line.size() > 25 && line[0] != '.') {
      EXPECT_TRUE(line[25] != '-' && line[28] != '-') << line;
      headingSeen |= line.find("X-----------------") != std::string::npos;
    }
  }
  EXPECT_TRUE(headingSeen) << listing;
  std::string ownStamp = listing.substr(listing.find("VOLMAR   INF") + 23, 16);
  EXPECT_EQ(files, (std::vector<std::string>{
                       "001      NDX         5|12-31-99   2:05p",
                       "BLT-0    12          8|05-16-93  12:59p",
                       "NEWS                 0|01-02-04  12:30a",
                       // The listing file lists itself, empty, as DOS did.
                       "VOLMAR   INF         0|" + ownStamp,
                       "VOLTEST  MSG      1234|05-17-93  10:00a",
                   }));
  EXPECT_NE(listing.find("\r\n.            <DIR>     "), std::string::npos) << listing;
  EXPECT_NE(listing.find("\r\n        5 file(s)           1247 bytes\r\n"), std::string::npos) << listing;

  // Without an extension DIR lists every extension (the bulletin prefix form).
  t.shell("dir " + D + "BLT* > " + D + "blt.inf");
  std::vector<std::string> names;
  for (const std::string& line : lines(t.get(dir + "BLT.INF")))
    if (looksLikeFile(line)) names.push_back(line.substr(0, 12));
  EXPECT_EQ(names, (std::vector<std::string>{"BLT      INF", "BLT-0    12 "}));
}

// A host folder may hold blanks, and even a ">": the door's command lines,
// as it writes them from its folders, still reach their files.
TEST(ShellFolders, TheDoorsFormsWorkInFoldersWithBlanks) {
  for (const std::string folder : {"my bbs", "two  blanks", "a > b"}) {
    SCOPED_TRACE(folder);
    TempSession t;
    const std::string door = folder + "/door/", work = door + "TMP/";
    makeDirs(t.path(work));
    makeDirs(t.path(folder + "/blt"));
    t.s.HOMEDIR = upperAscii(t.path(door));  // as the command line gives it
    t.s.WORKDIR = t.s.HOMEDIR + "TMP\\";
    t.s.BULLETINPATH = "C:\\" + upperAscii(folder) + "\\BLT\\BULLET";  // as VOLMAR.CFG gives it
    const std::string H = t.s.HOMEDIR, W = t.s.WORKDIR;
    t.put(folder + "/blt/BULLET1", "bulletin");
    t.put(door + "welcome", "hello");
    t.put(door + "epilog", "bye");
    for (const char* n : {"001.NDX", "MESSAGES.DAT", "VOLTEST.MSG"}) t.put(work + n, n);

    // The clean-up, the packet and its copy.
    t.shell("if exist " + W + "*.ndx   del " + W + "*.ndx  ");
    t.shell("pkzip " + W + "VOLTEST " + W + "*.* " + H + "epilog " + H + "welcome");
    t.shell("copy " + W + "VOLTEST.zip " + W + "VOLTEST.qwk > nul");
    EXPECT_EQ(t.list(work), (Names{"MESSAGES.DAT", "VOLTEST.MSG", "VOLTEST.QWK", "VOLTEST.ZIP"}));
    EXPECT_EQ(t.get(work + "VOLTEST.QWK"), t.get(work + "VOLTEST.ZIP"));

    // Unpacking into the work folder.
    t.shell("if exist " + W + "*.dat del " + W + "*.dat");
    t.shell("if exist " + W + "*.msg del " + W + "*.msg");
    t.shell("if exist " + W + "VOLTEST.zip pkunzip " + W + "VOLTEST.zip " + W + " > nul");
    EXPECT_EQ(t.list(work), (Names{"EPILOG", "MESSAGES.DAT", "VOLTEST.MSG", "VOLTEST.QWK", "VOLTEST.ZIP", "WELCOME"}));
    EXPECT_EQ(t.get(work + "WELCOME"), "hello");

    // A listing of the bulletins into a work file.
    t.shell("dir " + t.s.BULLETINPATH + "* > " + W + "blt.inf");
    EXPECT_NE(t.get(work + "BLT.INF").find("\r\nBULLET1              8 "), std::string::npos) << t.get(work + "BLT.INF");

    // A batch file started by its path, writing its result beside it.
    t.put(door + "volrdsz.bat",
          "pkunzip " + W + "MISSING.ZIP " + W + "\r\nif errorlevel 1 echo exit code = 1 > " + H + "VOLRDSZ.INF\r\n");
    t.shell(H + "volrdsz.bat");
    EXPECT_EQ(t.get(door + "VOLRDSZ.INF"), "exit code = 1\r\n");
    EXPECT_EQ(t.list(folder), (Names{"blt", "door"}));  // nothing made beside the door folder
    EXPECT_EQ(t.console->output, "");
  }
}

TEST(ShellFolders, AFolderTheShellCannotCarryIsNamed) {
  Session s;
  s.HOMEDIR = "/SRV/MY BBS\t>1/DOOR/";
  s.BULLETINPATH = "C:\\RBBS\\BLT\x01\\BULLET";
  EXPECT_EQ(shellFolderProblem(s.HOMEDIR, s.BULLETINPATH), "");
  s.HOMEDIR = "/SRV/BBS\rX/DOOR/";
  EXPECT_EQ(shellFolderProblem(s.HOMEDIR, s.BULLETINPATH), "the door folder on the command line /SRV/BBS^MX/DOOR/ holds a line end, ^Z or NUL");
  s.HOMEDIR = "/SRV/BBS/DOOR/";
  s.BULLETINPATH = "C:\\RBBS\x1a\tBLT\\BULLET";
  EXPECT_EQ(shellFolderProblem(s.HOMEDIR, s.BULLETINPATH), "the bulletin files (VOLMAR.CFG line 8) C:\\RBBS^Z^IBLT\\BULLET holds a line end, ^Z or NUL");
}

}  // namespace
}  // namespace volmar
