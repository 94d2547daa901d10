#include "door/platform/recordfile.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/errors.h"
#include "common/text.h"
#include "testing/platform.h"
#include "testing/filesizelimit.h"
#include "testing/plantedfifo.h"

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
  // A device or a FIFO is no record file, and is refused without waiting.
  EXPECT_EQ(errorOf([&] { f.open("/dev/null", 128, false); }), ERR_PATH_FILE_ACCESS);
  {
    PlantedFifo fifo(t.path("fifo.dat"));
    EXPECT_EQ(errorOf([&] { f.open(t.path("fifo.dat"), 128, false, true); }), ERR_PATH_FILE_ACCESS);
    EXPECT_FALSE(fifo.waitedOn());
  }
  {
    FileSizeLimit full(0);
    f.open(t.path("full.dat"), 128);
    EXPECT_EQ(errorOf([&] { f.write(1, "x"); }), ERR_DISK_FULL);
    f.close();
  }
  EXPECT_EQ(errorOf([&] { f.read(1); }), ERR_DEVICE_IO);
}

// A work file made anew (the packet's MESSAGES.DAT, say) with a link put in
// its place by another account: the link goes, what it names is untouched.
TEST(RecordFile, AFileMadeAnewNeverWritesThroughALink) {
  TempSession t;
  t.put("victim", "keep");
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    const std::string at = t.path("MESSAGES.DAT");
    ::unlink(at.c_str());
    ASSERT_EQ(hard ? ::link(t.path("victim").c_str(), at.c_str()) : ::symlink(t.path("victim").c_str(), at.c_str()), 0);
    RecordFile f;
    f.create(at, 128);
    f.write(1, "packet");
    f.close();
    EXPECT_EQ(t.get("victim"), "keep");
    EXPECT_EQ(t.get("MESSAGES.DAT").substr(0, 6), "packet");
  }
}

std::string rec(char c) { return std::string(128, c); }

// Another program's write to the file, past every handle of the door.
void hostWrite(const std::string& path, off_t at, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A windowed handle reads what one read of the file gave it, yet never what
// has become stale: the door's own writes (through this handle or another)
// are in it, records the file did not hold yet are read again, and a lock
// makes it read the file afresh.
TEST(RecordFile, ReadWindowNeverServesStaleBytes) {
  TempSession t;
  const std::string path = t.path("m.dat");
  t.put("m.dat", rec('a') + rec('b') + "cc");
  RecordFile scan, other;
  scan.open(path, 128);
  scan.readThroughWindow();
  other.open(path, 128);
  EXPECT_EQ(scan.read(1), rec('a'));
  EXPECT_EQ(scan.read(3), "cc" + std::string(126, '\0'));

  hostWrite(path, 256, rec('C') + rec('D'));  // the host finishes record 3 and appends 4
  EXPECT_EQ(scan.read(3), rec('C'));
  EXPECT_EQ(scan.read(4), rec('D'));

  other.write(4, "door");             // another handle of this process
  scan.writeField(3, 122, "1234567");  // this one: only the field, cut at the record's end
  EXPECT_EQ(scan.read(4), "door" + std::string(124, ' '));
  EXPECT_EQ(scan.read(3), std::string(122, 'C') + "123456");
  EXPECT_EQ(t.get("m.dat").substr(256), std::string(122, 'C') + "123456" + "door" + std::string(124, ' '));

  hostWrite(path, 0, "X");  // rewritten in place by the host: seen once a lock is taken
  scan.lockRecords(1, 1);
  EXPECT_EQ(scan.read(1)[0], 'X');
  scan.unlockRecords(1, 1);
}

// A windowed handle reads a file front to back in runs of large reads,
// each byte once, while reads that jump about (a search probing the file,
// with a few records read on from each probe) get no more from the kernel
// than the records they ask for.
TEST(RecordFile, ReadWindowReadsWhatARunOrAProbeNeeds) {
  TempSession t;
  const std::string path = t.path("m.dat");
  std::string bytes;
  for (int r = 0; r < 3000; ++r) bytes += rec(static_cast<char>('a' + r % 26));
  t.put("m.dat", bytes);
  RecordFile f;
  f.open(path, 128);
  f.readThroughWindow();
  for (int r = 1; r <= 3000; ++r) ASSERT_EQ(f.read(r), rec(static_cast<char>('a' + (r - 1) % 26))) << r;
  EXPECT_EQ(f.bytesFromKernel(), static_cast<int64_t>(bytes.size()));

  f.read(1);  // out of the last window
  const int64_t before = f.bytesFromKernel();
  int asked = 0;
  for (int probe = 2900; probe > 0; probe -= 97)
    for (int r = probe; r < probe + 1 + probe % 5; ++r, ++asked) f.read(r);
  EXPECT_EQ(f.bytesFromKernel() - before, asked * 128);
}

// Buffered writes wait while they follow one another and go out before
// anything else touches the handle; a kept record is read once, follows
// this process's writes through any handle and is read anew under a lock.
TEST(RecordFile, BufferedWritesAndAKeptRecord) {
  TempSession t;
  const std::string path = t.path("m.dat");
  t.put("m.dat", rec('a') + rec('b'));
  RecordFile f, other;
  f.open(path, 128);
  f.bufferWrites();
  f.keepRecord(1);
  other.open(path, 128);
  f.write(3, "x");
  f.write(4, "y");
  EXPECT_EQ(t.get("m.dat").size(), 256u) << "still in memory";
  EXPECT_EQ(f.length(), 4 * 128);
  f.write(1, "A");  // elsewhere: the run goes out first
  EXPECT_EQ(t.get("m.dat").substr(256), padRight("x", 128) + padRight("y", 128));
  EXPECT_EQ(f.read(1), padRight("A", 128));
  EXPECT_EQ(t.get("m.dat").substr(0, 128), padRight("A", 128));

  const int64_t before = f.bytesFromKernel();
  other.write(1, "B");
  EXPECT_EQ(f.read(1), padRight("B", 128));
  hostWrite(path, 0, "C");  // another program: seen once a lock is taken
  EXPECT_EQ(f.read(1)[0], 'B');
  EXPECT_EQ(f.bytesFromKernel(), before) << "served from memory";
  f.lockRecords(1, 1);
  EXPECT_EQ(f.read(1)[0], 'C');
  f.unlockRecords(1, 1);
}

struct Recorder : RecordFile::AppendSink {
  void appended(const char* data, size_t size) override { bytes.append(data, size); }
  void changedInPlace() override { changed = true; }
  std::string bytes;
  bool changed = false;
};

// Buffered appends reach the file in order by the time another access of
// the handle, an unlock or the close needs them; the sink sees each byte
// once, in file order; a failed last write is reported by close().
TEST(RecordFile, BufferedAppendsGoOutBeforeTheyAreNeeded) {
  TempSession t;
  const std::string path = t.path("p.dat");
  RecordFile f;
  f.open(path, 5);
  f.bufferAppends();
  Recorder sink;
  f.setAppendSink(&sink);
  f.append("11111");
  f.append("22222");
  EXPECT_EQ(t.get("p.dat"), "") << "still in memory";
  EXPECT_EQ(f.length(), 10);
  EXPECT_EQ(f.read(2), "22222");
  f.append("33333");
  f.lockRecords(1, 0);
  f.append("44444");
  f.unlockRecords(1, 0);
  EXPECT_EQ(t.get("p.dat"), "11111222223333344444");
  const std::string big(RecordFile::kAppendBytes + 3, 'z');
  f.append(big);
  EXPECT_EQ(t.get("p.dat").size(), 20 + big.size()) << "a full buffer goes out at once";
  f.append("55555");
  f.close();
  EXPECT_EQ(t.get("p.dat"), "11111222223333344444" + big + "55555");
  EXPECT_EQ(sink.bytes, t.get("p.dat"));
  EXPECT_FALSE(sink.changed);

  f.open(path, 5);
  f.setAppendSink(&sink);
  f.write(1, "xxxxx");
  EXPECT_TRUE(sink.changed);

  FileSizeLimit full(0);
  f.open(t.path("full.dat"), 128);
  f.bufferAppends();
  f.append("lost");
  EXPECT_EQ(errorOf([&] { f.close(); }), ERR_DISK_FULL);
  EXPECT_FALSE(f.isOpen());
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

  int told[2];
  ASSERT_EQ(pipe(told), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordFile other;
    other.open(path, 128);
    other.lockRecords(2, 0);  // other records are free
    if (::write(told[1], "2", 1) != 1) _exit(2);
    other.lockRecords(1, 1);  // waits for the holder
    bool sawWrite = other.read(1).substr(0, 6) == "parent";
    _exit(sawWrite ? 0 : 1);
  }
  // The child says when it holds records 2 on while record 1 is still held
  // here; the minute is a guard only, for a lock that waits wrongly.
  pollfd said{told[0], POLLIN, 0};
  EXPECT_EQ(poll(&said, 1, 60 * 1000), 1) << "records 2 on waited for the holder of record 1";
  holder.write(1, "parent");
  holder.unlockRecords(1, 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(told[0]);
  close(told[1]);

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
