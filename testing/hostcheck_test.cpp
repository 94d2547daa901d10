// The host-file checks that the fuzz targets and the reliability tests judge
// the door by: a check that takes a file the host could not have written as
// the host's reports the door's faithful handling of it as a fault.
#include "testing/hostcheck.h"

#include <gtest/gtest.h>

#include "door/core/ops.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

// The next record after the door has entered one reply of `records` records
// behind a checkpoint whose NEXTREC field holds `field`.
long nextRecordAfterOneReply(const std::string& field, int records) {
  SampleOptions o;
  o.writeHostFiles = false;
  o.writeExtras = false;
  Fixture f(o);
  std::string checkpoint(128, ' ');
  checkpoint.replace(0, 8, " 114    ");
  checkpoint.replace(74, 7, field);
  checkpoint.replace(126, 2, " 1");
  writeFile(f.path("rbbs/msgs/MESSAGES"), checkpoint);
  f.s.CONFNAME = "MAIN";
  GETHIGHMSGNUM(f.s);
  OPENMSGFILE(f.s);
  f.s.NEXTREC += records - 1;  // as the text records move it on
  UPDATETHECHECKPOINT(f.s);
  f.s.msgFile.close();
  return check::decimalField(f.file("rbbs/msgs/MESSAGES").substr(74, 7));
}

// A number the host spells its way is one after which the door's rewrite
// reads back as the new number; each other spelling below reads back as
// another number, so a check that took it as the host's would blame the
// door for the host file it finds afterwards.
TEST(HostWrittenNumber, IsWhatTheRewriteReadsBackAsTheNewNumber) {
  struct Case {
    const char* field;
    long value;  // as the door reads it
    bool host;
  };
  for (const auto& c : std::vector<Case>{
           {" 46    ", 46, true},
           {" 3     ", 3, true},
           {"46     ", 46, true},
           {" 9999  ", 9999, true},
           {" 03    ", 3, false},  // rewritten " 5" over it: " 53"
           {"003    ", 3, false},
           {"     46", 46, false},
           {" 1 1 4 ", 114, false},
       }) {
    EXPECT_EQ(check::hostWrittenNumber(c.field), c.host) << '"' << c.field << '"';
    const long after = nextRecordAfterOneReply(c.field, 2);
    if (c.host) EXPECT_EQ(after, c.value + 2) << '"' << c.field << '"';
    else EXPECT_NE(after, c.value + 2) << '"' << c.field << '"';
  }
}

}  // namespace
}  // namespace volmar
