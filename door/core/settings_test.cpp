/*
 * Checks readSettings through real files: each test writes a volmar.ini under its fixture's door
 * folder and reads it back. One test covers values that are accepted and how they are normalised,
 * one the defaults and the rule for a repeated key, and one the refusals. The refusals run from a
 * table, where each message must name the file and hold a given piece of text.
 */
#include "door/core/settings.h"

#include <gtest/gtest.h>

#include "testing/fixture.h"

namespace volmar {
namespace {

// Returns the path it wrote, so that a call can stand directly as the argument of readSettings.
std::string writeIni(const Fixture& f, const std::string& text) {
  std::string path = f.path("door/volmar.ini");
  writeFile(path, text);
  return path;
}

// The lines end in CR LF, so each exact comparison also shows that the CR was dropped. Keys come
// in mixed case, and "DRIVE  d" has two blanks and a small letter, yet must be found under 'D'.
TEST(Settings, ReadsEveryKeyInAnyCaseWithComments) {
  Fixture f;
  std::string path = writeIni(f,
                              "; installation\r\n"
                              "bbsname = The Harbour BBS ; our name\r\n"
                              "BbsId=harbour\r\n"
                              "INSTALLNUM = 42\r\n"
                              "COM2 = /dev/ttyUSB0\r\n"
                              "comz = /dev/ttyS9\r\n"
                              "COM3 = stdio\r\n"
                              "CONSOLE = /var/log/bbs/node.console\r\n"
                              "DRIVE  d = /srv/bbs\r\n"
                              "SZ = /opt/lrzsz/sz\r\n"
                              "UNZIPMAXMEMBERS = 50\r\n"
                              "UNZIPMAXBYTES = 1000000\r\n"
                              "TRANSFERLIMIT = 600\r\n"
                              "charset = utf-8\r\n"
                              "CONSOLEMAXBYTES = 65536\r\n"
                              "DEFLATELEVEL = 9\r\n"
                              "HEADERINDEX = /srv/bbs/index\r\n"
                              "comkeys = terminal\r\n"
                              "\r\n");
  Settings st = readSettings(path);
  // Both the comment and the blank in front of its ";" must be gone, while the blanks inside the
  // name stay.
  EXPECT_EQ(st.BBSNAME, "The Harbour BBS");
  EXPECT_EQ(st.BBSID, "HARBOUR");
  EXPECT_EQ(st.INSTALLNUM, "42");
  EXPECT_EQ(st.comDevices['1'], "/dev/ttyS0");  // default kept
  EXPECT_EQ(st.comDevices['2'], "/dev/ttyUSB0");
  EXPECT_EQ(st.comDevices['Z'], "/dev/ttyS9");
  EXPECT_EQ(st.comDevices['3'], kStdioLine);  // the word in any case
  EXPECT_EQ(st.consoleFile, "/var/log/bbs/node.console");
  EXPECT_EQ(st.drives['D'], "/srv/bbs");
  EXPECT_EQ(st.programs["sz"], "/opt/lrzsz/sz");
  // Setting SZ must leave the other transfer programs at their defaults.
  EXPECT_EQ(st.programs["rz"], "rz");
  EXPECT_EQ(st.unzipMaxMembers, 50);
  EXPECT_EQ(st.unzipMaxBytes, 1000000);
  EXPECT_EQ(st.transferLimitSeconds, 600);
  EXPECT_EQ(st.charset, Charset::Utf8);
  EXPECT_EQ(st.consoleMaxBytes, 65536);
  EXPECT_EQ(st.deflateLevel, 9);
  EXPECT_EQ(st.headerIndexFolder, "/srv/bbs/index");
  EXPECT_TRUE(st.comTerminalKeys);
}

TEST(Settings, InstallNumDefaultsToZeroAndTheConsoleToNowhere) {
  Fixture f;
  // The file gives only the one required key, so the values checked from st are the defaults of
  // Settings.
  Settings st = readSettings(writeIni(f, "BBSID = ABC\n"));
  EXPECT_EQ(st.INSTALLNUM, "0");
  EXPECT_EQ(st.consoleFile, "");
  EXPECT_EQ(st.charset, Charset::Cp437);
  EXPECT_EQ(st.deflateLevel, 0);  // chosen by the line
  // A later line wins: the launcher appends its choice for the connection.
  EXPECT_EQ(readSettings(writeIni(f, "BBSID = ABC\nCHARSET = UTF8\nCHARSET = CP437\n")).charset, Charset::Cp437);
  EXPECT_EQ(st.consoleMaxBytes, 1024 * 1024);
  EXPECT_FALSE(st.comTerminalKeys);
}

// The texts fail at different stages: reading the file, splitting a line, checking a value, or the
// BBSID check after the last line. "just words" has no key to name, so its message is recognised
// by the line number instead.
TEST(Settings, RefusedFilesNameTheFileAndTheKey) {
  struct Case {
    const char* text;  // nullptr: no file at all
    const char* mentions;
  } cases[] = {
      {nullptr, "BBSID"},
      {"BBSNAME = X\n", "BBSID"},
      {"BBSID =\n", "BBSID"},
      {"BBSID = TOOLONGID\n", "BBSID"},
      {"BBSID = BAD-ID\n", "BBSID"},
      {"BBSID = OK\nBBSDI = TYPO\n", "BBSDI"},
      {"BBSID = OK\njust words\n", "line 2"},
      {"BBSID = OK\nINSTALLNUM = twelve\n", "INSTALLNUM"},
      {"BBSID = OK\nTRANSFERLIMIT = -5\n", "TRANSFERLIMIT"},
      {"BBSID = OK\nCONSOLE =\n", "CONSOLE"},
      {"BBSID = OK\nCHARSET = ISO-8859-1\n", "CHARSET must be CP437 or UTF-8"},
      {"BBSID = OK\nCONSOLEMAXBYTES = 100\n", "CONSOLEMAXBYTES must be at least 4096"},
      {"BBSID = OK\nDEFLATELEVEL = 13\n", "DEFLATELEVEL must be 1 to 12, found \"13\""},
      {"BBSID = OK\nHEADERINDEX = index\n", "HEADERINDEX needs the full path of a folder, found \"index\""},
      {"BBSID = OK\nDEFLATELEVEL = 0\n", "DEFLATELEVEL must be 1 to 12"},
      {"BBSID = OK\nDEFLATELEVEL = high\n", "DEFLATELEVEL must be a whole number"},
      {"BBSID = OK\nCOMKEYS = ANSI\n", "COMKEYS must be BYTES or TERMINAL"},
      {"BBSID = OK\nNETWORK = HUB ONE,,HUB TWO\n", "NETWORK needs account names"},
      {"BBSID = OK\nNETMAXTOTAL = 0\n", "NETMAXTOTAL must be 1 to 32767"},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::string path = f.path("door/volmar.ini");
    // With no text the file must really be absent, so one that is already there is removed. The
    // message for that case mentions BBSID through its closing hint.
    if (c.text) writeIni(f, c.text);
    else std::remove(path.c_str());
    try {
      readSettings(path);
      // Reached only when readSettings did not throw. ADD_FAILURE does not end the test, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted: " << (c.text ? c.text : "(no file)");
    } catch (const SettingsError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(path), std::string::npos) << what;
      // The expected text is only a part of the message, so the wording around it may change
      // without breaking the test.
      EXPECT_NE(what.find(c.mentions), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace volmar
