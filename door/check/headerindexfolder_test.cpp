// volmar-check on the folder of the door's header chain copies: one the door
// cannot write is a warning (the door works, slower), named with the
// setting that chose it.
#include "door/check/headerindexfolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "testing/fixture.h"
#include "testing/hostcheck.h"

namespace volmar {
namespace {

TEST(InstallCheck, TheFolderOfTheHeaderChainCopies) {
  struct Case {
    const char* name;
    std::string setting;  // HEADERINDEX's folder, relative to the installation; "" = not set
    bool make, readOnly;
    std::string finding;  // "" = nothing said; else what follows "warning: "
  };
  const Case cases[] = {
      {"beside the profile file", "", false, false, ""},
      {"a folder of its own", "index", true, false, ""},
      {"a folder that is not there", "gone", false, false,
       "ROOT/gone (HEADERINDEX, the copies of the message files' header chains): the folder ROOT/gone does not "
       "exist: every scan walks each message file's headers from the first"},
      {"a folder the door cannot write", "index", true, true,
       "ROOT/index (HEADERINDEX, the copies of the message files' header chains): the folder ROOT/index cannot be "
       "written: every scan walks each message file's headers from the first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readOnly && geteuid() == 0) continue;  // root writes everywhere
    Fixture f;
    if (!c.setting.empty())
      writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "HEADERINDEX = " + f.path(c.setting) + "\n");
    if (c.make) std::filesystem::create_directory(f.path(c.setting));
    if (c.readOnly) std::filesystem::permissions(f.path(c.setting), std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::owner_exec);
    const auto before = check::snapshot(f.root);
    std::ostringstream out, err;
    const int status = installcheck::runCheck({f.path("door/")}, out, err);
    std::string finding = c.finding;
    for (size_t at; (at = finding.find("ROOT")) != std::string::npos;) finding.replace(at, 4, f.root);
    if (finding.empty()) EXPECT_EQ(out.str().find("header chains"), std::string::npos) << out.str();
    else EXPECT_NE(out.str().find("warning: " + finding), std::string::npos) << out.str();
    EXPECT_EQ(status, 0) << out.str();
    EXPECT_EQ(check::changedPaths(before, check::snapshot(f.root)), std::vector<std::string>{});
    if (c.readOnly) std::filesystem::permissions(f.path(c.setting), std::filesystem::perms::owner_all);
  }
}

}  // namespace
}  // namespace volmar
