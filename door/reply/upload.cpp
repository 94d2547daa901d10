// Entering the caller's replies into the host's message files: the loop
// over the replies of the reply file, the locks it takes, and the order of
// each reply's steps.
//
// A reply becomes visible to the host only when the checkpoint is rewritten,
// so its header and text records are written first: a session that ends
// half-way leaves records past the checkpoint that the next writer simply
// overwrites.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/leftovers.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/reply/import.h"
#include "door/reply/offline_control.h"
#include "door/reply/placing.h"
#include "door/reply/readerheaders.h"
#include "door/reply/repeats.h"
#include "door/transfer/replycheck.h"

namespace volmar {

namespace {

// The most records one message may have: its count field holds four digits.
constexpr long kMostReplyRecords = 9999;

// A POSIX lock on the message file's checkpoint record, bound to its own
// open file (an ordinary record lock would vanish as soon as any handle of
// the file is closed, and reading the checkpoint closes one).
void lockCheckpoint(Session& s, ReplyImport& state) {
  state.checkpointLock.close();
  try {
    state.checkpointLock.open(hostPath(s, s.MSGFILE), 128, /*create=*/false);
  } catch (const DoorError&) {
    return;  // reading the checkpoint reports the missing file as its own error
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 128;
  while (fcntl(state.checkpointLock.fd(), F_OFD_SETLKW, &fl) != 0) {
    if (errno == EINTR) continue;
    return;  // a file system without locks is used as the host uses it
  }
}

void unlockCheckpoint(ReplyImport& state) {
  state.checkpointLock.close();
  state.heldConference.clear();
}

// While the checkpoint stays locked, the conference's message file stays
// open and what was read under the lock stays true: no other node writes
// the file, the checkpoint is as this import last wrote it, the caller's
// user record as read for the first reply. So replies that follow each
// other to one conference take the lock, the user record and the file's
// path once; a reply to another conference, and the end of the import, let
// them go (never two locks at once, so two nodes cannot wait on each other).
bool stillHeld(const Session& s, const ReplyImport& state) {
  return !state.heldConference.empty() && state.heldConference == s.CONFNAME && state.checkpointLock.isOpen() &&
         s.msgFile.isOpen();
}

void letGo(Session& s, ReplyImport& state) {
  s.msgFile.close();
  unlockCheckpoint(state);
}

// The caller's membership in CONFNAME, then its checkpoint locked and read
// and its message file opened for the replies; false (SKIPREPLY set) when
// the caller is not a member.
bool takeConference(Session& s, ReplyImport& state) {
  OPENUSERFILE(s);
  s.ROUTINE = "PLACETHEHEADER";
  if (s.NOTMEMBER) {
    s.SKIPREPLY = 1;
    s.uploadNotices = true;
    newlines(s);
    sendLine(s, " You have attempted to send mail to the " + s.CONFNAME + " conference.");
    sendLine(s, " You must join this conference via RBBS first!!");
    newlines(s);
    return false;
  }
  CONVERTMAIN(s);
  // From here to the checkpoint's rewrite no other node may take the same
  // message number and records, nor enter the same reply.
  lockCheckpoint(s, state);
  // The checkpoint is read through the handle the replies then go out by.
  OPENMSGFILE(s);
  CHECKPOINT(s);
  s.ROUTINE = "PLACETHEHEADER";
  // Its records go out a reply at a time; the checkpoint, read for every
  // reply, comes from memory while the lock holds.
  s.msgFile.bufferWrites();
  s.msgFile.readThroughWindow();
  s.msgFile.keepRecord(1);
  state.heldConference = s.CONFNAME;
  return true;
}

// The conference of the reply taken for it (CONFNAME): the caller's
// membership, the checkpoint locked and read, the message file open, unless
// the lock is still held from the reply before. False (SKIPREPLY set) when
// the reply cannot go in.
bool holdConferenceOf(Session& s, ReplyImport& state, const reply::Reply& r) {
  s.ROUTINE = "PLACETHEHEADER";
  s.CONFNAME = listedConference(s, r);
  if (s.CONFNAME.empty()) {
    s.SKIPREPLY = 1;
    tellNotListed(s, r);
    return false;
  }
  if (stillHeld(s, state)) {
    CONVERTMAIN(s);
    // Only this import has written the file since: it ends at the last
    // record written or where it ended before.
    s.RECCOUNT = std::max(s.RECCOUNT, s.NEXTREC - 1);
  } else {
    letGo(s, state);
    if (!takeConference(s, state)) return false;
    s.RECCOUNT = s.msgFile.recordCount();
  }
  return true;
}

// Whatever ends the import, a failure included, the message file's records
// held in memory (the last checkpoint rewrite among them) go out before the
// checkpoint's lock goes with the import's state: written after it, they
// could land on records another node has taken since. The end of a whole
// import lets go in order itself (letGo), where a failure to write is seen.
class HeldRecordsFirst {
 public:
  explicit HeldRecordsFirst(Session& s) : s_(s) {}
  HeldRecordsFirst(const HeldRecordsFirst&) = delete;
  HeldRecordsFirst& operator=(const HeldRecordsFirst&) = delete;
  ~HeldRecordsFirst() {
    try {
      s_.msgFile.close();
    } catch (const DoorError&) {
      // The failure that ended the import is the one reported.
    }
  }

 private:
  Session& s_;
};

// A packet of offline commands and no reply file: they are carried out as
// after the last reply of a reply file.
void takeOnlyCommands(Session& s) {
  s.ROUTINE = "WRITENEWMESSAGES";
  ReplyImport state;
  applyOfflineCommands(s, state);
}

}  // namespace

void UPLOAD(Session& s) {
  s.ROUTINE = "UPLOAD";
  s.IMPORTED = 0;
  s.REPLYTAB.assign(1, "");
  s.uploadNotices = false;
  appendLog(s, "---Uploaded MAIL");
  sendLine(s, "Uploading mail to " + s.BBSNAME + "...");
  newlines(s);
  TRANSFERTHEINFILES(s);
  if (s.XFERKEY != "C") {
    UNZIPTHEINFILE(s);
    if (packetHoldsOnlyCommands(s)) {
      takeOnlyCommands(s);
    } else {
      FINDTHEINFILE(s);
      // Whatever a refused packet unpacked goes with it, so nothing of it is
      // taken for a later caller's reply or zipped into a mail packet.
      if (s.PACKETFOUND == 0) {
        removeUnpackedFiles(s);
        return;
      }
      CHECKFORNODEID(s);
      if (s.WRONGPACKET == 1) {
        removeUnpackedFiles(s);
        return;
      }
      WRITENEWMESSAGES(s);
    }
  }
  POSTTHEULCOUNT(s);
  s.ROUTINE = "UPLOAD";
  if (s.COMPORT != "0") {
    if (s.XFERKEY == "X") appendLog(s, "---Used Xmodem protocol");
    else if (s.XFERKEY == "Y") appendLog(s, "---Used Ymodem Batch protocol");
    else if (s.XFERKEY == "G") appendLog(s, "---Used Ymodem-G protocol");
    else if (s.XFERKEY == "Z") appendLog(s, "---Used Zmodem protocol");
    else if (s.XFERKEY == "C") appendLog(s, "---Cancelled the reply packet upload");
  }
  DELETETRASHFILES(s);
  runShell(s, "if exist " + s.WORKDIR + "*.rep del " + s.WORKDIR + "*.rep");
  removeUnpackedFiles(s);
  // The menu clears the screen (or, without colour, pushes it off with its
  // lines) as soon as it comes back: what the upload said beyond its counts
  // waits for the caller to read it.
  if (s.uploadNotices) PAUSE(s);
}

void enterReply(Session& s, ReplyImport& state, const reply::Reply& r) {
  // The header is built first: the repeat check compares a reply by the
  // very fields the host will hold.
  std::string header;
  if (holdConferenceOf(s, state, r)) {
    header = hostHeader(s, r);
    const bool repeat = replyIsRepeat(s, state.repeats, r, header);
    s.ROUTINE = "PLACETHEHEADER";
    if (repeat) s.SKIPREPLY = 1;
    else PLACETHEHEADER(s, header);
  }
  for (size_t at = 0; at < r.text.size(); at += 128) {
    s.REPLYBUF = r.text.substr(at, 128);
    if (!s.SKIPREPLY) EXTRACTANDPLACE(s);
  }
  if (s.SKIPREPLY) return;
  // The reply's records, gathered in memory, go out in one write.
  s.msgFile.flush();
  // The fingerprint goes in before the checkpoint that makes the reply
  // visible, while the lock still holds: a node entering the same reply
  // next finds it, and one that ends in between leaves a fingerprint of a
  // message past the checkpoint, which counts for nothing.
  rememberEnteredReply(s, state.repeats);
  if (s.networkAccount)
    rememberBroughtIn(s, state.network, state.repeats.pending.headerRecord, state.repeats.pending.number, header);
  UPDATETHECHECKPOINT(s);
}

void WRITENEWMESSAGES(Session& s) {
  ReplyImport state;
  writeNewMessages(s, state);
}

void writeNewMessages(Session& s, ReplyImport& state) {
  s.ROUTINE = "WRITENEWMESSAGES";
  // A network account's replies stand under the senders its packet gives.
  state.repeats.anySender = s.networkAccount;
  HeldRecordsFirst heldRecordsFirst(s);
  // Replies to conferences by turns resolve the same message and user
  // files again at every change: kept for the import.
  KeptResolutions keepPaths;
  newlines(s);
  sendLine(s, "Inserting your mail into the " + s.BBSNAME + " conferences...");
  newlines(s);
  s.replyFile.open(hostPath(s, s.WORKDIR + s.BBSID + ".msg"), 128, /*create=*/false, /*readOnly=*/true);
  // Read front to back: in large reads, not block by block.
  s.replyFile.readThroughWindow();
  const long blocks = s.replyFile.recordCount();
  long b = 2;
  while (b <= blocks) {
    s.REPLYBUF = s.replyFile.read(b);
    reply::Reply r = EXTRACTTHEHEADER(s, b);
    s.SKIPREPLY = 0;
    // A block count that leaves the reply file (or 0, which would read the
    // header again as the next one) means the packet is damaged from here
    // on: nothing more of it can be trusted to be a reply.
    double count = textValue(r.blocks);
    if (count < 1 || b + count - 1 > blocks) {
      s.ROUTINE = "WRITENEWMESSAGES";
      sendLine(s, "The rest of your reply packet is damaged and was not entered.");
      s.uploadNotices = true;
      appendLog(s, "---Damaged reply at block " + std::to_string(b) + " of " +
                       upperAscii(s.BBSID) + ".MSG: the rest was not entered");
      break;
    }
    // The host header keeps the record count in four characters: a longer
    // reply would be stored with a count that sends every later scan into
    // its text. It is read past whole, and the replies after it go in.
    if (count > kMostReplyRecords) {
      s.ROUTINE = "WRITENEWMESSAGES";
      sendLine(s, "A reply of " + std::to_string(static_cast<long>(count)) +
                      " blocks is too long for the message base and was not entered.");
      s.uploadNotices = true;
      appendLog(s, "---Reply at block " + std::to_string(b) + " of " + upperAscii(s.BBSID) + ".MSG not entered: " +
                       std::to_string(static_cast<long>(count)) + " blocks, more than " +
                       std::to_string(kMostReplyRecords) + " in one message");
      b += static_cast<long>(count);
      continue;
    }
    // The text as it is entered, before the reply is told from a control
    // message and before the repeat check compares it.
    takeReplyText(s, r, static_cast<long>(count));
    takeReaderHeaderLines(r);
    showReply(s, r);
    // A message to the door's control name is a command, never a message:
    // it is not entered and takes no message number.
    if (isControlMessage(r)) takeControlMessage(s, state, r);
    else enterReply(s, state, r);
    b += static_cast<long>(count);
  }
  tellSkippedRepeats(s, state.repeats);
  if (s.networkAccount) tellBroughtIn(s, state.network);
  sendLine(s, " ");
  letGo(s, state);
  s.replyFile.close();
  applyOfflineCommands(s, state);
}

}  // namespace volmar
