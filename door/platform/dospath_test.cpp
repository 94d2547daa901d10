#include "door/platform/dospath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "door/core/errors.h"
#include "door/platform/platform_testing.h"

namespace volmar {
namespace {

TEST(DosPath, ResolvesCaseDrivesAndNewNames) {
  TempSession t;
  makeDirs(t.path("Door/Tmp"));
  t.put("Door/Tmp/volrdsz.inf", "");
  t.put("Door/Tmp/a.txt", "");
  t.put("Door/Tmp/A.TXT", "");
  t.put("Door/Tmp/B.txt", "");
  t.put("Door/Tmp/b.TXT", "");
  const std::string r = t.root;
  struct Case {
    std::string dos;
    bool forCreate;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\DOOR\\TMP\\VOLRDSZ.INF", false, r + "/Door/Tmp/volrdsz.inf"},
      {"c:/door\\tmp/Volrdsz.Inf", false, r + "/Door/Tmp/volrdsz.inf"},
      {"C:\\DOOR\\TMP\\", false, r + "/Door/Tmp/"},
      {"C:", false, r},
      // An exact spelling wins; otherwise the first spelling in byte order
      // (the upper-case name DOS stored) does.
      {"C:\\DOOR\\TMP\\a.txt", false, r + "/Door/Tmp/a.txt"},
      {"C:\\DOOR\\TMP\\A.TXT", false, r + "/Door/Tmp/A.TXT"},
      {"C:\\DOOR\\TMP\\A.txt", false, r + "/Door/Tmp/A.TXT"},
      {"C:\\DOOR\\TMP\\b.txt", false, r + "/Door/Tmp/B.txt"},
      // A file the door creates gets the DOS name, unless it exists already
      // in another case.
      {"C:\\DOOR\\TMP\\volmar.inf", true, r + "/Door/Tmp/VOLMAR.INF"},
      {"C:\\DOOR\\TMP\\volrdsz.INF", true, r + "/Door/Tmp/volrdsz.inf"},
      {"C:\\DOOR\\TMP\\volmar.inf", false, r + "/Door/Tmp/volmar.inf"},
      {"C:\\DOOR\\NEW\\x.dat", true, r + "/Door/NEW/X.DAT"},
      // An absolute host path is matched the same way, from the root.
      {upperAscii(r + "/door/tmp/volrdsz.inf"), false, r + "/Door/Tmp/volrdsz.inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(hostPath(t.s, c.dos, c.forCreate), c.host) << c.dos;

  try {
    hostPath(t.s, "D:\\DOOR\\X");
    ADD_FAILURE() << "a drive without a folder";
  } catch (const DoorError& e) {
    EXPECT_EQ(e.number, ERR_PATH_NOT_FOUND);
  }
}

// Kept resolutions give what resolving afresh gives, whatever another
// process does to the file in between.
TEST(DosPath, KeptResolutionsFollowFilesChangedMeanwhile) {
  TempSession t;
  makeDirs(t.path("Door/Tmp"));
  t.put("Door/Tmp/note.txt", "");
  const std::string dos = "C:\\DOOR\\TMP\\NOTE.TXT";
  KeptResolutions keep;
  EXPECT_EQ(hostPath(t.s, dos), t.path("Door/Tmp/note.txt"));
  EXPECT_EQ(hostPath(t.s, dos), t.path("Door/Tmp/note.txt"));
  // Renamed into another case.
  std::filesystem::rename(t.path("Door/Tmp/note.txt"), t.path("Door/Tmp/Note.txt"));
  EXPECT_EQ(hostPath(t.s, dos), t.path("Door/Tmp/Note.txt"));
  // The exact spelling asked for appears beside it and wins.
  t.put("Door/Tmp/NOTE.TXT", "");
  EXPECT_EQ(hostPath(t.s, dos), t.path("Door/Tmp/NOTE.TXT"));
  EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\Note.txt"), t.path("Door/Tmp/Note.txt"));
  // Gone: kept as written, or the DOS name for a file to create.
  std::filesystem::remove(t.path("Door/Tmp/NOTE.TXT"));
  std::filesystem::remove(t.path("Door/Tmp/Note.txt"));
  EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\note.txt"), t.path("Door/Tmp/note.txt"));
  EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\note.txt", true), t.path("Door/Tmp/NOTE.TXT"));
  t.put("Door/Tmp/nOTE.txt", "");
  EXPECT_EQ(hostPath(t.s, dos), t.path("Door/Tmp/nOTE.txt"));
}

// A second spelling of a folder on the way is what a kept resolution does
// not look for: it counts once the resolutions are forgotten, at the end of
// the work that kept them, after a file is resolved for creating, and after
// the door removes files.
TEST(DosPath, KeptResolutionsAreForgottenWhenTheDoorChangesFilesAndAtTheEnd) {
  const std::vector<std::pair<std::string, std::function<void(TempSession&)>>> forgetting = {
      {"the end of the work", [](TempSession&) {}},
      {"a file to create", [](TempSession& t) { hostPath(t.s, "C:\\DOOR\\TMP\\NEW.DAT", true); }},
      {"del", [](TempSession& t) { t.s.shell->run(t.s, "del C:\\DOOR\\TMP\\*.BAK"); }},
  };
  for (const auto& [what, forget] : forgetting) {
    TempSession t;
    makeDirs(t.path("Door/Tmp"));
    t.put("Door/Tmp/note.txt", "");
    const std::string dos = "C:\\DOOR\\TMP\\NOTE.TXT";
    {
      KeptResolutions keep;
      EXPECT_EQ(hostPath(t.s, dos), t.path("Door/Tmp/note.txt")) << what;
      makeDirs(t.path("DOOR/TMP"));
      t.put("DOOR/TMP/note.txt", "");
      forget(t);
      if (what != forgetting[0].first) {
        EXPECT_EQ(hostPath(t.s, dos), t.path("DOOR/TMP/note.txt")) << what;
      }
    }
    // The next work that keeps them starts afresh too.
    KeptResolutions next;
    EXPECT_EQ(hostPath(t.s, dos), t.path("DOOR/TMP/note.txt")) << what;
  }
}

TEST(DosPath, WildcardsFollowDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.ndx", "001.NDX", true},      {"*.ndx", "personal.ndx", true}, {"*.ndx", "001.ndxx", false},
      {"*.ndx", "ndx", false},         {"W*.ndx", "w001.NDX", true},    {"blt-0.*", "BLT-0.12", true},
      {"blt-0.*", "blt-0", true},      {"blt-0.*", "blt-01.2", false},  {"*.*", "news", true},
      {"*.*", "VOLTEST.QWK", true},    {"news", "NEWS", true},          {"news", "news.txt", false},
      {"news", "newsx", false},        {"*", "news", true},             {"*", "a.txt", false},
      {"?.txt", "a.TXT", true},        {"a?.txt", "a.txt", true},       {"a?.txt", "abc.txt", false},
      {"VOLTEST.rep", "voltest.REP", true},
  };
  for (const Case& c : cases) EXPECT_EQ(dosWildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(DosPath, GlobListsMatchingFilesSorted) {
  TempSession t;
  makeDirs(t.path("Tmp/x.ndx"));  // a folder never matches
  for (const char* n : {"b.ndx", "A.NDX", "c.dat", ".hidden.ndx"}) t.put(std::string("Tmp/") + n, "");
  EXPECT_EQ(dosGlob(t.s, "C:\\TMP\\*.NDX"),
            (std::vector<std::string>{t.path("Tmp/A.NDX"), t.path("Tmp/b.ndx")}));
  EXPECT_EQ(dosGlob(t.s, "C:\\TMP\\C.DAT"), (std::vector<std::string>{t.path("Tmp/c.dat")}));
  EXPECT_TRUE(dosGlob(t.s, "C:\\TMP\\*.qwk").empty());
  EXPECT_TRUE(dosGlob(t.s, "C:\\NONE\\*.*").empty());
}

}  // namespace
}  // namespace volmar
