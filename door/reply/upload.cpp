// Entering the caller's replies into the host's message files.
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
#include "door/reply/offline_control.h"
#include "door/reply/readerheaders.h"
#include "door/reply/repeats.h"
#include "door/transfer/replycheck.h"

namespace volmar {

namespace {

// Reply header fields: 0-based offset and width within the block.
constexpr size_t STATUS_AT = 0, NUMBER_AT = 1, NUMBER_WIDTH = 7, DATE_AT = 8, DATE_WIDTH = 8,
                 TIME_AT = 16, TIME_WIDTH = 5, TO_AT = 21, TO_WIDTH = 22, FROM_AT = 46,
                 FROM_WIDTH = 25, SUBJECT_AT = 71, SUBJECT_WIDTH = 25, PASSWORD_AT = 96,
                 PASSWORD_WIDTH = 12, REFNUM_AT = 108, REFNUM_WIDTH = 8, BLOCKS_AT = 116,
                 BLOCKS_WIDTH = 6, ACTIVE_AT = 122, CONF_AT = 123;

// The whole To field of a reply header; the host keeps the first TO_WIDTH.
constexpr size_t TO_FIELD_WIDTH = 25;

// The most records one message may have: its count field holds four digits.
constexpr long kMostReplyRecords = 9999;

bool allDigits(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

bool blankField(const std::string& t) {
  for (char c : t)
    if (c != ' ' && c != '\0') return false;
  return true;
}

// The conference a reply is for. Readers put its number as text into the
// number field (a reply has no message number of its own); older ones only
// set the header's conference byte, some as a 16-bit value with 125 as its
// high byte. Taking the byte alone lost every reply to conference 256.
int replyConference(const std::string& block) {
  std::string number = trimLeft(trimRight(block.substr(NUMBER_AT, NUMBER_WIDTH)));
  if (allDigits(number) && number.size() <= 5) return static_cast<int>(textInt(number));
  auto low = static_cast<unsigned char>(block[CONF_AT]);
  auto high = static_cast<unsigned char>(block[CONF_AT + 1]);
  if (high != ' ') return low | (high << 8);
  return low;
}

// A POSIX lock on the message file's checkpoint record, bound to its own
// open file (an ordinary record lock would vanish as soon as any handle of
// the file is closed, and reading the checkpoint closes one).
void lockCheckpoint(Session& s) {
  s.checkpointLock.close();
  try {
    s.checkpointLock.open(hostPath(s, s.MSGFILE), 128, /*create=*/false);
  } catch (const DoorError&) {
    return;  // reading the checkpoint reports the missing file as its own error
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 128;
  while (fcntl(s.checkpointLock.fd(), F_OFD_SETLKW, &fl) != 0) {
    if (errno == EINTR) continue;
    return;  // a file system without locks is used as the host uses it
  }
}

void unlockCheckpoint(Session& s) {
  s.checkpointLock.close();
  s.heldConference.clear();
}

// While the checkpoint stays locked, the conference's message file stays
// open and what was read under the lock stays true: no other node writes
// the file, the checkpoint is as this import last wrote it, the caller's
// user record as read for the first reply. So replies that follow each
// other to one conference take the lock, the user record and the file's
// path once; a reply to another conference, and the end of the import, let
// them go (never two locks at once, so two nodes cannot wait on each other).
bool stillHeld(Session& s) {
  return !s.heldConference.empty() && s.heldConference == s.CONFNAME && s.checkpointLock.isOpen() &&
         s.msgFile.isOpen();
}

void letGo(Session& s) {
  s.msgFile.close();
  unlockCheckpoint(s);
}

// The caller's membership in CONFNAME, then its checkpoint locked and read
// and its message file opened for the replies; false (SKIPREPLY set) when
// the caller is not a member.
bool takeConference(Session& s) {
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
  lockCheckpoint(s);
  // The checkpoint is read through the handle the replies then go out by.
  OPENMSGFILE(s);
  CHECKPOINT(s);
  s.ROUTINE = "PLACETHEHEADER";
  // Its records go out a reply at a time; the checkpoint, read for every
  // reply, comes from memory while the lock holds.
  s.msgFile.bufferWrites();
  s.msgFile.readThroughWindow();
  s.msgFile.keepRecord(1);
  s.heldConference = s.CONFNAME;
  return true;
}

// Reads the text of the reply whose header is block `at` and takes out the
// header lines an extended-mode reader writes at its top: their long To and
// Subject go into the fields, cut to what the host holds, and the header
// block in hand gets them too, so a control message is read by them as well.
// The sender stays the caller whatever a From line says.
void takeReplyText(Session& s, long at, long blocks) {
  std::string text;
  for (long b = at + 1; b < at + blocks; ++b) text += s.replyFile.read(b);
  ReplyToEnter r = withoutReaderHeaderLines({s.REPLYBUF.substr(TO_AT, TO_FIELD_WIDTH), s.REPFROM, s.REPSUBJECT}, text);
  s.replyText = std::move(r.text);
  if (!r.headerLinesRemoved) return;
  s.REPTO = padRight(r.to, TO_WIDTH);
  s.REPSUBJECT = padRight(r.subject, SUBJECT_WIDTH);
  s.REPBLOCKS = padRight(std::to_string(1 + s.replyText.size() / 128), BLOCKS_WIDTH);
  s.REPLYBUF.replace(TO_AT, TO_FIELD_WIDTH, padRight(r.to, TO_FIELD_WIDTH));
  s.REPLYBUF.replace(SUBJECT_AT, SUBJECT_WIDTH, s.REPSUBJECT);
  s.REPLYBUF.replace(BLOCKS_AT, BLOCKS_WIDTH, s.REPBLOCKS);
}

// A reply for a conference that is not listed (removed since the download,
// or a number never listed) cannot be entered anywhere: the caller and the
// sysop learn which one it was.
void tellNotListed(Session& s) {
  std::string subject = s.REPSUBJECT;
  std::replace(subject.begin(), subject.end(), '\0', ' ');
  const std::string line = "Reply not entered, conference " + std::to_string(s.REPCONF) + " is not listed: \"" +
                           caretForm(trimRight(subject)) + "\"";
  sendLine(s, line);
  appendLog(s, "---" + line);
  s.uploadNotices = true;
}

// A packet of offline commands and no reply file: they are carried out as
// after the last reply of a reply file.
void takeOnlyCommands(Session& s) {
  s.ROUTINE = "WRITENEWMESSAGES";
  s.offline.clear();
  startRepeatCheck(s);
  applyOfflineCommands(s);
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

void WRITENEWMESSAGES(Session& s) {
  s.ROUTINE = "WRITENEWMESSAGES";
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
  s.offline.clear();
  startRepeatCheck(s);
  long b = 2;
  while (b <= blocks) {
    s.REPLYBUF = s.replyFile.read(b);
    EXTRACTTHEHEADER(s);
    s.SKIPREPLY = 0;
    // A block count that leaves the reply file (or 0, which would read the
    // header again as the next one) means the packet is damaged from here
    // on: nothing more of it can be trusted to be a reply.
    double count = textValue(s.REPBLOCKS);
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
    takeReplyText(s, b, static_cast<long>(count));
    // A message to the door's control name is a command, never a message:
    // it is not entered and takes no message number.
    if (isControlMessage(s)) {
      takeControlMessage(s);
      b += static_cast<long>(count);
      continue;
    }
    PLACETHEHEADER(s);
    for (size_t at = 0; at < s.replyText.size(); at += 128) {
      s.REPLYBUF = s.replyText.substr(at, 128);
      if (!s.SKIPREPLY) EXTRACTANDPLACE(s);
    }
    if (!s.SKIPREPLY) {
      // The reply's records, gathered in memory, go out in one write.
      s.msgFile.flush();
      // The fingerprint goes in before the checkpoint that makes the reply
      // visible, while the lock still holds: a node entering the same reply
      // next finds it, and one that ends in between leaves a fingerprint of
      // a message past the checkpoint, which counts for nothing.
      rememberEnteredReply(s);
      UPDATETHECHECKPOINT(s);
    }
    b += static_cast<long>(count);
  }
  tellSkippedRepeats(s);
  sendLine(s, " ");
  letGo(s);
  s.replyFile.close();
  applyOfflineCommands(s);
}

void EXTRACTTHEHEADER(Session& s) {
  s.ROUTINE = "EXTRACTTHEHEADER";
  const std::string& r = s.REPLYBUF;
  s.REPSTATUS = r.substr(STATUS_AT, 1);
  s.REPNUMBER = r.substr(NUMBER_AT, NUMBER_WIDTH);
  s.REPDATE = r.substr(DATE_AT, DATE_WIDTH);
  s.REPTIME = r.substr(TIME_AT, TIME_WIDTH);
  s.REPTO = r.substr(TO_AT, TO_WIDTH);
  s.REPFROM = r.substr(FROM_AT, FROM_WIDTH);
  s.REPSUBJECT = r.substr(SUBJECT_AT, SUBJECT_WIDTH);
  std::string password = r.substr(PASSWORD_AT, PASSWORD_WIDTH);
  // A NUL-filled field is as empty as a blank one; stored as it is it would
  // read as a password and hide the message from everyone.
  s.REPPASSWORD = blankField(password) ? padRight("^KILL^", 15) : password + "   ";
  s.REPREFNUM = r.substr(REFNUM_AT, REFNUM_WIDTH);
  s.REPBLOCKS = r.substr(BLOCKS_AT, BLOCKS_WIDTH);
  s.REPACTIVE = r.substr(ACTIVE_AT, 1);
  s.REPCONF = replyConference(r);
}

void PLACETHEHEADER(Session& s) {
  s.ROUTINE = "PLACETHEHEADER";
  s.CONFNAME = "";
  if (s.REPCONF >= 1 && s.REPCONF <= s.CONFNUM && s.REPCONF <= CONFMAX)
    s.CONFNAME = s.CONFNAMES[static_cast<size_t>(s.REPCONF)];
  if (s.CONFNAME.empty()) {
    s.SKIPREPLY = 1;
    tellNotListed(s);
    return;
  }
  if (stillHeld(s)) {
    CONVERTMAIN(s);
    // Only this import has written the file since: it ends at the last
    // record written or where it ended before.
    s.RECCOUNT = std::max(s.RECCOUNT, s.NEXTREC - 1);
  } else {
    letGo(s);
    if (!takeConference(s)) return;
    s.RECCOUNT = s.msgFile.recordCount();
  }
  // The header is built first: the repeat check compares a reply by the
  // very fields the host will hold.
  std::string h;
  h += s.REPSTATUS;
  h += padRight(std::to_string(s.HIGHMSG + 1), 4);
  // The sender is the caller on the line, whatever the packet's From says.
  h += padRight(s.USERNAME, 31);
  h += padRight(s.REPTO, 22);
  h += padRight(s.REPTIME, 5) + ":00";
  h += ' ';
  h += padRight(s.REPDATE, 8);
  h += padRight(s.REPSUBJECT, 25);
  h += s.REPSTATUS == "*" ? padRight("^READ^", 15) : padRight(s.REPPASSWORD, 15);
  h += '\xE1';
  // The record count as the host reads it back: the number of records
  // written, left-aligned. Copying the field's first four characters broke
  // the base for a count written with leading zeros ("000003" gave "0000")
  // or at the right of its field ("     3" gave blanks): both read as 0,
  // which ends every scan of the file at this message.
  h += padRight(std::to_string(static_cast<long>(textValue(s.REPBLOCKS))), 4);
  h += std::string("\x05\x00", 2);
  h += std::string(6, '\0');

  bool repeat = replyIsRepeat(s, h);
  s.ROUTINE = "PLACETHEHEADER";
  if (repeat) {
    s.SKIPREPLY = 1;
    return;
  }

  sendLine(s, s.ANSIWHITE + "Entering your message in the " + s.ANSIGREEN + s.CONFNAME + s.ANSIWHITE +
                  " conference...");
  s.IMPORTED += 1;
  if (s.REPLYTAB.size() < static_cast<size_t>(s.IMPORTED) + 1) s.REPLYTAB.resize(static_cast<size_t>(s.IMPORTED) + 1);
  s.REPLYTAB[static_cast<size_t>(s.IMPORTED)] = s.CONFNAME;

  s.msgFile.write(s.NEXTREC, h);
}

void EXTRACTANDPLACE(Session& s) {
  s.ROUTINE = "EXTRACTANDPLACE";
  s.NEXTREC += 1;
  s.msgFile.write(s.NEXTREC, s.REPLYBUF);
}

void POSTTHEULCOUNT(Session& s) {
  s.ROUTINE = "POSTTHEULCOUNT";
  if (s.REPLYTAB.size() < static_cast<size_t>(s.IMPORTED) + 1) s.REPLYTAB.resize(static_cast<size_t>(s.IMPORTED) + 1);
  for (int a = 1; a <= s.IMPORTED; ++a) {
    std::string name = s.REPLYTAB[static_cast<size_t>(a)];
    if (name.empty()) continue;
    int count = 0;
    for (int later = a; later <= s.IMPORTED; ++later) {
      if (s.REPLYTAB[static_cast<size_t>(later)] == name) {
        ++count;
        s.REPLYTAB[static_cast<size_t>(later)] = "";
      }
    }
    appendLog(s, "---" + std::to_string(count) + " message" + (count == 1 ? "" : "s") + " imported to " + name);
  }
}

}  // namespace volmar
