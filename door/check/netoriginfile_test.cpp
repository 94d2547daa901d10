// volmar-check on the file of the messages network accounts brought in: it
// is looked at only where volmar.ini names network accounts; one the door
// cannot use is an error, a record cut short a warning.
#include "door/check/netoriginfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "door/host/netorigins.h"
#include "testing/fixture.h"
#include "testing/hostcheck.h"

namespace volmar {
namespace {

TEST(InstallCheck, TheFileOfMessagesNetworkAccountsBroughtIn) {
  struct Case {
    const char* name;
    bool network;  // volmar.ini names a network account
    std::function<void(const std::string&)> setUp;
    std::string kind;  // of the finding; "" = the file is not mentioned
    std::string line;  // what follows the file's path
    int status;
  };
  const std::string about = " (messages the network accounts brought in): ";
  auto folder = [](const std::string& path) { std::filesystem::create_directory(path); };
  auto torn = [](const std::string& path) { writeFile(path, std::string(kNetOriginRecord + 5, ' ')); };
  const Case cases[] = {
      {"none yet", true, [](const std::string&) {}, "", "", 0},
      {"no network account: not looked at", false, folder, "", "", 0},
      {"a folder in its place", true, folder, "error",
       about + "it is a folder, not a file: without it a network account's downloads carry back what it brought in",
       1},
      {"a record cut short", true, torn, "warning", about + "it ends inside a record (a node ended while writing it)",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.network) writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "NETWORK = HUB ONE\n");
    const std::string path = f.path("door/" + std::string(kNetOriginFileName));
    c.setUp(path);
    const auto before = check::snapshot(f.root);
    std::ostringstream out, err;
    const int status = installcheck::runCheck({f.path("door/")}, out, err);
    if (c.kind.empty()) EXPECT_EQ(out.str().find(kNetOriginFileName), std::string::npos) << out.str();
    else EXPECT_NE(out.str().find(c.kind + ": " + path + c.line), std::string::npos) << out.str();
    EXPECT_EQ(status, c.status) << out.str();
    EXPECT_EQ(check::changedPaths(before, check::snapshot(f.root)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace volmar
