/*
 * Checks the start-up of the door from the command line to the opened line, and the text file
 * reader that sits beside it. Some tests run the whole door with runNode and judge it by its exit
 * status, the screen and the log. Others call single steps on a fixture's session, in the order
 * they depend on: GETCOMMANDLINE before GETDORINFO, and GETDORINFO before OPENCOMPORT. Inputs are
 * files written into the fixture's own folders before the step that reads them, so a change to a
 * file must come before the run.
 */
#include "door/core/startup.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "common/text.h"
#include "door/core/textfile.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

// The last line gets its CR LF too, so a file made from this ends in a line end and more lines can
// simply be appended.
std::string crlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Lines of the sample's VOLMAR.CFG with some items replaced (1-based).
void editConfig(Fixture& f, const std::map<int, std::string>& items, size_t keep = 26) {
  std::vector<std::string> lines;
  std::string text = f.file("door/VOLMAR.CFG");
  // The step of 2 passes over the CR LF that ended the line, so the file must have one after its
  // last line as well.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // Replacement comes before the cut to `keep`, so an item number has to exist in the file as it
  // is now, not in what will be left of it.
  for (const auto& [n, v] : items) lines[static_cast<size_t>(n - 1)] = v;
  // Cutting the tail is how a test leaves out the last items; a file that has grown to 27 lines
  // goes back to 26 by the default.
  lines.resize(keep);
  writeFile(f.path("door/VOLMAR.CFG"), crlfLines(lines));
}

// The door's command line is the node, a blank and the folder with its closing slash; the result
// is the door's exit status.
int runNode(Fixture& f, const std::string& node) { return runDoor(f.s, node + " " + f.path("door/")); }

// A shell that only records what it was handed.
struct RecordingShell : Shell {
  std::vector<std::string> lines;
  int run(const ShellContext&, const std::string& commandLine) override {
    lines.push_back(commandLine);
    return 0;
  }
};

TEST(StartUp, CommandLineIsUpperCasedAndSplit) {
  struct Case {
    const char* line;
    const char* node;
    const char* home;
  } cases[] = {
      {"1 C:\\DOORS\\VOLMAR\\", "1", "C:\\DOORS\\VOLMAR\\"},
      {"  1   c:\\doors\\volmar\\", "1", "C:\\DOORS\\VOLMAR\\"},
      {"a /srv/bbs/door/", "A", "/SRV/BBS/DOOR/"},
  };
  for (const auto& c : cases) {
    Session s;
    s.COMMANDLINE = c.line;
    GETCOMMANDLINE(s);
    EXPECT_EQ(s.NODE, c.node) << c.line;
    EXPECT_EQ(s.HOMEDIR, c.home) << c.line;
    EXPECT_EQ(s.WORKDIR, std::string(c.home) + "TMP\\") << c.line;
  }
}

// Three stops that come before the log is opened: no arguments, a node character outside 0-9 and
// A-Z, and no settings file. Each must give kStatusNotStarted and tell the reason on the screen.
TEST(StartUp, UsageNodeAndSettingsErrorsEndBeforeTheLog) {
  {
    Fixture f({}, false, false);
    EXPECT_EQ(runDoor(f.s, "   "), kStatusNotStarted);
    EXPECT_EQ(f.screen(), "\x1b[2J\x1b[10;1HUsage: [path]VOLMAR.EXE RBBS-nodenumber path-to-VOLMAR.CFG\r\n");
  }
  {
    Fixture f({}, false, false);
    EXPECT_EQ(runNode(f, "#"), kStatusNotStarted);
    EXPECT_EQ(f.screen(),
              "\r\nError: Node number # out of range...\r\n"
              "       DORINFOx.DEF must have x = 0,...,9,A,...,Z !\r\n");
    EXPECT_TRUE(f.console->closed);
    EXPECT_FALSE(fileExists(f.path("door/VOLMAR.LOG")));
  }
  {
    Fixture f({}, false, false);
    std::remove(f.path("door/volmar.ini").c_str());
    EXPECT_EQ(runNode(f, "0"), kStatusNotStarted);
    // The two names are searched for separately, so the wording around them can change without
    // breaking the test.
    EXPECT_NE(f.screen().find("volmar.ini"), std::string::npos) << f.screen();
    EXPECT_NE(f.screen().find("BBSID"), std::string::npos) << f.screen();
    EXPECT_FALSE(fileExists(f.path("door/VOLMAR.LOG")));
  }
}

TEST(StartUp, ItemsTheDoorCannotUseAreNamedBeforeTheSession) {
  struct Case {
    std::string doorFolder;  // the door folder's name
    int line;                // the VOLMAR.CFG line changed (0: none)
    // A std::string and not a char pointer, because one value has a NUL inside: its length of 15
    // is given by hand, 7 characters before the NUL and 7 after it.
    std::string value;
    std::string message;
  } cases[] = {
      // A log in a folder that does not exist, and a log whose name is a folder.
      {"door", 16, "C:\\NOLOGS\\VOLMAR.LOG", "the door log C:\\NOLOGS\\VOLMAR.LOG cannot be opened: "},
      {"door", 16, "C:\\DOOR\\TMP", "the door log C:\\DOOR\\TMP cannot be opened: "},
      // A line end or NUL would break the batch file the door writes from
      // its folders ({ROOT}: the installation's folder, upper-cased).
      {"do\nor", 0, "", "the door folder on the command line {ROOT}/DO^JOR/ holds a line end, ^Z or NUL\r\n"},
      {"door", 8, std::string("C:\\RBBS\0\\BULLET", 15),
       "the bulletin files (VOLMAR.CFG line 8) C:\\RBBS^@\\BULLET holds a line end, ^Z or NUL\r\n"},
  };
  // A copy of the case, since {ROOT} in its message is replaced below.
  for (auto c : cases) {
    SCOPED_TRACE(c.message);
    Fixture f({}, false, false);  // colours on: ANSIINIT runs before the first log line
    if (c.line) editConfig(f, {{c.line, c.value}});
    // The rename has to follow editConfig, which finds VOLMAR.CFG under the folder's usual name.
    if (c.doorFolder != "door") std::rename(f.path("door").c_str(), f.path(c.doorFolder).c_str());
    // The root is known once the fixture exists, and it is upper-cased because the command line
    // is; 6 is the length of "{ROOT}".
    if (size_t at = c.message.find("{ROOT}"); at != std::string::npos) c.message.replace(at, 6, upperAscii(f.root));
    EXPECT_EQ(runDoor(f.s, "0 " + f.path(c.doorFolder + "/")), kStatusNotStarted);
    EXPECT_EQ(f.screen().find("Error:"), std::string::npos) << f.screen();
    // Position 0 means the screen begins with the message. What follows it is left open, as the
    // log cases end in a reason that is not spelled out here.
    EXPECT_EQ(f.screen().find("\r\nVOLMAR cannot start: " + std::string(c.message)), 0u) << f.screen();
    EXPECT_TRUE(f.console->closed);
    EXPECT_FALSE(fileExists(f.path("door/VOLMAR.LOG")));
    // The door must not create the absent log folder to get its log open.
    EXPECT_FALSE(fileExists(f.path("nologs")));
  }
}

TEST(StartUp, PortCharacterOutOfRange) {
  Fixture f({}, false, false);
  writeFile(f.path("rbbs/DORINFO0.DEF"),
            crlfLines({"BBS", "JANE", "SYSOP", "COM7", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH", "BOSTON", "1", "50",
                       "60"}));
  EXPECT_EQ(runNode(f, "0"), kStatusNotStarted);
  EXPECT_EQ(f.screen(),
            "\r\nError: COM port number 7 out of range...\r\n"
            "       COMPORT must be either 0, 1, 2, 3, or 4!\r\n\r\n");
  EXPECT_FALSE(fileExists(f.path("door/VOLMAR.LOG")));
}

// The sysop's names come out upper-cased while the caller's keep their case, the city loses its
// trailing blanks, and a thirteenth line does no harm. The node is typed as "a" and the file is
// dorinfoa.def, so letter case must not matter in finding it.
TEST(StartUp, DropFileFields) {
  Fixture f;
  writeFile(f.path("rbbs/dorinfoa.def"),
            crlfLines({"SOME BBS", "Jane", "Sysop", "COM0", "9600 BAUD,N,8,1", "6", "Mary", "Jones",
                       "SALEM, MA   ", "1", "75", "42", "line 13 is ignored"}));
  // GETCOMMANDLINE has to run first: the node it stores is the x in DORINFOx.DEF.
  f.s.COMMANDLINE = "a " + f.path("door/");
  GETCOMMANDLINE(f.s);
  GETDORINFO(f.s);
  EXPECT_EQ(f.s.ROUTINE, "GETDORINFO");
  EXPECT_EQ(f.s.DORSYSOPFIRST, "JANE");
  EXPECT_EQ(f.s.DORSYSOPLAST, "SYSOP");
  EXPECT_EQ(f.s.COMPORT, "0");
  EXPECT_EQ(f.s.BAUDLINE, "9600 BAUD,N,8,1");
  EXPECT_EQ(f.s.BAUD, "9600");
  EXPECT_EQ(f.s.NETTYPE, 6);
  EXPECT_EQ(f.s.FIRSTNAME, "Mary");
  EXPECT_EQ(f.s.LASTNAME, "Jones");
  EXPECT_EQ(f.s.CITY, "SALEM, MA");
  EXPECT_EQ(f.s.GRAPHICS, "1");
  EXPECT_EQ(f.s.SECLEVEL, "75");
  EXPECT_EQ(f.s.MINLEFT, 42);
}

TEST(StartUp, DropFileNumbersAreHeldToWhatASessionCanUse) {
  struct Case {
    const char* speed;    // line 5
    const char* netType;  // line 6
    const char* minutes;  // line 12
    int32_t baudRate;
    int16_t netTypeValue;
    int minLeft;
  } cases[] = {
      {"2400 BAUD,N,8,1", "0", "90", 2400, 0, 90},
      {"2400 BAUD,N,8,1", "0", "2147483647", 2400, 0, kMostMinutesLeft},
      {"2400 BAUD,N,8,1", "0", "300000000", 2400, 0, kMostMinutesLeft},
      {"2400 BAUD,N,8,1", "0", "1441", 2400, 0, kMostMinutesLeft},
      {"2400 BAUD,N,8,1", "0", "-5", 2400, 0, 0},
      // Beyond 16 bits the network type is held, not wrapped round to 6.
      {"2400 BAUD,N,8,1", "65542", "60", 2400, 32767, 60},
      {"99999999999 BAUD,N,8,1", "-70000", "60", INT32_MAX, -32768, 60},
  };
  for (const auto& c : cases) {
    Fixture f({}, false, false);
    writeFile(f.path("rbbs/DORINFO0.DEF"), crlfLines({"BBS", "JANE", "SYSOP", "COM0", c.speed, c.netType, "JOHN",
                                                      "SMITH", "BOSTON", "0", "50", c.minutes}));
    f.s.COMMANDLINE = "0 " + f.path("door/");
    f.s.DORINFOPATH = f.path("rbbs/");
    GETCOMMANDLINE(f.s);
    GETDORINFO(f.s);
    // With port 0 OPENCOMPORT needs no device, yet it still turns the text in BAUD into the number
    // in BAUDRATE that is checked below.
    f.s.COMPORT = "0";
    OPENCOMPORT(f.s);
    // The ceiling of 1440 fits the minute count of the prompts, which adds 1440 once the date has
    // changed and so goes no higher than 1439 + 1440 = 2879. A caller who starts at minute 1439
    // with 1440 left reaches the limit at 2879, the last value the count can show.
    EXPECT_EQ(f.s.MINLEFT, c.minLeft) << c.minutes;
    EXPECT_EQ(f.s.NETTYPE, c.netTypeValue) << c.netType;
    EXPECT_EQ(f.s.BAUDRATE, c.baudRate) << c.speed;
  }
  // A caller with the largest time left gets the menu and the time shown
  // there, not the exit at the first prompt.
  Fixture f({}, false, false);
  writeFile(f.path("rbbs/DORINFO0.DEF"), crlfLines({"BBS", "JANE", "SYSOP", "COM0", "0 BAUD,N,8,1", "0", "JOHN",
                                                    "SMITH", "BOSTON", "0", "50", "2147483647"}));
  // The first answer gets past the banner's pause, the second goes to the menu; a caller whose
  // time counted as used up would leave at the first of them.
  f.answer("<press return to continue>", "\r");
  f.answer("Enter your selection", "R\r");
  EXPECT_EQ(runNode(f, "0"), 0);
  EXPECT_NE(f.screen().find("Enter your selection"), std::string::npos) << f.screen();
  EXPECT_NE(f.screen().find(std::to_string(kMostMinutesLeft)), std::string::npos) << f.screen();
}

// One line has no BAUD at all, the other has no speed in front of it. Both raise error 5 inside
// the session, so the error goes to the screen and the log, and the status is 0 rather than
// kStatusNotStarted.
TEST(StartUp, SpeedLineWithoutBaudReachesTheErrorHandler) {
  for (const char* line5 : {"2400,N,8,1", "BAUD 2400"}) {
    Fixture f({}, false, false);
    writeFile(f.path("rbbs/DORINFO0.DEF"),
              crlfLines({"BBS", "JANE", "SYSOP", "COM0", line5, "0", "JOHN", "SMITH", "BOSTON", "0", "50", "60"}));
    EXPECT_EQ(runNode(f, "0"), 0);
    EXPECT_NE(f.screen().find("Error: 5 in VOLMAR Subroutine: \"GETDORINFO\"\r\n"), std::string::npos)
        << f.screen();
    EXPECT_NE(f.log().find("+++Error: 5 in VOLMAR Subroutine: \"GETDORINFO\"\r\n"), std::string::npos) << f.log();
  }
}

// Accounts named in NETWORK are known by the name the door forms from the
// drop file; only they get the limits set apart for them, and the log says
// which caller is one.
TEST(StartUp, NetworkAccountsAndTheirLimits) {
  // The first case writes the name in small letters with two blanks between its parts and must
  // still match JOHN SMITH. The last sets limits for another account, which must leave this caller
  // at 500 and 2000.
  struct Case {
    const char* ini;
    bool network;
    int perConference, total;
  };
  const Case cases[] = {
      {"NETWORK = Hub One, john  smith\nNETMAXPERCONF = 5000\nNETMAXTOTAL = 20000\n", true, 5000, 20000},
      {"NETWORK = JOHN SMITH\n", true, 500, 2000},  // the configuration's limits
      {"NETWORK = HUB ONE\nNETMAXPERCONF = 5000\nNETMAXTOTAL = 20000\n", false, 500, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Fixture f({}, false, false);
    // The lines are added to the fixture's settings, which the door still needs to start.
    writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + c.ini);
    f.type("\rr\r");
    EXPECT_EQ(runNode(f, "0"), 0);
    EXPECT_EQ(f.s.networkAccount, c.network);
    EXPECT_EQ(f.s.MAXPERCONF, c.perConference);
    EXPECT_EQ(f.s.MAXTOTAL, c.total);
    const std::string line = "\r\n---JOHN SMITH is a network account: limits " + std::to_string(c.perConference) +
                             " per conference, " + std::to_string(c.total) + " per download\r\n";
    // One comparison covers both directions: the line must be there for a network account and
    // absent for another caller.
    EXPECT_EQ(f.log().find(" on 05-17-1993" + line) != std::string::npos, c.network) << f.log();
  }
}

// The file stops after the caller's last name. The missing lines read as empty text and the
// minutes as 0, so GETINPUT finds the minute now at STARTMIN + 0 already and runs the exit
// sequence before it takes a key.
TEST(StartUp, ShortDropFileEndsAtTheFirstPromptAndSysopIsLoggedByName) {
  Fixture f({}, false, false);
  writeFile(f.path("rbbs/DORINFO0.DEF"),
            crlfLines({"BBS", "JANE", "SYSOP", "COM0", "0 BAUD,N,8,1", "0", "Sysop", "Person"}));
  EXPECT_EQ(runNode(f, "0"), 0);
  EXPECT_EQ(f.s.CITY, "");
  EXPECT_EQ(f.s.GRAPHICS, "");
  EXPECT_EQ(f.s.SECLEVEL, "");
  EXPECT_EQ(f.s.ANSI, "N");
  EXPECT_EQ(f.s.MINLEFT, 0);
  EXPECT_EQ(f.log(),
            "\r\nJANE SYSOP entered VOLMAR (tm) DOOR release 1.3 at 10:00:00 on 05-17-1993\r\n"
            "JANE SYSOP exited VOLMAR (tm) DOOR release 1.3 at 10:00:00 on 05-17-1993\r\n");
  // The banner's pause prompt was the first prompt.
  EXPECT_NE(f.screen().find("<press return to continue>"), std::string::npos);
  // PAUSE sends its text before GETINPUT looks at the time, which is why that prompt is on the
  // screen and the menu's is not.
  EXPECT_EQ(f.screen().find("Enter your selection"), std::string::npos);
}

// Item 26 is read as hexadecimal, and item 27 may stand on its own line or after a comma on the
// line of item 26.
TEST(StartUp, ConfigurationItems) {
  Fixture f;
  editConfig(f, {{22, "NC=12"}, {26, "2E8"}}, 26);
  std::string cfg = f.file("door/VOLMAR.CFG") + "5\r\n";  // item 27 on a line of its own
  writeFile(f.path("door/VOLMAR.CFG"), cfg);
  readConfigItems(f.s);
  EXPECT_EQ(f.s.NEWSDATECOL, 12);
  EXPECT_EQ(f.s.UARTBASE, 0x2E8);
  EXPECT_EQ(f.s.UARTIRQ, 5);
  EXPECT_EQ(f.s.DCFLAG, "DC=Y");
  EXPECT_EQ(f.s.DORINFOPATH, "C:\\RBBS\\");

  // The default of 26 lines drops the separate item 27 added above, so "3F8,-1" has to supply both
  // items. The same session is read again, so 12 must give way to 0 for an "NC=" without a number,
  // and 5 to -1.
  editConfig(f, {{22, "NC="}, {26, "3F8,-1"}});
  readConfigItems(f.s);
  EXPECT_EQ(f.s.NEWSDATECOL, 0);
  EXPECT_EQ(f.s.UARTBASE, 0x3F8);
  EXPECT_EQ(f.s.UARTIRQ, -1);
}

// "NC" without its equals sign is refused as an illegal value, while too few lines count as
// reading past the end, even when item 27 alone is missing.
TEST(StartUp, ConfigurationFailures) {
  struct Case {
    std::map<int, std::string> items;
    size_t keep;
    int error;
  } cases[] = {
      {{{22, "NC"}}, 26, ERR_ILLEGAL_FUNCTION},
      {{{26, "3F8"}}, 26, ERR_PAST_END},  // item 27 missing
      {{}, 20, ERR_PAST_END},
  };
  for (const auto& c : cases) {
    Fixture f;
    editConfig(f, c.items, c.keep);
    try {
      readConfigItems(f.s);
      // Reached if the reading did not throw; the cases differ in their line count, but two share
      // 26.
      ADD_FAILURE() << "accepted " << c.keep << " lines";
    } catch (const DoorError& e) {
      EXPECT_EQ(e.number, c.error);
      // The routine's name is set before the failure, so that an error report can say where it
      // happened.
      EXPECT_EQ(f.s.ROUTINE, "GETCONFIGDATA");
    }
  }
}

// Port 1 becomes "Z" once an interrupt number is given; -1 stands for none and leaves it alone,
// and port 0 stays 0 even with a number. The flags file is opened for network type 6 and stays
// closed in the three port cases.
TEST(StartUp, PortAddressRuleAndFlagsFile) {
  struct Case {
    const char* port;
    int irq;
    const char* result;
  } cases[] = {{"1", -1, "1"}, {"1", 5, "Z"}, {"0", 5, "0"}};
  for (const auto& c : cases) {
    Fixture f;
    f.s.COMPORT = c.port;
    f.s.UARTIRQ = c.irq;
    applyConfigRules(f.s);
    EXPECT_EQ(f.s.COMPORT, c.result) << c.port << " " << c.irq;
    EXPECT_FALSE(f.s.flagsFile.isOpen());
  }
  Fixture f;
  f.s.NETTYPE = 6;
  applyConfigRules(f.s);
  EXPECT_TRUE(f.s.flagsFile.isOpen());
  EXPECT_TRUE(fileExists(f.path("rbbs/msgs/IBMFLAGS")));
  EXPECT_EQ(f.s.SYSOPNAME, "JANE SYSOP");
}

// The port character picks the device from the settings, with an empty device for port 0.
TEST(StartUp, OpensThePortOfTheDropFile) {
  Fixture f;
  f.s.settings.comDevices['Z'] = "/dev/ttyUSB1";
  struct Case {
    const char* port;
    const char* device;
  } cases[] = {{"0", ""}, {"1", "/dev/ttyS0"}, {"Z", "/dev/ttyUSB1"}};
  for (const auto& c : cases) {
    f.s.COMPORT = c.port;
    f.s.BAUD = "9600";
    OPENCOMPORT(f.s);
    EXPECT_EQ(f.serial->device(), c.device);
    EXPECT_EQ(f.s.BAUDRATE, 9600);
  }
  // For port Z an empty device is an error, unlike for port 0.
  f.s.settings.comDevices['Z'] = "";
  f.s.COMPORT = "Z";
  EXPECT_THROW(OPENCOMPORT(f.s), DoorError);
}

// Keys as a terminal of today sends them on the door's own terminal (a
// network caller); a serial port's line takes them as they come unless
// COMKEYS says otherwise.
TEST(StartUp, TheLinesKeysFollowItsKind) {
  using Keys = SerialKit::Keys;
  struct Case {
    const char* device;
    bool comTerminalKeys;
    Keys keys;
  } cases[] = {{kStdioLine, false, Keys::Terminal}, {"/dev/ttyS0", false, Keys::AsSent},
               {"/dev/ttyS0", true, Keys::Terminal}};
  for (const auto& c : cases) {
    Fixture f;
    f.s.COMPORT = "1";
    // The port stays 1 throughout; the device behind it decides the kind of line.
    f.s.settings.comDevices['1'] = c.device;
    f.s.settings.comTerminalKeys = c.comTerminalKeys;
    OPENCOMPORT(f.s);
    EXPECT_EQ(f.serial->keys(), c.keys) << c.device << " " << c.comTerminalKeys;
  }
}

// Names are upper-cased and lose trailing blanks, quotes let a name hold a comma, and of two
// entries with one number the later wins. An empty last line or a ^Z ends the list without an
// error, and 256 is still a valid number.
TEST(StartUp, ConferenceList) {
  struct Case {
    const char* list;
    int number;
    const char* name;
  } cases[] = {
      {"256,LAST\r\n", 256, "LAST"},
      {"5,one\r\n5,two\r\n", 5, "TWO"},
      {"1,\"Trade, Swap\" \r\n2,plain name  \r\n\r\n", 1, "TRADE, SWAP"},
      {"1,MAIN\r\n2,plain name  \r\n\x1a", 2, "PLAIN NAME"},
  };
  for (const auto& c : cases) {
    Fixture f;
    writeFile(f.path("door/VOLMAR.LST"), c.list);
    VOLMARLST(f.s);
    EXPECT_EQ(f.s.CONFNAMES[static_cast<size_t>(c.number)], c.name) << c.list;
  }
  Fixture f;
  // The second entry has a number but no name. CONFNUM is 7 afterwards because the number is
  // stored before the name is read.
  writeFile(f.path("door/VOLMAR.LST"), "3,A\r\n7\r\n");
  try {
    VOLMARLST(f.s);
    ADD_FAILURE() << "a list ending after a number was accepted";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, ERR_PAST_END);
    EXPECT_EQ(f.s.CONFNUM, 7);
  }
}

// One past each end of the range 0 to 256. Unlike the cut-off list above, this runs the exit
// sequence instead of throwing, and entries read before the bad one stay in the table.
TEST(StartUp, ConferenceNumbersOutsideTheTableEndTheSession) {
  struct Case {
    const char* list;
    const char* logLine;
  } cases[] = {
      {"1,MAIN\r\n257,EXTRA\r\n", "---ERROR: Highest .QWK mail conference number (256) exceeded\r\n"},
      {"1,MAIN\r\n-1,NEGATIVE\r\n", "---ERROR: .QWK mail conference number below the lowest (0)\r\n"},
  };
  for (const auto& c : cases) {
    Fixture f;
    writeFile(f.path("door/VOLMAR.LST"), c.list);
    EXPECT_TRUE(f.runUntilExit(VOLMARLST));
    std::string log = f.log();
    // The log is compared up to the exit line, which carries the time.
    EXPECT_EQ(log.substr(0, log.find("JOHN SMITH exited")), c.logLine);
    EXPECT_EQ(f.s.CONFNAMES[1], "MAIN");
  }
}

// The blanks come to 38 less half the title's length. A name of 20 characters plus the 22 of "
// VOLMAR (tm) Mail Door" makes 42, so 38 - 21 = 17.
TEST(StartUp, BannerIsCentred) {
  EXPECT_EQ(bannerTitle("TWENTY CHARACTERS XX"), std::string(17, ' ') + "TWENTY CHARACTERS XX VOLMAR (tm) Mail Door");
  // 41 characters: 20.5 rounds to 20.
  EXPECT_EQ(bannerTitle("NINETEEN CHARACTERS"), std::string(18, ' ') + "NINETEEN CHARACTERS VOLMAR (tm) Mail Door");
  // 112 characters would need a negative number of blanks; the title then starts at the left edge.
  EXPECT_EQ(bannerTitle(std::string(90, 'X')).substr(0, 2), "XX");
}

TEST(StartUp, BannerBytesWithColourOff) {
  SampleOptions o;
  o.graphics = "0";
  Fixture f(o);
  // The return that answers the pause is queued first, as DISPLAYCOPYRIGHT does not come back
  // without it. It is not echoed: PAUSE sends its prompt without a line end, and the one that
  // follows comes from GETINPUT.
  f.type("\r");
  DISPLAYCOPYRIGHT(f.s);
  std::string crlf = "\r\n";
  EXPECT_EQ(f.screen(), crlf + crlf + crlf + crlf + crlf + std::string(20, ' ') +
                            "VOLMAR TEST BBS VOLMAR (tm) Mail Door\r\n\r\n" + std::string(21, ' ') +
                            "QWK offline mail: your messages to go\r\n\r\n" + std::string(29, ' ') +
                            "NODE ID: VOLTEST\r\n\r\n" + std::string(25, ' ') + "<press return to continue>\r\n" +
                            crlf + crlf + crlf);
}

TEST(StartUp, LeftoversAreRemovedWithTheseCommands) {
  Fixture f;
  auto shell = std::make_unique<RecordingShell>();
  // The session takes ownership of the shell, so this plain pointer stays valid as long as the
  // session keeps that shell.
  RecordingShell* rec = shell.get();
  f.s.shell = std::move(shell);
  // The closing backslash is needed, as the file patterns are joined straight onto the folder.
  f.s.WORKDIR = "C:\\DOOR\\TMP\\";
  DELETETRASHFILES(f.s);
  // Order and blanks are compared exactly. Each pattern is padded to 7 characters, the length of
  // "blt-0.*", which is why "news" is followed by 3 blanks at the end of its command.
  EXPECT_EQ(rec->lines, (std::vector<std::string>{
                            "if exist C:\\DOOR\\TMP\\*.ndx   del C:\\DOOR\\TMP\\*.ndx  ",
                            "if exist C:\\DOOR\\TMP\\*.bat   del C:\\DOOR\\TMP\\*.bat  ",
                            "if exist C:\\DOOR\\TMP\\*.zip   del C:\\DOOR\\TMP\\*.zip  ",
                            "if exist C:\\DOOR\\TMP\\*.dat   del C:\\DOOR\\TMP\\*.dat  ",
                            "if exist C:\\DOOR\\TMP\\*.msg   del C:\\DOOR\\TMP\\*.msg  ",
                            "if exist C:\\DOOR\\TMP\\news    del C:\\DOOR\\TMP\\news   ",
                            "if exist C:\\DOOR\\TMP\\blt-0.* del C:\\DOOR\\TMP\\blt-0.*",
                            "if exist C:\\DOOR\\TMP\\door.id del C:\\DOOR\\TMP\\door.id",
                            "if exist C:\\DOOR\\TMP\\*.ext   del C:\\DOOR\\TMP\\*.ext  ",
                        }));
}

// Whole lines and single items can be read in turn from one file. An item loses the blanks around
// it, a comma inside quotes belongs to it, and what follows the closing quote is skipped up to the
// line end, so "junk" never shows up as an item.
TEST(TextFile, ItemsAndLines) {
  Fixture f;
  writeFile(f.path("t.txt"), "one line\r\n  12 , \"quoted, with comma\" junk\nlast");
  TextFile t(f.path("t.txt"));
  EXPECT_EQ(t.readLine(), "one line");
  EXPECT_EQ(t.readNumber(), 12);
  EXPECT_EQ(t.readItem(), "quoted, with comma");
  EXPECT_FALSE(t.atEnd());
  // The last item has no line end after it; the end of the file closes it just as well.
  EXPECT_EQ(t.readItem(), "last");
  EXPECT_TRUE(t.atEnd());
  // Reading on at the end throws rather than giving an empty line, so callers ask atEnd first when
  // a file may stop there.
  EXPECT_THROW(t.readLine(), DoorError);
  try {
    TextFile missing(f.path("nothing.txt"));
    ADD_FAILURE();
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, ERR_FILE_NOT_FOUND);
  }
}

}  // namespace
}  // namespace volmar
