#pragma once
// The small installation the fuzz targets and the reliability tests run on.
#include "testing/fixture.h"
#include "tools/sample/sample.h"

namespace volmar::fuzz {

// The main conference, one the caller belongs to and one the caller does
// not, a dozen messages each.
inline SampleOptions smallInstallation() {
  SampleOptions o;
  o.conferences = {{1, "MAIN"}, {3, "PCTECH"}, {5, "PRIVATE"}};
  o.messagesPerConference = 12;
  o.writeExtras = false;
  return o;
}

// The door folder named the way the sysop's configuration names it, on
// drive C (the installation's root), so that the shell's command forms take
// its paths as paths.
inline void onDriveC(Session& s) {
  s.HOMEDIR = "C:\\DOOR\\";
  s.WORKDIR = "C:\\DOOR\\TMP\\";
}
inline void onDriveC(Fixture& f) { onDriveC(f.s); }

}  // namespace volmar::fuzz
