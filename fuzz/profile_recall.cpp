// Fuzz target: the profile recall. The input is the whole profile file; the
// door looks for the caller's block and loads it into the session, then the
// selections it restored drive the new-mail check, as they would at the
// caller's next command.
//
// Beyond the harness's rule: a recall never writes the profile file, and
// every selection it restores fits the layout (three characters at most).
#include "fuzz/harness.h"

using namespace volmar;

void fuzz::writeSeeds(const std::string& folder) {
  Fixture f(smallInstallation());
  f.s.PROTOCOL = "Zmodem";
  f.s.NEWSPREF = "Y";
  f.s.CONFSEL[1] = "A";
  f.s.CONFSEL[3] = "25";
  f.s.SELCOUNT = 2;
  f.s.QUIETRECALL = 0;
  fuzz::runAsDoor(f.s, [](Session& s) { SAVEPROFILE(s); });
  f.s.profileFile.close();
  const std::string own = f.file("door/VOLMAR.PRO");
  writeSeed(folder, "own-block", own);
  // Another caller's block first, then the caller's with "SINCE LC".
  std::string other = own;
  other.replace(0, 10, "AL JONESY ");
  std::string since = own;
  if (since.size() >= 64) since.replace(56, 8, "SINCE LC");
  writeSeed(folder, "second-block-since-lc", other + since);
  writeSeed(folder, "cut-short", own.substr(0, own.size() / 2));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto fixture = fuzz::freshSession();
  Fixture& f = *fixture;
  fuzz::onDriveC(f);
  const std::string file = fuzz::bytes(data, size);
  writeFile(f.path("door/VOLMAR.PRO"), file);
  f.s.QUIETRECALL = 0;
  fuzz::runAsDoor(f.s, [](Session& s) { RECALLPROFILE(s); });
  f.s.profileFile.close();
  if (f.file("door/VOLMAR.PRO") != file) fuzz::finding("the recall changed the profile file");
  for (int c = 1; c <= f.s.CONFNUM && c <= CONFMAX; ++c)
    if (f.s.CONFSEL[static_cast<size_t>(c)].size() > 3)
      fuzz::finding("conference " + std::to_string(c) + " got the selection " + f.s.CONFSEL[static_cast<size_t>(c)]);
  // The caller answers the check's pauses, which would otherwise wait out
  // the idle limit on the fake clock.
  for (int i = 0; i < 4; ++i) f.answer("<press return to continue>", "\r");
  if (!f.s.exiting) fuzz::runAsDoor(f.s, [](Session& s) { CHECKFORNEWMAIL(s); });
  return 0;
}
