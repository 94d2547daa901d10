#pragma once
// Replies already entered: a reply packet uploaded a second time (a transfer
// that looked failed to the reader, a reader that offers its old packet
// again) must not put the same messages into the conferences twice, nor
// carry out its offline commands twice.
//
// A reply repeats an entered message when the conference, the sender (the
// caller), To, Subject, date, time, private or public status and the text
// are the same; in the text, blanks at the end of every line and empty lines
// at the end are not counted. A re-upload carries the very header date and
// time the reader wrote once, so a new message with the same words is new.
//
// Two ways find a repeat, and each reply is looked for both ways:
// - the fingerprint file (door/reply/fingerprints.h) names where each reply
//   the door entered went, for tens of thousands of replies back;
// - the conference's last kRecentMessages messages from the caller, read
//   from the message file once per upload and conference (and on from there
//   as messages are entered), find what the
//   fingerprint file lost: a file deleted, damaged, unreadable, full, or
//   pointing where the host has packed or renumbered.
// Either way the message itself is read back from the host's message file
// and compared before the reply counts as a repeat, so nothing stale can
// keep a genuine reply out.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "door/reply/fingerprints.h"
#include "door/reply/reply.h"

namespace volmar {

struct Session;

// How far back the message file is read for the caller's recent messages.
constexpr int kRecentMessages = 5000;

// The caller's messages among a conference's recent ones (every sender's,
// when the check is for many senders), by the key of their header fields.
struct RecentMessages {
  bool usable = false;  // read to the checkpoint's end
  bool broken = false;  // a message's record count leads nowhere: not read again this upload
  int scannedTo = 0;    // the record after the last message read
  std::unordered_multimap<uint64_t, int32_t> byHeader;
};

// What one upload's repeat check holds.
struct RepeatCheck {
  // The replies come under the senders their packet gives (a network's
  // packet), not the caller's name: the recent messages of every sender are
  // looked among, each message file record read once however many senders.
  bool anySender = false;
  Fingerprint pending;                 // the reply in hand, once it is found new
  std::unordered_multimap<uint64_t, int32_t> entered;  // this upload's entered replies: header record by key
  std::vector<Fingerprint> commands;   // this upload's control messages, to keep once carried out
  std::unordered_map<std::string, RecentMessages> recent;  // by conference name
  int checked = 0;                     // replies and control messages looked at
  int skipped = 0, skippedCommands = 0;  // repeats not entered, not carried out
  FingerprintStore store;              // the fingerprint file, while in use
  bool storeTried = false, storeUsable = false, storeReported = false;
  std::string storeTrouble;            // why the fingerprint file is not used
  std::string unchecked;               // why some repeat could not be looked for
  // Read by the check, for the benchmark: records of the fingerprint file
  // and of the message files.
  long storeRecordsRead = 0, hostRecordsRead = 0;
};

// The host path of the fingerprint file: in the profile file's folder.
std::string fingerprintFilePath(const Session& s);

// Each check starts as a fresh RepeatCheck, one per upload.
//
// True when the reply repeats a message of its conference. Runs under the
// conference's checkpoint lock, with the checkpoint just read and the
// message file open; `NEXTREC` and `HIGHMSG` are those of the reply to
// enter, `header` the host header it would get.
bool replyIsRepeat(Session& s, RepeatCheck& check, const reply::Reply& r, const std::string& header);
// The reply found new has been written, its checkpoint not yet rewritten
// (still under the lock): its fingerprint is kept.
void rememberEnteredReply(Session& s, RepeatCheck& check);
// True when the control message repeats one an earlier upload carried out.
bool commandIsRepeat(Session& s, RepeatCheck& check, const reply::Reply& r);
// The control messages of this upload have been carried out: they are kept.
void rememberCarriedOutCommands(Session& s, RepeatCheck& check);
// Every reply and control message of the packet looked at was a repeat: the
// packet was uploaded before.
bool packetWasUploadedBefore(const RepeatCheck& check);
// After the last reply: the caller and the door log learn how many repeats
// were skipped, and whether some could not be looked for.
void tellSkippedRepeats(Session& s, const RepeatCheck& check);

}  // namespace volmar
