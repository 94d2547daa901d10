#include "door/check/trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "door/check/check.h"
#include "testing/plantedfifo.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

// The check's lines about files of the installation others may write.
std::string writersFound(Fixture& f) {
  std::ostringstream out, err;
  installcheck::runCheck({f.path("door/")}, out, err);
  std::string found;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);)
    if (line.find(", not only by its owner") != std::string::npos) found += line + "\n";
  return found;
}

// The door folder, its own files and the programs volmar.ini names are for
// the sysop to change: one that the group or every account may write (or
// a folder on the way to it) is named, once, as an error. A sticky folder
// on the way (like /tmp) lets nobody replace another's entries.
TEST(WhoMayChange, WhatOthersCanWriteIsNamed) {
  struct Case {
    const char* why;
    const char* path;  // relative to the installation, "" for none
    mode_t mode;
    const char* said;  // what the line says about it, "" for no line
  } cases[] = {
      {"the sample as written", "", 0, ""},
      {"settings the group may write", "door/volmar.ini", 0664, "door/volmar.ini: it can be written by the group"},
      {"a configuration every account may write", "door/VOLMAR.CFG", 0606, "door/VOLMAR.CFG: it can be written by every account"},
      {"a door folder the group may write", "door", 0775, "door: it can be written by the group"},
      {"a sticky door folder", "door", 01777, ""},
      {"a transfer program the group may write", "bin/sz", 0775, "bin/sz: it can be written by the group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Fixture f;
    makeDirs(f.path("bin"));
    writeFile(f.path("bin/sz"), "#!/bin/sh\nexit 0\n");
    ::chmod(f.path("bin/sz").c_str(), 0755);
    writeFile(f.path("door/volmar.ini"), f.file("door/volmar.ini") + "SZ = " + f.path("bin/sz") + "\n");
    if (*c.path) {
      ASSERT_EQ(::chmod(f.path(c.path).c_str(), c.mode), 0);
    }
    const std::string found = writersFound(f);
    if (*c.said) {
      EXPECT_NE(found.find(f.root + "/" + c.said), std::string::npos) << found;
      EXPECT_EQ(found.find('\n'), found.size() - 1) << "more than one line: " << found;
    } else {
      EXPECT_EQ(found, "");
    }
  }
}

// What the door would refuse at start for who may have written it (the
// settings, configuration and list of a door folder, a node's drop file)
// the check names as an error.
TEST(WhoMayChange, StartFilesTheDoorRefusesAreNamed) {
  struct Case {
    const char* path;
    mode_t mode;      // 0: given to another account instead (root only)
    const char* said;
  } cases[] = {
      {"rbbs/DORINFO0.DEF", 0664, "rbbs/DORINFO0.DEF: the drop file of node 0 can be written by the group"},
      {"rbbs/DORINFO0.DEF", 0, "rbbs/DORINFO0.DEF: the drop file of node 0 belongs to the account number 54321"},
      {"door/VOLMAR.LST", 0, "door/VOLMAR.LST: it belongs to the account number 54321"},
      {"door/volmar.ini", 0, "door/volmar.ini: it belongs to the account number 54321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    if (c.mode == 0 && geteuid() != 0) continue;  // only root gives a file away
    Fixture f;
    if (c.mode) {
      ASSERT_EQ(::chmod(f.path(c.path).c_str(), c.mode), 0);
    } else {
      ASSERT_EQ(::chown(f.path(c.path).c_str(), 54321, static_cast<gid_t>(-1)), 0);
    }
    std::ostringstream out, err;
    EXPECT_EQ(installcheck::runCheck({f.path("door/"), "0"}, out, err), 1);
    EXPECT_NE(out.str().find(f.root + "/" + c.said), std::string::npos) << out.str();
  }
}

// A FIFO in place of the node's drop file is named at once, as the door
// refuses it, instead of holding the check in its open.
TEST(WhatIsInAFilesPlace, AFifoDropFileIsNamedAtOnce) {
  Fixture f;
  PlantedFifo fifo(f.path("rbbs/DORINFO1.DEF"));
  ASSERT_TRUE(fifo.made());
  std::ostringstream out, err;
  EXPECT_EQ(installcheck::runCheck({f.path("door/"), "1"}, out, err), 1);
  EXPECT_FALSE(fifo.waitedOn());
  EXPECT_NE(out.str().find("DORINFO1.DEF: the drop file of node 1 is not a plain file"), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace volmar
