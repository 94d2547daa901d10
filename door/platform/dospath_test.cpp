#include "door/core/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "testing/platform.h"

namespace volmar {
namespace {

// While it lives, every folder counts as settled (unchanged for an hour),
// however recently it changed, so that its listing is kept.
struct SettledFolders {
  SettledFolders() { shiftFolderClockForTesting(3600); }
  ~SettledFolders() { shiftFolderClockForTesting(0); }
};

// Stamps a folder and every folder in it as last modified long ago, as an
// installation untouched for years is: a change made afterwards stamps the
// folder now, which its kept stamp cannot equal. (A test cannot rely on a
// change stamping anew otherwise: two changes within one tick of the file
// system's clock stamp the same time, which is why only settled folders are
// kept.)
void stampLongAgo(const std::string& folder) {
  const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};  // 1 January 2000
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_directory()) {
      ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), longAgo, 0), 0) << e.path();
    }
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), longAgo, 0), 0) << folder;
}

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
  auto resolveAll = [&](const char* pass) {
    for (const Case& c : cases) EXPECT_EQ(hostPath(t.s, c.dos, c.forCreate), c.host) << c.dos << ", " << pass;
  };
  resolveAll("folders read");
  // The same from listings of the folders kept (first kept, then used).
  {
    SettledFolders settled;
    stampLongAgo(t.root);
    resolveAll("listings kept");
    resolveAll("from the kept listings");
  }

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
      {"del", [](TempSession& t) { runShell(t.s, "del C:\\DOOR\\TMP\\*.BAK"); }},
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

// A settled folder is read once, and its listing then answers every name
// until something changes the folder: whatever another process does, each
// lookup gives what a fresh listing would.
TEST(DosPath, FolderListingsAreKeptUntilTheFolderChanges) {
  struct Case {
    const char* what;
    std::function<void(TempSession&)> change;
    const char* note;   // what C:\DOOR\TMP\NOTE.TXT then is
    const char* other;  // and C:\DOOR\TMP\OTHER.DAT
  };
  const Case cases[] = {
      // An earlier spelling in byte order wins over the one listed.
      {"another spelling added", [](TempSession& t) { t.put("Door/Tmp/Note.txt", ""); }, "Note.txt", "Other.dat"},
      {"removed", [](TempSession& t) { std::filesystem::remove(t.path("Door/Tmp/note.txt")); }, "NOTE.TXT",
       "Other.dat"},
      {"renamed into another case",
       [](TempSession& t) { std::filesystem::rename(t.path("Door/Tmp/note.txt"), t.path("Door/Tmp/Note.txt")); },
       "Note.txt", "Other.dat"},
      // Another folder (another inode) in its place, stamped as modified
      // at the same moment.
      {"folder replaced",
       [](TempSession& t) {
         std::filesystem::rename(t.path("Door/Tmp"), t.path("Door/Old"));
         makeDirs(t.path("Door/Tmp"));
         t.put("Door/Tmp/Note.txt", "");
         stampLongAgo(t.path("Door/Tmp"));
       },
       "Note.txt", "OTHER.DAT"},
  };
  SettledFolders settled;
  for (const Case& c : cases) {
    TempSession t;
    makeDirs(t.path("Door/Tmp"));
    t.put("Door/Tmp/note.txt", "");
    t.put("Door/Tmp/Other.dat", "");
    stampLongAgo(t.root);
    const long before = folderReadsForTesting();
    EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\NOTE.TXT"), t.path("Door/Tmp/note.txt")) << c.what;
    EXPECT_EQ(folderReadsForTesting() - before, 3) << c.what;  // the drive's folder, DOOR and TMP
    EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\OTHER.DAT"), t.path("Door/Tmp/Other.dat")) << c.what;
    EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\NONE.DAT"), t.path("Door/Tmp/NONE.DAT")) << c.what;
    EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\NOTE.TXT"), t.path("Door/Tmp/note.txt")) << c.what;
    EXPECT_EQ(folderReadsForTesting() - before, 3) << c.what;

    c.change(t);
    EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\NOTE.TXT"), t.path(std::string("Door/Tmp/") + c.note)) << c.what;
    EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\OTHER.DAT"), t.path(std::string("Door/Tmp/") + c.other)) << c.what;
  }
}

// The door's own creations and removals in a folder whose listing is kept
// are seen by the next lookup: they change the folder's stamps as any
// other process's do (forgetting kept resolutions leaves the listings be).
TEST(DosPath, FolderListingsFollowTheDoorsOwnChanges) {
  struct Case {
    const char* what;
    std::function<void(TempSession&)> act;
    const char* dos;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"a file created", [](TempSession& t) { writeFile(hostPath(t.s, "C:\\DOOR\\TMP\\new.dat", true), ""); },
       "C:\\DOOR\\TMP\\new.dat", "Door/Tmp/new.dat", "Door/Tmp/NEW.DAT"},
      {"copy", [](TempSession& t) { t.shell("copy C:\\DOOR\\TMP\\NOTE.TXT C:\\DOOR\\TMP\\copy.dat"); },
       "C:\\DOOR\\TMP\\copy.dat", "Door/Tmp/copy.dat", "Door/Tmp/COPY.DAT"},
      {"del", [](TempSession& t) { t.shell("del C:\\DOOR\\TMP\\NOTE.TXT"); }, "C:\\DOOR\\TMP\\NOTE.TXT",
       "Door/Tmp/note.txt", "Door/Tmp/NOTE.TXT"},
      {"a folder created", [](TempSession& t) { makeDirs(hostPath(t.s, "C:\\DOOR\\sub", true)); }, "C:\\DOOR\\sub\\",
       "Door/sub/", "Door/SUB/"},
  };
  SettledFolders settled;
  for (const Case& c : cases) {
    TempSession t;
    makeDirs(t.path("Door/Tmp"));
    t.put("Door/Tmp/note.txt", "");
    stampLongAgo(t.root);
    EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\NOTE.TXT"), t.path("Door/Tmp/note.txt")) << c.what;
    EXPECT_EQ(hostPath(t.s, c.dos), t.path(c.before)) << c.what;
    c.act(t);
    EXPECT_EQ(hostPath(t.s, c.dos), t.path(c.after)) << c.what;
  }
}

// A folder changed a moment ago may change again within the same tick of
// its stamps, unseen: it is read every time. (The folders are stamped ahead
// of the clock here, which holds however long the test is held up.)
TEST(DosPath, FoldersChangedJustNowAreReadEveryTime) {
  TempSession t;
  makeDirs(t.path("Door/Tmp"));
  t.put("Door/Tmp/note.txt", "");
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec ahead[2] = {{now.tv_sec + 86400, 0}, {now.tv_sec + 86400, 0}};
  for (const char* folder : {"", "Door", "Door/Tmp"})
    ASSERT_EQ(::utimensat(AT_FDCWD, t.path(folder).c_str(), ahead, 0), 0) << folder;
  const long before = folderReadsForTesting();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(hostPath(t.s, "C:\\DOOR\\TMP\\NOTE.TXT"), t.path("Door/Tmp/note.txt"));
    EXPECT_EQ(folderReadsForTesting() - before, 3 * i);  // the drive's folder, DOOR and TMP each time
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
