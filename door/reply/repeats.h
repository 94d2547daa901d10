#pragma once
// Replies already entered: a reply packet uploaded a second time (a transfer
// that looked failed to the reader, a reader that offers its old packet
// again) must not put the same messages into the conferences twice.
//
// A reply repeats an entered message when the conference, the sender (the
// caller), To, Subject and the text are the same, blanks at the end of the
// text not counted. Each entered reply leaves a fingerprint in a small file
// of the door's own beside the profile file, shared by every node; a
// fingerprint only points at a message, which is then read back from the
// host's message file and compared, so a stale or damaged fingerprint can
// never keep a genuine reply out. The cost per reply is two records of the
// fingerprint file to look (two more and one write to keep a new reply's
// fingerprint) and, only for a likely repeat, the one message it points at,
// whatever the size of the message file.
#include <cstdint>
#include <string>
#include <vector>

#include "door/platform/recordfile.h"

namespace volmar {

struct Session;

struct ReplyFingerprint {
  uint64_t key = 0;          // hash of conference, sender, To, Subject and text
  int32_t headerRecord = 0;  // the header's record in the conference's message file
  int32_t number = 0;        // the message number it was entered under
};

// What one upload's repeat check holds.
struct RepeatCheck {
  long replyAt = 0, replyBlocks = 0;    // the reply in hand: header block, block count
  ReplyFingerprint pending;             // the reply in hand, once it is found new
  std::vector<ReplyFingerprint> entered;  // this upload's entered replies
  int skipped = 0;                      // repeats not entered
  RecordFile store;                     // the fingerprint file, while in use
  bool storeTried = false, storeUsable = false, storeRenewed = false;
  // Read by the check, for the benchmark.
  long storeBytesRead = 0, hostRecordsRead = 0;
};

// The fingerprint file's name; it lives in the profile file's folder.
inline constexpr const char* kFingerprintFileName = "VOLMARFP.DAT";

// Before the first reply of an upload.
void startRepeatCheck(Session& s);
// The reply whose header is block `at` of the reply file and that has
// `blocks` blocks in all, before it is placed.
void noteReplyAt(Session& s, long at, long blocks);
// True when the reply in hand repeats a message of its conference. Runs under
// the conference's checkpoint lock, with the checkpoint just read and the
// message file open; `NEXTREC` and `HIGHMSG` are those of the reply to enter.
bool replyIsRepeat(Session& s);
// The reply in hand has been written, its checkpoint not yet rewritten
// (still under the lock): its fingerprint is kept.
void rememberEnteredReply(Session& s);
// After the last reply: the caller and the door log learn how many repeats
// were skipped (nothing when none were).
void tellSkippedRepeats(Session& s);

}  // namespace volmar
