#include "door/check/hostfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "common/errors.h"
#include "door/check/access.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/host/headerchain.h"
#include "door/platform/plainfile.h"

namespace volmar::installcheck {

namespace {

constexpr int REC = 128;

std::string n(long v) { return std::to_string(v); }

std::string partialRecord(int64_t bytes) {
  long over = static_cast<long>(bytes % REC);
  return "it ends in a partial record (" + n(over) + (over == 1 ? " byte" : " bytes") + " past the last whole one)";
}

// What a caller's pointer field holds.
constexpr long kHighestPointer = 65535;

// What is wrong with a file the door reads and writes in place; "" when
// nothing is.
std::string whyNotReadWrite(const std::string& p) {
  std::string why = whyNotReadable(p);
  if (!why.empty()) return why;
  if (!canWrite(p)) return "it cannot be written";
  return "";
}

// The walk of the checkpoint and the headers, with the door's own readers.
// Returns what is wrong; `note` gets what works but is worth a look.
std::string walkMessageFile(Session& s, std::string& note, std::vector<MessageFileVerdict::Finding>& extra) {
  s.RECCOUNT = s.msgFile.recordCount();
  const int64_t bytes = s.msgFile.length();
  if (bytes % REC != 0) return partialRecord(bytes);
  if (s.RECCOUNT < 1) return "it is empty: it has no checkpoint record";
  CHECKPOINT(s);
  const int first = s.NODERECS + 2;
  if (s.NEXTREC < first)
    return "the checkpoint's next record " + n(s.NEXTREC) + " lies before the first message record " + n(first);
  if (s.NEXTREC - 1 > s.RECCOUNT)
    return "the checkpoint's next record " + n(s.NEXTREC) + " lies past the end of the file (" + n(s.RECCOUNT) +
           " records): it counts more messages than the file holds";
  int messages = 0;
  long last = 0;
  long lookalikes = 0, firstLookalike = 0;
  for (int rec = first; rec < s.NEXTREC;) {
    s.SCANREC = rec;
    MESSAGEHEADER(s);
    const std::string at = "the header at record " + n(rec);
    if (s.MSGBLOCKS < 1) return at + " has no record count";
    if (rec + s.MSGBLOCKS - 1 > s.RECCOUNT)
      return at + " (message " + n(s.CURMSG) + ") counts " + n(s.MSGBLOCKS) + " records, past the end of the file (" +
             n(s.RECCOUNT) + " records)";
    if (rec + s.MSGBLOCKS > s.NEXTREC)
      return at + " (message " + n(s.CURMSG) + ") counts " + n(s.MSGBLOCKS) +
             " records, past the checkpoint's next record " + n(s.NEXTREC);
    // The header keeps four digits of the number; counted on from the one
    // before, as the door counts, it is known whole past 9,999.
    const long number = messages == 0 ? s.CURMSG : numberAfter(last, s.CURMSG, s.HIGHMSG);
    if (messages > 0 && number <= last)
      return "message numbers do not ascend: " + n(number) + " at record " + n(rec) + " follows " + n(last);
    last = number;
    ++messages;
    // Text records that would read as headers by their bytes alone: the
    // door finds headers by the chain, but other tools may not.
    for (int text = rec + 1; text < rec + s.MSGBLOCKS; ++text)
      if (readsAsHeader(s.msgFile.read(text)) && lookalikes++ == 0) firstLookalike = text;
    rec += s.MSGBLOCKS;
  }
  if (lookalikes > 0)
    extra.push_back({n(lookalikes) + (lookalikes == 1 ? " text record reads" : " text records read") +
                         " like a message header (the first at record " + n(firstLookalike) +
                         "): the door finds headers by their record counts and is not misled, but a tool "
                         "that searches for headers may be",
                     "nothing to do for the door; mind it with tools that search the file"});
  if (s.HIGHMSG > kHighestPointer)
    extra.push_back({"the highest message number " + n(s.HIGHMSG) + " is past the " + n(kHighestPointer) +
                         " a caller's pointer holds: pointers stay at " + n(kHighestPointer) +
                         ", so the messages above it come again with every download",
                     "renumber the conference with the host's message-base tools"});
  // The next reply is numbered one above the checkpoint's highest number:
  // below the last message's number it takes a number already in use.
  if (messages > 0 && s.HIGHMSG < last)
    return "the checkpoint's highest message number " + n(s.HIGHMSG) + " is below the last message's number " +
           n(last) + ": the next reply would be numbered " + n(s.HIGHMSG + 1) + " again";
  // Above it is what removing the last messages leaves behind.
  if (messages > 0 && s.HIGHMSG > last)
    note = "the checkpoint's highest message number " + n(s.HIGHMSG) + " is above the last message's number " +
           n(last) + ", so the next reply is numbered " + n(s.HIGHMSG + 1);
  return "";
}

}  // namespace

MessageFileVerdict checkMessageFile(Session& s) {
  MessageFileVerdict v;
  v.problem = walkMessageFile(s, v.note, v.more);
  if (!v.note.empty()) v.noteTodo = "nothing to do when the last messages were removed, else repair the checkpoint";
  if (v.problem.empty() && v.note.empty() && s.NEXTREC - 1 < s.RECCOUNT) {
    v.noteTodo = "leave them if the host keeps spare records, else repair the file";
    v.note = (s.RECCOUNT - (s.NEXTREC - 1) == 1 ? std::string("1 record follows")
                                                : n(s.RECCOUNT - (s.NEXTREC - 1)) + " records follow") +
             " the checkpoint's next record " + n(s.NEXTREC) + ": the next reply is written over them";
  }
  return v;
}

namespace {

// The host path of one of the conference's files, when it is to be checked
// now: resolved, readable and writable, and not checked before. Problems on
// the way are reported; "" means there is nothing more to check.
std::string fileToCheck(Report& report, Session& s, const std::string& dosPath, const std::string& what,
                        const std::string& use, std::set<std::string>& done, std::string& where) {
  std::string path;
  try {
    path = hostPath(s, dosPath);
  } catch (const DoorError& e) {
    report.error(dosPath + " (" + what + ")", e.what(), "set the drive in volmar.ini");
    return "";
  }
  if (!done.insert(path).second) return "";
  where = path + " (" + what + ")";
  std::string why = whyNotReadWrite(path);
  if (!why.empty()) {
    if (kindOf(path) == Kind::Missing)
      report.error(where, why,
                   "check the conference's name in VOLMAR.LST and the host file folders (items 1 and 2 of VOLMAR.CFG)");
    else
      report.error(where, why, "let the door's user read and write it (" + use + ")");
    return "";
  }
  return path;
}

// How long the check waits for another node's reply import to let go of a
// message file: an import of a packet's replies takes well under this.
constexpr auto kLockWait = std::chrono::seconds(3);

// A shared lock on the message file's checkpoint record, the record a reply
// import holds locked (for writing) from reading the checkpoint to
// rewriting it, while it appends the reply's records. Holding it keeps an
// import from starting while the file is read; it changes nothing on disk.
class CheckpointReadLock {
 public:
  explicit CheckpointReadLock(const std::string& path) {
    try {
      fd_ = openPlainFile(path, O_RDONLY);
    } catch (const DoorError&) {
      fd_ = -1;
    }
    if (fd_ < 0) return;  // the reading reports what is wrong
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 128;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) return;  // a file system without locks: read it as it is
      if (std::chrono::steady_clock::now() >= deadline) {
        busy_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~CheckpointReadLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  CheckpointReadLock(const CheckpointReadLock&) = delete;
  CheckpointReadLock& operator=(const CheckpointReadLock&) = delete;

  // Another node still held the lock when the wait was over.
  bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace

void checkConferenceFiles(Report& report, Session& s, const std::string& label, std::set<std::string>& done) {
  CONVERTMAIN(s);
  std::string where;
  const std::string userPath =
      fileToCheck(report, s, s.USERFILE, "user file of " + label,
                  "the door reads the caller's record and writes the pointers there", done, where);
  if (!userPath.empty()) {
    try {
      RecordFile f;
      f.open(userPath, REC, /*create=*/false, /*readOnly=*/true);
      const int64_t bytes = f.length();
      if (bytes == 0)
        report.error(where, "it holds no records", "restore the host's user file");
      else if (bytes % REC != 0 && f.recordCount() != bytes / REC)
        report.error(where, partialRecord(bytes) + ", which the door counts as a record: its lookup then misses callers",
                     "restore the host's user file");
      else if (bytes % REC != 0)
        report.warning(where, partialRecord(bytes) + ", which the door's lookup leaves out",
                       "restore the host's user file if it was cut short");
    } catch (const DoorError& e) {
      report.error(where, e.what(), "restore the host's user file");
    }
  }

  const std::string msgPath =
      fileToCheck(report, s, s.MSGFILE, "message file of " + label,
                  "the door reads the messages, stamps them read and adds replies", done, where);
  if (msgPath.empty()) return;
  CheckpointReadLock lock(msgPath);
  if (lock.busy()) {
    report.warning(where,
                   "another node is entering replies into it (it holds the checkpoint's lock), so it is being "
                   "written and was not checked",
                   "run the check again when that upload is done");
    return;
  }
  MessageFileVerdict v;
  try {
    s.msgFile.open(msgPath, REC, /*create=*/false, /*readOnly=*/true);
    v = checkMessageFile(s);
  } catch (const DoorError& e) {
    v.problem = e.what();
  }
  s.msgFile.close();
  if (!v.problem.empty())
    report.error(where, v.problem, "repair it with the host's message-base tools (or restore it) before callers come");
  if (!v.note.empty())
    report.warning(where, v.note, v.noteTodo);
  for (const auto& finding : v.more) report.warning(where, finding.what, finding.todo);
}

}  // namespace volmar::installcheck
