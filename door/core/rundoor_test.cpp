#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/profile_layout.h"
#include "common/text.h"
#include "door/core/startup.h"
#include "testing/packet.h"
#include "testing/plantedfifo.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

const std::string ESC = "\x1b[";

std::string logLine(const char* verb) {
  return std::string("JOHN SMITH ") + verb + " VOLMAR (tm) DOOR release 1.3 at 10:00:00 on 05-17-1993\r\n";
}

// Runs the door from a folder, as the host starts it from its own one.
struct InFolder {
  explicit InFolder(const std::string& folder) : old(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(folder.c_str()), 0); }
  ~InFolder() {
    EXPECT_EQ(chdir(old), 0);
    free(old);
  }
  char* old;
};

// A caller at the keyboard: return at the banner, R at the menu. The door
// directory is given relative to the current folder, in DOS form.
TEST(WholeSession, ReturnToTheBbs) {
  Fixture f({}, false, false);
  writeFile(f.path("door/TMP/OLD.QWK"), "left over");
  writeFile(f.path("door/TMP/VOLTEST.REP"), "left over");
  writeFile(f.path("door/TMP/000.NDX"), "left over");
  f.type("\rr\r");
  {
    InFolder here(f.root);
    EXPECT_EQ(runDoor(f.s, "0 door\\"), 0);
  }

  EXPECT_EQ(f.log(), "\r\n" + logLine("entered") + "---Recalled PROFILE\r\n" + logLine("exited"));

  const std::string screen = f.screen();
  // The banner comes before the caller's colour choices are made, so it goes
  // out without colour sequences; only the clearing is ANSI.
  const std::string crlf = "\r\n";
  const std::string banner = ESC + "2J" + crlf + crlf + crlf + crlf + std::string(20, ' ') +
                             "VOLMAR TEST BBS VOLMAR (tm) Mail Door\r\n\r\n" + std::string(21, ' ') +
                             "QWK offline mail: your messages to go\r\n\r\n" + std::string(29, ' ') +
                             "NODE ID: VOLTEST\r\n\r\n" + std::string(25, ' ') + "<press return to continue>\r\n" +
                             crlf + crlf + crlf;
  EXPECT_EQ(screen.substr(0, banner.size()), banner);

  const std::string T = ESC + "0m" + ESC + "33m", BORDER = ESC + "1m" + ESC + "37m";
  const std::string prompt = T + BORDER + std::string(18, ' ') + "Enter your selection: ";
  size_t at = screen.find(prompt);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(screen.find("VOLMAR TEST BBS" + ESC + "37m VOLMAR (tm) " + ESC + "37mMail Door 1.3 "), std::string::npos);
  const std::string rest = T + "r" + T + "\r\n" + T + ESC + "2J" + T + ESC + "2J" + T + T +
                           "Returning to VOLMAR TEST BBS...\r\n" + T + "\r\n" + T + T + "Please be patient...\r\n" +
                           T + ESC + "0m" + ESC + "37m" + ESC + "40m" + "\r\n";
  EXPECT_EQ(screen.substr(at + prompt.size()), rest);
  EXPECT_TRUE(f.console->closed);

  // The clean-up commands went through the shell.
  EXPECT_FALSE(fileExists(f.path("door/TMP/OLD.QWK")));
  EXPECT_FALSE(fileExists(f.path("door/TMP/VOLTEST.REP")));
  EXPECT_FALSE(fileExists(f.path("door/TMP/000.NDX")));
}

// A caller with colour in the drop file whose stored profile turns it off:
// the silent recall resets the caller's terminal with nothing in front,
// because no colour choice is made before the recall, and the menu that
// follows is plain.
TEST(WholeSession, RecallThatTurnsColourOffSendsTheBareReset) {
  Fixture f({}, false, false);
  profile::Header h{"JOHN SMITH", "Zmodem", "N", "N", "N", "N", "N", "WYyRGY", "05-01-93", "N"};
  writeFile(f.path("door/VOLMAR.PRO"), profile::buildHeader(h) + std::string(32 * 80, ' '));
  f.type("\rr\r");
  EXPECT_EQ(runDoor(f.s, "0 " + f.path("door/")), 0);

  const std::string screen = f.screen();
  const std::string pause = "<press return to continue>\r\n\r\n\r\n\r\n";
  size_t at = screen.find(pause);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(screen.substr(at + pause.size(), 16), ESC + "0m" + ESC + "37m" + ESC + "40m" + "\r\n");
  EXPECT_EQ(screen.find(ESC, at + pause.size() + 16), std::string::npos);
}

// The names in a folder, sorted.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A host folder whose path holds blanks ("/srv/my bbs/door/"): the start-up
// clean-up empties the work folder, and a local download makes its packet
// there and moves the pointer.
TEST(WholeSession, ADoorFolderUnderAPathWithBlanks) {
  Fixture f({}, false, false, "my  bbs");  // two blanks: a word cut at each is no longer the path
  for (const char* leftover : {"OLD.QWK", "000.NDX", "MESSAGES.DAT", "OLD.ZIP", "VOLTEST.MSG"})
    writeFile(f.path("door/TMP/") + leftover, "left over");
  f.s.USERNAME = "JOHN SMITH";  // the caller whose pointer is read
  const int before = testing::pointerOf(f, "MAIN");
  f.type("\r" "S\rMAIN\rA\r\r" "D\r" "R\r");
  EXPECT_EQ(runDoor(f.s, "0 " + f.path("door/")), 0);

  EXPECT_NE(f.screen().find("ZIP-ing up the file(s)..."), std::string::npos) << f.screen();
  EXPECT_EQ(f.log().find("Error"), std::string::npos) << f.log();
  // The work folder holds the packet and nothing else.
  EXPECT_EQ(namesIn(f.path("door/TMP")), (std::set<std::string>{"VOLTEST.QWK"}));
  std::set<std::string> members = testing::zipNames(f.path("door/TMP/VOLTEST.QWK"));
  for (const char* m : {"CONTROL.DAT", "MESSAGES.DAT", "001.NDX", "WELCOME", "EPILOG"})
    EXPECT_EQ(members.count(m), 1u) << m;
  EXPECT_GT(testing::pointerOf(f, "MAIN"), before);
  // Nothing was made beside the installation from a path cut at a blank.
  EXPECT_EQ(namesIn(std::filesystem::path(f.root).parent_path().string()), (std::set<std::string>{"my  bbs"}));
}

// What another account sharing the node folders may have put in the work
// folder goes at the start, before the door writes there: links (to a file
// of the caller's), a FIFO, a folder, a file with a second name or of
// another account. The door's own files and what the links name stay.
TEST(WholeSession, TheStartClearsTheWorkFolderOfWhatTheDoorNeverMade) {
  Fixture f({}, false, false);
  writeFile(f.path("victim.txt"), "keep");
  const std::string victim = f.path("victim.txt"), tmp = f.path("door/TMP/");
  for (const char* name : {"VOLMAR.INF", "VOLTEST.REP", "CONTROL.DAT"})
    ASSERT_EQ(::symlink(victim.c_str(), (tmp + name).c_str()), 0);
  ASSERT_EQ(::link(victim.c_str(), (tmp + "LINKED.TXT").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp + "PIPE.TXT").c_str(), 0600), 0);
  makeDirs(tmp + "SUB");
  writeFile(tmp + "KEEP.TXT", "mine");
  // Another account's file needs an account to give it to.
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    writeFile(tmp + "THEIRS.TXT", "theirs");
    ASSERT_EQ(::chown((tmp + "THEIRS.TXT").c_str(), 65534, 65534), 0);
  }
  f.s.USERNAME = "JOHN SMITH";
  f.type("\r" "S\rMAIN\rA\r\r" "D\r" "R\r");  // a download, which writes in the work folder
  {
    InFolder here(f.root);
    EXPECT_EQ(runDoor(f.s, "0 door\\"), 0);
  }
  EXPECT_EQ(f.log().find("Error"), std::string::npos) << f.log();
  EXPECT_EQ(namesIn(f.path("door/TMP")), (std::set<std::string>{"KEEP.TXT", "VOLTEST.QWK"}));
  EXPECT_EQ(f.file("victim.txt"), "keep");
  EXPECT_EQ(f.file("door/TMP/KEEP.TXT"), "mine");
}

// A FIFO where the door opens a file of the sysop or the host is refused at
// once, with the file named, instead of holding the door (and the node) in
// its open for good.
TEST(WholeSession, AFifoInAFilesPlaceIsRefusedAndNamed) {
  struct Case {
    const char* file;
    const char* keys;
    int status;
    bool namedInLog;  // else on the local screen, the log being the FIFO
  } cases[] = {
      {"rbbs/DORINFO0.DEF", "", 0, true},
      {"door/VOLMAR.LOG", "", 1, false},
      {"door/VOLMAR.HLP", "\rh\r", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Fixture f({}, false, false);
    PlantedFifo fifo(f.path(c.file));
    ASSERT_TRUE(fifo.made());
    f.type(c.keys);
    int status = -1;
    {
      InFolder here(f.root);
      status = runDoor(f.s, "0 door\\");
    }
    EXPECT_FALSE(fifo.waitedOn());
    EXPECT_EQ(status, c.status);
    // The host path as the door reached it (the door folder was given
    // relative to the current one).
    const std::string named = std::string(c.file) + " is not a plain file";
    if (c.namedInLog) {
      EXPECT_NE(f.log().find(named + "\r\n+++Error: 75 in VOLMAR Subroutine"), std::string::npos) << f.log();
      EXPECT_NE(f.log().find("---ERROR: "), std::string::npos) << f.log();
    } else {
      EXPECT_NE(f.screen().find("VOLMAR cannot start: the door log"), std::string::npos) << f.screen();
      EXPECT_NE(f.screen().find(named), std::string::npos) << f.screen();
    }
  }
}

// The files that tell the door what to run, where to write and who the
// caller is (in a node folder callers of one group share, another caller
// could put their own in place as the session starts) are taken only when
// no account but a trusted one can have written them; any other stops the
// start with the file named.
const char* const kStartFiles[] = {"door/volmar.ini", "door/VOLMAR.CFG", "door/VOLMAR.LST", "rbbs/DORINFO0.DEF"};

int runFromDoorFolder(Fixture& f) {
  f.type("\rr\r");
  return runDoor(f.s, "0 " + f.path("door/"));
}

void expectRefused(Fixture& f, const char* file, int status) {
  EXPECT_EQ(status, kStatusNotStarted);
  EXPECT_NE(f.screen().find("\r\nVOLMAR cannot start: " + f.path(file)), std::string::npos) << f.screen();
  EXPECT_EQ(f.screen().find("<press return to continue>"), std::string::npos) << f.screen();
  EXPECT_EQ(f.log().find("exited"), std::string::npos) << f.log();
}

TEST(WholeSession, AStartFileOthersMayWriteIsRefusedAndNamed) {
  for (const char* file : kStartFiles) {
    for (mode_t mode : {0664, 0646}) {
      SCOPED_TRACE(std::string(file) + " " + std::to_string(mode));
      Fixture f({}, false, false);
      ASSERT_EQ(::chmod(f.path(file).c_str(), mode), 0);
      const int status = runFromDoorFolder(f);
      expectRefused(f, file, status);
      EXPECT_NE(f.screen().find(mode == 0664 ? "can be written by the group" : "can be written by every account"),
                std::string::npos)
          << f.screen();
    }
  }
}

TEST(WholeSession, AStartFileOfAnotherAccountIsRefusedUnlessItOwnsTheFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another account";
  const uid_t stranger = 54321;  // no account's
  for (const char* file : kStartFiles) {
    SCOPED_TRACE(file);
    Fixture f({}, false, false);
    ASSERT_EQ(::chown(f.path(file).c_str(), stranger, static_cast<gid_t>(-1)), 0);
    const int status = runFromDoorFolder(f);
    expectRefused(f, file, status);
    EXPECT_NE(f.screen().find("belongs to the account number 54321"), std::string::npos) << f.screen();
  }
  // A door folder that is the other account's alone (a sysop's, the door
  // running as a caller's account) gives its files to that account: taken.
  Fixture f({}, false, false);
  ASSERT_EQ(::chown(f.path("door").c_str(), stranger, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::chown(f.path("door/volmar.ini").c_str(), stranger, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(runFromDoorFolder(f), 0) << f.screen();
  // Not when others may write the folder too (a node folder a group shares).
  Fixture g({}, false, false);
  ASSERT_EQ(::chown(g.path("door").c_str(), stranger, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(::chmod(g.path("door").c_str(), 02770), 0);
  ASSERT_EQ(::chown(g.path("door/volmar.ini").c_str(), stranger, static_cast<gid_t>(-1)), 0);
  expectRefused(g, "door/volmar.ini", runFromDoorFolder(g));
}

// The far end of a pseudo-terminal, read until a text appears.
struct FarEnd {
  int fd = -1;
  std::string seen;
  bool waitFor(const std::string& text, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (seen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      struct pollfd p {fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  void type(const std::string& keys) const { ASSERT_EQ(::write(fd, keys.data(), keys.size()), ssize_t(keys.size())); }
};

// A line that cannot be used is reported as the line: the log names the
// port, its device and why, and the exit line still names the caller.
TEST(RealLine, ALineThatCannotBeUsedIsNamed) {
  Fixture f({}, true, false);
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = " + f.path("no-such-tty") + "\n");
  f.s.serial = std::make_unique<TermiosSerial>();
  EXPECT_EQ(runDoor(f.s, "1 " + f.path("door/")), 0);
  const std::string log = f.log();
  EXPECT_NE(log.find("---The caller's line COM1 cannot be used: cannot open the line " + f.path("no-such-tty") +
                     ": No such file or directory\r\n"
                     "+++Error: 53 in VOLMAR Subroutine: \"OPENCOMPORT\"\r\n"
                     "JOHN SMITH exited VOLMAR"),
            std::string::npos)
      << log;
}

// The door on a real tty line: what it sends arrives, what the caller types
// arrives, and the caller hanging up ends the session through the exit
// sequence, with the call written to the callers file.
TEST(RealLine, PseudoTerminalBothWaysAndHangUp) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);

  Fixture f({}, true, false);
  writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "COM1 = " + slave + "\n");
  f.s.serial = std::make_unique<TermiosSerial>();
  f.s.clock = std::make_unique<SystemClock>();
  size_t callersBefore = f.file("rbbs/CALLERS").size();

  int status = -1;
  std::thread door([&] { status = runDoor(f.s, "1 " + f.path("door/")); });
  FarEnd caller;
  caller.fd = master;
  bool banner = caller.waitFor("<press return to continue>");
  EXPECT_TRUE(banner) << caller.seen;
  if (banner) caller.type("\r");
  bool menu = banner && caller.waitFor("Enter your selection: ");
  EXPECT_TRUE(menu) << caller.seen;
  EXPECT_NE(caller.seen.find("NODE ID: VOLTEST"), std::string::npos);
  if (menu) caller.type("h\r");
  bool help = menu && caller.waitFor("Replies go into a packet");
  EXPECT_TRUE(help) << caller.seen;
  if (help) caller.waitFor("<press return to continue>", 5);
  ::close(master);  // the caller hangs up
  door.join();

  EXPECT_EQ(status, 0);
  std::string log = f.log();
  EXPECT_NE(log.find("---Reading ONLINE HELP\r\nJOHN SMITH exited VOLMAR"), std::string::npos) << log;
  EXPECT_EQ(f.file("rbbs/CALLERS").size(), callersBefore + 192);
  // The local console showed the caller's screen byte for byte.
  EXPECT_EQ(f.screen().substr(0, caller.seen.size()), caller.seen);
}

}  // namespace
}  // namespace volmar
