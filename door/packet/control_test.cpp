// CONTROL.DAT line by line for a known session.
#include <gtest/gtest.h>

#include "testing/packet.h"

namespace volmar {
namespace {

using namespace volmar::testing;

// Gives the caller's record a different value in each field, so that a swapped line shows up. The
// record must be on disk before OPENUSERFILE reads it, and CONTROLDAT then writes from the
// session.
std::string controlFor(Fixture& f) {
  SampleUser u = caller(f);
  u.city = "BOSTON, MA";
  u.lastCall = "05-10-93";
  u.stat1 = 7;
  u.stat2 = 12.5f;
  u.stat3 = -3;
  // 0.1 has no exact binary form: the file must still show "0.1", not the digits of the nearest
  // single.
  u.stat4 = 0.1f;
  u.stat5 = 300;
  writeUserFile(f.path(userFileOf("MAIN")), {u}, 64);
  f.s.CONFNAME = "MAIN";
  OPENUSERFILE(f.s);
  CONTROLDAT(f.s);
  return f.file("door/TMP/CONTROL.DAT");
}

// The last line gets its CR LF too, as in the files the door writes.
std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\r\n";
  return out;
}

TEST(ControlDat, EveryLineOfAKnownSession) {
  PacketFixture f;  // conferences 1-5 and 7: number 6 is a gap
  // The city keeps the blanks that fill it to 24 characters; CONTROLDAT does not trim it.
  const std::string city = padRight("BOSTON, MA", 24);
  // Six conferences have names, so the count line is 6 - 1 = 5, and the numbers go from 5 straight
  // to 7.
  EXPECT_EQ(controlFor(f),
            lines({"VOLMAR TEST BBS", city, "(617) 555-1212", "JANE SYSOP", "1234,VOLTEST", "05-17-1993,10:00:00",
                   "JOHN SMITH", "", "", "", "5", "1", "MAIN", "2", "SYSOP", "3", "PCTECH", "4", "RADIO", "5",
                   "PRIVATE", "7", "TRADE", "WELCOME", "NEWS", "EPILOG", "", "", "JOHN SMITH", "", city, "", "", "50",
                   "", "05-10-93", "", "7", "", "12.5", "-3", "0.1", "300", "", "", "", "", "", "", "10:00", "05-17-93",
                   "VOLMAR TEST BBS", ""}));
}

TEST(ControlDat, TheSysopIsWrittenAsSysop) {
  SampleOptions o;
  o.firstName = "SYSOP";
  PacketFixture f(o);
  // CONTROLDAT writes "SYSOP" only when the caller's name equals SYSOPNAME.
  ASSERT_EQ(f.s.USERNAME, "JANE SYSOP");
  std::string control = controlFor(f);
  EXPECT_NE(control.find("\r\n05-17-1993,10:00:00\r\nSYSOP\r\n"), std::string::npos);
  EXPECT_NE(control.find("\r\nEPILOG\r\n\r\n\r\nSYSOP\r\n"), std::string::npos);
  // The search starts at the date line because the real name rightly stands above it, on the
  // sysop's own line.
  EXPECT_EQ(control.find("JANE SYSOP\r\n", control.find("05-17-1993")), std::string::npos);
}

// Written with CONTROL.DAT: what the door understands, and the caller's
// subscriptions by scan type (all new mail, own mail only, not selected).
TEST(ControlDat, DoorIdAndToReaderOfAKnownSession) {
  PacketFixture f;  // conferences 1-5 and 7: number 6 is a gap
  f.s.CONFSEL[1] = "S";
  f.s.CONFSEL[2] = "AY";
  f.s.CONFSEL[3] = "25";
  f.s.CONFSEL[4] = "MS";
  // Number 5 is left unset, so its AREA line carries no flag.
  f.s.CONFSEL[7] = "A";
  controlFor(f);
  EXPECT_EQ(f.file("door/TMP/DOOR.ID"),
            lines({"DOOR = VOLMAR", "VERSION = 1.3", "SYSTEM = RBBS", "CONTROLNAME = VOLMAR", "CONTROLTYPE = ADD",
                   "CONTROLTYPE = DROP", "CONTROLTYPE = RESET"}));
  EXPECT_EQ(f.file("door/TMP/TOREADER.EXT"),
            lines({"AREA 1 a", "AREA 2 p", "AREA 3 a", "AREA 4 p", "AREA 5", "AREA 7 a"}));
}

}  // namespace
}  // namespace volmar
