#include "door/platform/recordfile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "door/core/errors.h"
#include "door/platform/platform_testing.h"

namespace volmar {
namespace {

int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DoorError& e) {
    return e.number;
  }
  return 0;
}

TEST(RecordFile, ReadsNulPastTheEndAndWritesExtend) {
  TempSession t;
  t.put("f.dat", std::string(128, 'a') + "bb");
  RecordFile f;
  f.open(t.path("f.dat"), 128);
  EXPECT_EQ(f.read(1), std::string(128, 'a'));
  EXPECT_EQ(f.read(2), "bb" + std::string(126, '\0'));  // a short last record
  EXPECT_EQ(f.read(9), std::string(128, '\0'));

  f.write(4, "rec4");  // past the end: the file grows, the gap reads as NUL
  EXPECT_EQ(f.length(), 4 * 128);
  EXPECT_EQ(f.read(3), std::string(128, '\0'));
  EXPECT_EQ(f.read(4), "rec4" + std::string(124, ' '));
  f.write(1, std::string(200, 'z'));  // cut to the record length
  EXPECT_EQ(t.get("f.dat").substr(0, 129), std::string(128, 'z') + "b");
  f.append("tail");
  EXPECT_EQ(f.length(), 4 * 128 + 4);
}

TEST(RecordFile, RecordCountRoundsHalfToEven) {
  TempSession t;
  struct Case {
    int bytes, reclen, count;
  };
  const Case cases[] = {{0, 64, 0},   {32, 64, 0},   {96, 64, 2},   {640, 64, 10},
                        {650, 64, 10}, {672, 64, 10}, {736, 64, 12}, {700, 64, 11}};
  for (const Case& c : cases) {
    t.put("c.dat", std::string(static_cast<size_t>(c.bytes), 'x'));
    RecordFile f;
    f.open(t.path("c.dat"), c.reclen);
    EXPECT_EQ(f.recordCount(), c.count) << c.bytes << "/" << c.reclen;
  }
}

TEST(RecordFile, FailuresCarryTheirErrorNumbers) {
  TempSession t;
  makeDirs(t.path("folder"));
  RecordFile f;
  EXPECT_EQ(errorOf([&] { f.open(t.path("missing.dat"), 128, false); }), ERR_FILE_NOT_FOUND);
  EXPECT_EQ(errorOf([&] { f.open(t.path("nofolder/x.dat"), 128); }), ERR_PATH_NOT_FOUND);
  EXPECT_EQ(errorOf([&] { f.open(t.path("folder"), 128); }), ERR_PERMISSION);
  f.open("/dev/full", 128, false);
  EXPECT_EQ(errorOf([&] { f.write(1, "x"); }), ERR_DISK_FULL);
  f.close();
  EXPECT_EQ(errorOf([&] { f.read(1); }), ERR_DEVICE_IO);
}

using namespace std::chrono;

// A lock held by one handle makes another wait, in another process and in
// this one (a second handle of the same process must not slip through, and
// closing it must not drop the first one's lock).
TEST(RecordFile, LocksExcludeOtherHandlesAndProcesses) {
  TempSession t;
  const std::string path = t.path("locked.dat");
  RecordFile holder;
  holder.open(path, 128);
  holder.lockRecords(1, 1);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordFile other;
    other.open(path, 128);
    auto start = steady_clock::now();
    other.lockRecords(2, 0);  // other records are free
    bool quick = steady_clock::now() - start < milliseconds(200);
    other.lockRecords(1, 1);  // waits for the holder
    bool sawWrite = other.read(1).substr(0, 6) == "parent";
    _exit(quick && sawWrite ? 0 : 1);
  }
  std::this_thread::sleep_for(milliseconds(300));
  holder.write(1, "parent");
  holder.unlockRecords(1, 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  holder.lockRecords(1, 0);
  {
    RecordFile sibling;  // opened and closed while the lock is held
    sibling.open(path, 128);
  }
  std::atomic<bool> got{false};
  std::thread second([&] {
    RecordFile f;
    f.open(path, 128);
    f.lockRecords(1, 1);
    got = true;
    f.unlockRecords(1, 1);
  });
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(got.load());
  holder.unlockRecords(1, 0);
  second.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace volmar
