// The door killed (SIGKILL) at any point of an operation that changes host
// files leaves them consistent: a reply is visible only whole, a user record
// is either as it was or as the door meant it, never torn.
//
// The operation runs in a child process that this one traces; the child is
// killed right after its k-th write system call into the installation, for
// every k from the first such write to the last. Only writes whose file lies
// in the installation count: the console, the log of a sanitizer and the
// pipes its run time writes to (how often depends on what it has met before)
// are no part of the operation, and counting them would move the k-th write;
// nor do writes into unnamed files, which vanish with the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/hostcheck.h"
#include "testing/installation.h"
#include "testing/replies.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

struct TracedRun {
  int writes = 0;         // write system calls the child made
  bool finished = false;  // it ran to its end before the k-th
};

bool isWrite(long nr) {
#if defined(__x86_64__)
  return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev || nr == SYS_pwritev2;
#else
  (void)nr;
  return false;
#endif
}

// The file an open descriptor of process `pid` refers to ("" when none).
std::string descriptorTarget(pid_t pid, long fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// The folder as the kernel names it (through any symbolic links), with a
// trailing slash.
std::string canonicalFolder(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  std::string out = real ? real : folder;
  std::free(real);
  return out + "/";
}

// Runs `work` in a traced child and kills it right after its k-th write
// into a file under `folder`.
TracedRun runKilledAfter(int k, const std::string& folder, const std::function<void()>& work) {
  const std::string under = canonicalFolder(folder);
  TracedRun run;
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    try {
      work();
    } catch (...) {
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool inside = false;
  int deliver = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    deliver = 0;
    if (waitpid(pid, &status, 0) < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      run.finished = WIFEXITED(status);
      break;
    }
    if (!WIFSTOPPED(status)) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);
      continue;
    }
    inside = !inside;
    if (inside) continue;
#if defined(__x86_64__)
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (!isWrite(static_cast<long>(regs.orig_rax))) continue;
    // At the call's end the descriptor is still open. A file without a
    // name (the packet's deflate stream waits in one) ends with the process
    // and leaves nothing a kill could tear; which thread writes it varies.
    const std::string target = descriptorTarget(pid, static_cast<long>(regs.rdi));
    if (target.rfind(under, 0) != 0 || (target.size() >= 10 && target.compare(target.size() - 10, 10, " (deleted)") == 0)) continue;
#endif
    if (++run.writes == k) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  return run;
}

// One write into a file of a scratch folder, one to a pipe: tracing works
// when the first counts and the second does not.
bool tracingWorks() {
#if defined(__x86_64__)
  std::string pattern = std::filesystem::temp_directory_path().string() + "/volmar-trace-XXXXXX";
  if (!::mkdtemp(pattern.data())) return false;
  const std::string folder = pattern, file = folder + "/f";
  TracedRun r = runKilledAfter(1 << 30, folder, [&] {
    int fds[2];
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    if (::write(fd, "x", 1) < 0 || ::pipe(fds) != 0 || ::write(fds[1], "x", 1) < 0) _exit(1);
  });
  std::remove(file.c_str());
  ::rmdir(folder.c_str());
  return r.finished && r.writes == 1;
#else
  return false;
#endif
}

std::map<std::string, std::string> hostFiles(const Fixture& f, const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& [path, bytes] : check::snapshot(f.path(folder)))
    if (path.back() != '/') out[path] = bytes;
  return out;
}

// Every message file consistent, and the messages that were there before
// byte-identical. Returns the number of messages added in all files.
long expectMessageFilesConsistent(const std::map<std::string, std::string>& before,
                                  const std::map<std::string, std::string>& after, const std::string& when) {
  long added = 0;
  for (const auto& [name, bytes] : after) {
    check::MessageFileShape now, old;
    EXPECT_EQ(check::messageFileProblem(bytes, &now), "") << name << " " << when;
    auto it = before.find(name);
    if (it == before.end()) continue;
    check::messageFileProblem(it->second, &old);
    size_t kept = static_cast<size_t>(old.nextRec - 1) * 128;
    EXPECT_EQ(bytes.substr(128, kept - 128), it->second.substr(128, kept - 128)) << name << " " << when;
    added += now.messages - old.messages;
  }
  return added;
}

// Four replies to the main conference (one a header alone) and two to
// another, each with a text of its own.
std::string sixReplies(const std::string& bbsId) {
  std::vector<replies::Reply> rs;
  for (int i = 1; i <= 6; ++i) {
    replies::Reply r;
    r.conference = i <= 4 ? 1 : 3;
    r.subject = "Reply " + std::to_string(i);
    r.lines.clear();
    if (i != 2)
      for (int l = 0; l < i * 3; ++l) r.lines.push_back("Reply " + std::to_string(i) + " line " + std::to_string(l) + " of a longer text");
    rs.push_back(r);
  }
  return replies::replyFile(bbsId, rs);
}

SampleOptions small() {
  SampleOptions o;
  o.conferences = {{1, "MAIN"}, {3, "PCTECH"}};
  o.messagesPerConference = 10;
  o.writeExtras = false;
  return o;
}

TEST(KillSafety, ReplyImportKilledAtEveryWriteLeavesWholeMessagesOnly) {
  if (!tracingWorks()) GTEST_SKIP() << "process tracing is not available here";
  auto import = [](Session& s) { WRITENEWMESSAGES(s); POSTTHEULCOUNT(s); };
  int total = 0;
  {
    Fixture f(small());
    writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), sixReplies(f.s.BBSID));
    TracedRun all = runKilledAfter(1 << 30, f.root, [&] { import(f.s); });
    ASSERT_TRUE(all.finished);
    total = all.writes;
  }
  ASSERT_GT(total, 12);  // six headers, their text records and checkpoints

  long lastAdded = -1;
  for (int k = 1; k <= total; ++k) {
    Fixture f(small());
    writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), sixReplies(f.s.BBSID));
    auto before = hostFiles(f, "rbbs/msgs");
    TracedRun run = runKilledAfter(k, f.root, [&] { import(f.s); });
    ASSERT_FALSE(run.finished) << "k=" << k;
    auto after = hostFiles(f, "rbbs/msgs");
    long added = expectMessageFilesConsistent(before, after, "after a kill at write " + std::to_string(k));
    EXPECT_GE(added, lastAdded) << "k=" << k;  // a later kill never shows fewer replies
    lastAdded = added;

    // The next session on the same files enters the rest of the packet over
    // what the killed one left past the checkpoints: what the killed one
    // made visible is not entered twice, and nothing is lost.
    f.s.msgFile.close();
    f.s.userFile.close();
    import(f.s);
    f.s.msgFile.close();
    auto again = hostFiles(f, "rbbs/msgs");
    EXPECT_EQ(expectMessageFilesConsistent(before, again, "after the next import, k=" + std::to_string(k)), 6);
  }
  EXPECT_EQ(lastAdded, 6);
}

// A user record after a pointer update: as it was, or as it was with the
// pointer (positions 51-52) and the last-call stamp (106-119) replaced.
bool wholeRecord(const std::string& old, const std::string& now) {
  if (old == now) return true;
  if (old.size() != now.size()) return false;
  for (size_t i = 0; i < old.size(); ++i) {
    bool pointer = i == 50 || i == 51;
    bool stamp = i >= 105 && i < 119;
    if (!pointer && !stamp && old[i] != now[i]) return false;
  }
  return now.substr(105, 14) == "05-17-93 10:00";
}

TEST(KillSafety, PointerResetKilledAtEveryWriteTearsNoUserRecord) {
  if (!tracingWorks()) GTEST_SKIP() << "process tracing is not available here";
  auto reset = [](Session& s) {
    s.LASTCMD = "A";
    ALLPOINTERSRESET(s);
  };
  int total = 0;
  {
    Fixture f(small());
    TracedRun all = runKilledAfter(1 << 30, f.root, [&] { reset(f.s); });
    ASSERT_TRUE(all.finished);
    total = all.writes;
  }
  ASSERT_GE(total, 2);
  for (int k = 1; k <= total; ++k) {
    Fixture f(small());
    auto before = hostFiles(f, "rbbs/users");
    TracedRun run = runKilledAfter(k, f.root, [&] { reset(f.s); });
    ASSERT_FALSE(run.finished);
    auto after = hostFiles(f, "rbbs/users");
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : after) {
      const std::string& old = before[name];
      ASSERT_EQ(bytes.size(), old.size()) << name << " k=" << k;
      for (size_t r = 0; r < bytes.size(); r += 128)
        EXPECT_TRUE(wholeRecord(old.substr(r, 128), bytes.substr(r, 128)))
            << name << " record " << r / 128 + 1 << " after a kill at write " << k;
    }
  }
}

TEST(KillSafety, DownloadKilledAtEveryWriteChangesOnlyStampsAndWholeRecords) {
  if (!tracingWorks()) GTEST_SKIP() << "process tracing is not available here";
  auto download = [](Session& s) {
    fuzz::onDriveC(s);
    s.CONFSEL[1] = "A";
    s.CONFSEL[3] = "S";
    s.SELCOUNT = 2;
    s.LASTCMD = "D";
    DOWNLOAD(s);
  };
  int total = 0;
  {
    Fixture f(small());
    TracedRun all = runKilledAfter(1 << 30, f.root, [&] { download(f.s); });
    ASSERT_TRUE(all.finished);
    total = all.writes;
  }
  ASSERT_GE(total, 4);
  for (int k = 1; k <= total; ++k) {
    Fixture f(small());
    auto msgs = hostFiles(f, "rbbs/msgs");
    auto users = hostFiles(f, "rbbs/users");
    TracedRun run = runKilledAfter(k, f.root, [&] { download(f.s); });
    ASSERT_FALSE(run.finished);
    for (const auto& [name, bytes] : hostFiles(f, "rbbs/msgs")) {
      const std::string& old = msgs[name];
      ASSERT_EQ(bytes.size(), old.size()) << name << " k=" << k;
      EXPECT_EQ(check::messageFileProblem(bytes), "") << name << " k=" << k;
      for (size_t i = 0; i < bytes.size(); ++i)
        if (i % 128 < 122 && bytes[i] != old[i]) {
          ADD_FAILURE() << name << " byte " << i << " changed, kill at write " << k;
          break;
        }
    }
    for (const auto& [name, bytes] : hostFiles(f, "rbbs/users")) {
      const std::string& old = users[name];
      ASSERT_EQ(bytes.size(), old.size()) << name << " k=" << k;
      for (size_t r = 0; r < bytes.size(); r += 128)
        EXPECT_TRUE(wholeRecord(old.substr(r, 128), bytes.substr(r, 128)))
            << name << " record " << r / 128 + 1 << " after a kill at write " << k;
    }
  }
}

}  // namespace
}  // namespace volmar
