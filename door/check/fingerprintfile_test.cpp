// volmar-check on the door's fingerprint file: one it cannot use is an
// error, a damaged one a warning, a sound or missing one nothing at all.
#include "door/check/fingerprintfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "door/reply/fingerprints.h"
#include "testing/hostcheck.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

TEST(InstallCheck, TheFingerprintFile) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setUp;
    std::string kind;  // of the finding; "" = the file is not mentioned
    std::string line;  // what follows the file's path
    int status;
  };
  auto fingerprints = [](Fixture& f) { return f.path("door/VOLMARFP.DAT"); };
  // Written through the door's own store, so the file has the real layout. The store goes out of
  // scope here, before the bytes are read back.
  auto kept = [=](Fixture& f) {
    FingerprintStore store;
    store.open(fingerprints(f));
    store.keep(Fingerprint{12345, 2, 1});
  };
  // Follows the path directly, so a case's line pins the whole wording from the path to the end of
  // the reason.
  const std::string about = " (fingerprints of the replies entered): ";
  const Case cases[] = {
      {"none yet", [](Fixture&) {}, "", "", 0},
      {"a sound one", kept, "", "", 0},
      {"a folder in its place", [=](Fixture& f) { std::filesystem::create_directory(fingerprints(f)); }, "error",
       about + "it is a folder, not a file: without it repeated replies are looked for among each conference's "
               "last 5000 messages only",
       1},
      {"bytes of something else", [=](Fixture& f) { writeFile(fingerprints(f), std::string(700, 'x')); }, "warning",
       about + "it does not begin as a fingerprint file, so the fingerprints it held count for nothing", 0},
      {"a damaged fingerprint",
       [=](Fixture& f) {
         kept(f);
         std::string bytes = readFile(fingerprints(f));
         // Skips the first record's length, so the file still begins properly, then finds the
         // first byte that is not zero, which belongs to the fingerprint just kept. Flipping one
         // bit there damages one fingerprint and leaves the layout sound, so the count must be 1.
         const size_t slot = bytes.find_first_not_of('\0', kFingerprintRecord);
         bytes[slot] ^= 1;
         writeFile(fingerprints(f), bytes);
       },
       "warning", about + "1 of its fingerprints is damaged and counts for nothing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setUp(f);
    // Taken after setUp, so that the case's own files do not count as changes made by the check.
    const auto before = check::snapshot(f.root);
    std::ostringstream out, err;
    const int status = installcheck::runCheck({f.path("door/")}, out, err);
    if (c.kind.empty()) EXPECT_EQ(out.str().find("VOLMARFP.DAT"), std::string::npos) << out.str();
    else EXPECT_NE(out.str().find(c.kind + ": " + fingerprints(f) + c.line), std::string::npos) << out.str();
    // Warnings leave the status at 0; only the error case expects 1.
    EXPECT_EQ(status, c.status) << out.str();
    // The check must leave the door's folder as it found it, even when the file is damaged.
    EXPECT_EQ(check::changedPaths(before, check::snapshot(f.root)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace volmar
