/*
 * Runs the send, the result check and the receive against a fixture session, with the shell's
 * command lines recorded and small scripts standing in for the driver programs. Each script leaves
 * a copy or a note behind, so a test can check what the driver was started with after the door has
 * deleted its own files. A send writes a batch file, runs it and then reads a result file to set
 * DLOK. A receive passes its command straight to the shell. The remaining tests cover the ways
 * out: cancelling, a session without a port, a failing driver and a missing result file.
 */
#include <gtest/gtest.h>

#include "door/core/ops.h"
#include "door/core/paths.h"
#include "testing/transfer.h"
#include "testing/caller_line.h"

namespace volmar {
namespace {

// A send, with the driver replaced by a script that keeps a copy of the
// batch file it was started from and ends with `status`.
struct SendSetup {
  explicit SendSetup(Fixture& f, int status = 0) : shell(recordShell(f)) {
    f.s.settings.comDevices['1'] = line1.doorDevice();
    f.s.settings.comDevices['2'] = line2.doorDevice();
    plainScreen(f);
    batchCopy = f.path("batch-seen.txt");
    // The door deletes the batch file after the run, so the script has to copy it while the send
    // is in progress. It starts one folder below the batch file, hence the relative path, and the
    // name is upper-case on the host although the door writes "volrdsz.bat".
    std::string body = "cp ../VOLRDSZ.BAT '" + batchCopy + "'\nexit " + std::to_string(status) + "\n";
    // The letter after "s" picks the program: "z" runs sz, "x" runs sx, and "b" runs sb for both
    // Ymodem and Ymodem-G. All three get the same script, so one setup serves every protocol.
    for (const char* p : {"sz", "sb", "sx"}) f.s.settings.programs[p] = scriptProgram(f, p, body);
    writeFile(hostFolder(f.s, f.s.WORKDIR) + "/VOLTEST.QWK", "packet");
  }
  CallerLine line1, line2;
  RecordingShell& shell;
  std::string batchCopy;
};

TEST(TransferOut, BatchFileTextsAndLogForEachWayOfChoosing) {
  struct Case {
    const char* name;
    std::string comport, baud, protocol, keys;
    std::string menu;  // what the caller sees before "Begin your"
    std::string dsz, word, log;
  };
  const std::string menu =
      "\r\nPlease select: G) Ymodem-G, X)modem, Y)modem Batch, Z)modem, C)ancel: ";
  // In the third case "\rg\r" first gives an empty answer, which matches no protocol key and
  // brings the menu back, then "g", which is echoed as typed but compared as "G".
  const Case cases[] = {
      {"preset Zmodem on COM1", "1", "2400", "Zmodem", "", "", "DSZ port 1 speed 2400 sz ", " Zmodem ",
       "---Used Zmodem protocol"},
      {"preset Ymodem-G on COM2", "2", "9600", "Ymodem-G", "", "", "DSZ port 2 speed 9600 sb -g ",
       " Ymodem-G ", "---Used Ymodem-G protocol"},
      {"menu: empty answer, then a lower-case g", "1", "2400", "None", "\rg\r", menu + "\r\n" + menu + "g\r\n",
       "DSZ port 1 speed 2400 sb -g ", " Ymodem-G ", "---Used Ymodem-G protocol"},
      {"menu: X", "1", "2400", "None", "x\r", menu + "x\r\n", "DSZ port 1 speed 2400 sx ", " Xmodem ",
       "---Used Xmodem protocol"},
      {"preset Ymodem", "1", "2400", "Ymodem", "", "", "DSZ port 1 speed 2400 sb ", " Ymodem ",
       "---Used Ymodem protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({}, true);
    onDriveC(f);
    SendSetup setup(f);
    f.s.COMPORT = c.comport;
    f.s.BAUD = c.baud;
    f.s.PROTOCOL = c.protocol;
    // A value the check never sets, so the 1 expected below can only come from this send.
    f.s.DLOK = 7;
    f.type(c.keys);
    std::string logBefore = f.log();

    TRANSFERTHEOUTFILES(f.s);

    EXPECT_EQ(f.serial->output, "Prepare for a file transfer...\r\n" + c.menu + "\r\nBegin your" + c.word +
                                    "transfer NOW!\r\n\r\n");
    EXPECT_EQ(readFile(setup.batchCopy), c.dsz + f.s.WORKDIR + "VOLTEST.QWK\r\n" +
                                             "if errorlevel 1 echo exit code = 1 > " + f.s.HOMEDIR +
                                             "VOLRDSZ.INF\r\n");
    EXPECT_EQ(f.log(), logBefore + c.log + "\r\n---TESTING if DL OK\r\n");
    // A successful send needs a result file too, since a missing one is an error; it just must not
    // hold the marker.
    EXPECT_EQ(f.s.DLOK, 1);
    EXPECT_EQ(f.s.XFERCANCEL, 0);
    // The line was handed over and taken back.
    EXPECT_EQ(f.serial->closes, 1);
    EXPECT_TRUE(f.serial->isOpen());
    // Neither the batch file nor the result file outlives the send.
    EXPECT_TRUE(dosGlob(f.s, f.s.HOMEDIR + "volrdsz.*").empty());
  }
}

// Status 128 satisfies "if errorlevel 1", which is true for any code of 1 or more, so the marker
// is written and DLOK becomes 0. The old batch file is long filler: anything left of it beyond the
// new text would break the exact comparison.
TEST(TransferOut, AFailingDriverClearsDlokAndAnOldBatchFileIsRewritten) {
  Fixture f({}, true);
  onDriveC(f);
  SendSetup setup(f, 128);
  f.s.PROTOCOL = "Zmodem";
  writeFile(hostFolder(f.s, f.s.HOMEDIR) + "/VOLRDSZ.BAT", std::string(500, '#') + "\r\n");
  std::string logBefore = f.log();

  TRANSFERTHEOUTFILES(f.s);

  EXPECT_EQ(f.s.DLOK, 0);
  EXPECT_EQ(readFile(setup.batchCopy), "DSZ port 1 speed 2400 sz " + f.s.WORKDIR + "VOLTEST.QWK\r\n" +
                                          "if errorlevel 1 echo exit code = 1 > " + f.s.HOMEDIR + "VOLRDSZ.INF\r\n");
  EXPECT_EQ(f.log(), logBefore +
                         "---Used Zmodem protocol\r\n---TESTING if DL OK\r\n"
                         "---Error during download <message pointers not updated>\r\n");
  EXPECT_TRUE(dosGlob(f.s, f.s.HOMEDIR + "volrdsz.*").empty());
}

// Both ways out come before the log entry, the batch file and the release of the line, so none of
// these may show a trace.
TEST(TransferOut, CancelAtTheMenuAndALocalSessionSendNothing) {
  {
    Fixture f({}, true);
    onDriveC(f);
    SendSetup setup(f);
    f.type("C\r");
    std::string logBefore = f.log();
    TRANSFERTHEOUTFILES(f.s);
    EXPECT_EQ(f.s.XFERCANCEL, 1);
    EXPECT_EQ(f.s.XFERKEY, "C");
    EXPECT_EQ(f.log(), logBefore);
    EXPECT_TRUE(setup.shell.lines.empty());
    EXPECT_EQ(f.serial->closes, 0);
  }
  {
    Fixture f;  // COM0
    onDriveC(f);
    RecordingShell& shell = recordShell(f);
    // DLOK and XFERCANCEL start at values neither routine assigns, so any write to them would be
    // noticed.
    f.s.DLOK = 7;
    f.s.XFERCANCEL = 5;
    std::string logBefore = f.log();
    TRANSFERTHEOUTFILES(f.s);
    TRANSFERTHEINFILES(f.s);
    EXPECT_EQ(f.screen(), "");
    EXPECT_EQ(f.log(), logBefore);
    EXPECT_TRUE(shell.lines.empty());
    EXPECT_EQ(f.s.DLOK, 7);
    EXPECT_EQ(f.s.XFERCANCEL, 5);
    EXPECT_EQ(f.s.XFERKEY, "");
  }
}

TEST(TestingIfDlOk, ResultFileDecides) {
  struct Case {
    std::string content;
    int dlok;
  };
  // The marker counts anywhere within one line. In the last case it is split into "exit code ="
  // and "1" on separate lines, so neither matches and DLOK stays 1.
  const Case cases[] = {
      {"", 1},
      {"exit code = 1 \r\n", 0},
      {"DSZ said:\r\nthe exit code = 1 was seen here\r\nbye\r\n", 0},
      {"exit code = 0\r\n", 1},
      {"exit code =\r\n1\r\n", 1},
  };
  for (const auto& c : cases) {
    Fixture f({}, true);
    onDriveC(f);
    RecordingShell& shell = recordShell(f);
    writeFile(hostFolder(f.s, f.s.HOMEDIR) + "/VOLRDSZ.INF", c.content);
    std::string logBefore = f.log();
    TESTINGIFDLOK(f.s);
    EXPECT_EQ(f.s.DLOK, c.dlok) << c.content;
    EXPECT_EQ(f.log(), logBefore + "---TESTING if DL OK\r\n" +
                           (c.dlok ? "" : "---Error during download <message pointers not updated>\r\n"));
    // The result file is deleted whatever the verdict, so it cannot decide the next send.
    EXPECT_EQ(shell.lines, std::vector<std::string>{"if exist " + f.s.HOMEDIR + "volrdsz.inf del " +
                                                    f.s.HOMEDIR + "volrdsz.inf"});
    EXPECT_TRUE(dosGlob(f.s, f.s.HOMEDIR + "volrdsz.inf").empty());
  }
}

TEST(TestingIfDlOk, AMissingResultFileIsAnErrorOfThisRoutine) {
  Fixture f({}, true);
  onDriveC(f);
  try {
    TESTINGIFDLOK(f.s);
    // FAIL returns from the test instead of throwing, so the handler below sees only the routine's
    // own error.
    FAIL() << "no error";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, 53);
  }
  EXPECT_EQ(f.s.ROUTINE, "TESTINGIFDLOK");
}

TEST(TransferIn, CommandAndTextsForEachWayOfChoosing) {
  struct Case {
    const char* name;
    std::string protocol, hotkeys, keys, bbsid;
    std::string menu;
    std::string key, option;
  };
  const std::string menu = "\r\nPlease select: X)modem, Y)modem, Z)modem, C)ancel: ";
  // Receiving keeps only the first letter of the preference: "Ymodem-G" becomes key Y with option
  // "b ". The ID is upper-cased for the caller's text alone; the command keeps "voltest" as it is.
  const Case cases[] = {
      {"preset Ymodem-G receives with Ymodem", "Ymodem-G", "N", "", "VOLTEST", "", "Y", "b "},
      {"preset Zmodem, ID shown upper-cased", "Zmodem", "N", "", "voltest", "", "Z", "z "},
      // Hot keys do not apply: the answer still ends with Enter.
      {"menu with hot keys on", "None", "Y", "q\rz\r", "VOLTEST", menu + "q\r\n" + menu + "z\r\n", "Z", "z "},
      {"menu X", "None", "N", "x\r", "VOLTEST", menu + "x\r\n", "X", "x "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({}, true);
    onDriveC(f);
    CallerLine line;
    f.s.settings.comDevices['1'] = line.doorDevice();
    RecordingShell& shell = recordShell(f);
    plainScreen(f);
    std::string record = f.path("receive-seen.txt");
    // Each script writes down its own name, which proves that the option letter started the
    // matching program: "b " must leave "rb".
    for (const char* p : {"rz", "rb", "rx"})
      f.s.settings.programs[p] = scriptProgram(f, p, "echo \"$(basename \"$0\")\" > '" + record + "'\n");
    f.s.PROTOCOL = c.protocol;
    f.s.HOTKEYS = c.hotkeys;
    f.s.BBSID = c.bbsid;
    f.type(c.keys);
    std::string logBefore = f.log();

    TRANSFERTHEINFILES(f.s);

    EXPECT_EQ(f.s.XFERKEY, c.key);
    EXPECT_TRUE(f.serial->input.empty());
    EXPECT_EQ(f.serial->output, "Prepare for a file transfer...\r\n" + c.menu +
                                    "\r\nReady to receive the reply packet: VOLTEST.REP\r\n"
                                    "Begin your " + c.key + "modem transfer NOW!\r\n");
    EXPECT_EQ(shell.lines, std::vector<std::string>{"DSZ port 1 speed 2400 r" + c.option + f.s.WORKDIR +
                                                    c.bbsid + ".REP"});
    EXPECT_EQ(readFile(record), "r" + c.option.substr(0, 1) + "\n");
    EXPECT_EQ(f.log(), logBefore);
    EXPECT_EQ(f.serial->closes, 1);
    EXPECT_TRUE(f.serial->isOpen());
  }
}

// The lower-case answer arrives as "C" and ends the menu before the line is released.
TEST(TransferIn, CancelRunsNothing) {
  Fixture f({}, true);
  onDriveC(f);
  RecordingShell& shell = recordShell(f);
  f.type("c\r");
  TRANSFERTHEINFILES(f.s);
  EXPECT_EQ(f.s.XFERKEY, "C");
  EXPECT_TRUE(shell.lines.empty());
  EXPECT_EQ(f.serial->closes, 0);
}

}  // namespace
}  // namespace volmar
