// The D command: every selected conference's new mail into the packet
// files, the packet assembled and sent, and the caller's pointers moved only
// once the packet has reached the caller.
#include <algorithm>
#include <set>

#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/host/pointers.h"
#include "door/packet/deflatelevel.h"
#include "door/packet/workfiles.h"

namespace volmar {

namespace {

bool unselected(const std::string& scanType) { return scanType.empty() || scanType == " "; }

int scanModeOf(const std::string& scanType) {
  int mode = 0;
  if (scanType == "S") mode = 1;
  else if (scanType == "AY") mode = 2;
  else if (scanType == "MS") mode = 3;
  long count = textInt(scanType);
  if (count > 0) mode = static_cast<int>(-count);
  return mode;
}

// The caller and the log learn that a limit cut the conference short.
void tellLimitStopped(Session& s) {
  const bool perConference = s.CONFOUT >= s.MAXPERCONF;
  const std::string limit =
      std::to_string(perConference ? s.MAXPERCONF : s.MAXTOTAL) + (perConference ? " per conference" : " per download");
  sendLine(s, "<limit of " + limit + " reached: the rest comes with the next download>");
  appendLog(s, "---Limit of " + limit + " stopped " + s.CONFNAME + " at message " + std::to_string(s.CURMSG) + " of " +
                   std::to_string(s.HIGHMSG));
}

// One selected conference: its mail into the packet files and its pending
// pointer row.
void scanConference(Session& s) {
  s.SCANMODE = scanModeOf(s.SCANANSWER);
  OPENUSERFILE(s);
  if (s.NOTMEMBER) {
    TELLNOTINTHISCONF(s);
    return;
  }
  if (s.CANTREAD) {
    TELLCANTREADTHISCONF(s);
    return;
  }
  GETHIGHMSGNUM(s);
  s.SCANREC += s.NODERECS;
  sendLine(s, "");
  sendLine(s, s.ANSIGREEN + "Searching for mail in the " + s.ANSIWHITE + s.CONFNAME + s.ANSIGREEN +
                  " conference...");

  OPENTHEINDEXFILE(s);
  s.NDXWRITTEN = 0;
  READTHEMESSAGES(s);
  POSTTHEDLCOUNT(s);
  s.ROUTINE = "DOWNLOAD";
  if (s.NDXWRITTEN) {
    sendLine(s, " ");
    s.MAILFOUND = 1;
  } else {
    s.indexFile.close();
    removeFile(hostPath(s, s.NDXFILE));
    sendLine(s, "<no messages found>");
  }
  if (s.limitStopped) tellLimitStopped(s);
  s.msgFile.close();
  s.indexFile.close();
  // The index is complete: deflated now, while the threads still work on
  // MESSAGES.DAT, rather than by the archiver after them.
  if (s.NDXWRITTEN) s.packetFiles.deflate(hostPath(s, s.NDXFILE), packetDeflateLevel(s));
  s.PTRAPPLY = 0;
  s.PTRRECORD = 1;
  HIGHPOINTER(s);
  s.PTRRECORD = 0;
  s.ROUTINE = "DOWNLOAD";
  // A limit that stopped the scan leaves the rest of the conference for the
  // next download: the pointer moves only to the last message read (and
  // never back, for a scan of all or the last n messages).
  if (s.limitStopped) {
    const int pointer = std::max<int>(s.LASTREAD, s.CURMSG);
    s.HIGHPTRS[static_cast<size_t>(s.PTRROWS)][3] = pointerBytes(pointer);
  }
}

}  // namespace

void TELLNOTINTHISCONF(Session& s) {
  s.ROUTINE = "TELLNOTINTHISCONF";
  NEWLINES(s);
  sendLine(s, s.ANSIGREEN + "You are not in the " + s.ANSIWHITE + s.CONFNAME + s.ANSIGREEN + " conference...");
}

void TELLCANTREADTHISCONF(Session& s) {
  s.ROUTINE = "TELLCANTREADTHISCONF";
  NEWLINES(s);
  sendText(s, "You are not allowed to read mail in the " + s.CONFNAME + " conference...");
}

void POSTTHEDLCOUNT(Session& s) {
  s.ROUTINE = "POSTTHEDLCOUNT";
  appendLog(s, "---" + std::to_string(s.CONFOUT) + " message" + (s.CONFOUT == 1 ? "" : "s") +
                   " exported from " + s.CONFNAME);
  if (s.networkAccount)
    appendLog(s, "---Network account " + s.USERNAME + " took " + std::to_string(s.CONFOUT) + " message" +
                     (s.CONFOUT == 1 ? "" : "s") + " from " + s.CONFNAME + ", " + std::to_string(s.broughtInLeftOut) +
                     " it brought in left out");
}

void DOWNLOAD(Session& s) {
  s.ROUTINE = "DOWNLOAD";
  const std::string& w = s.WORKDIR;
  runShell(s, "if exist " + w + "*.qwk del " + w + "*.qwk");
  s.NEWSMADE = s.NEWSDATED = s.PERSONALFOUND = s.FILESMADE = s.BULLETINSMADE = 0;
  if (s.LASTCMD == "V" && s.DCFLAG != "DC=Y") return;

  appendLog(s, "---Downloaded MAIL");
  NEWLINES(s);
  sendLine(s, "Downloading mail from " + s.BBSNAME + "...");

  OPENMESSAGESDAT(s);
  s.ROUTINE = "DOWNLOAD";
  for (int c = 1; c <= CONFMAX; ++c) s.SAVEDSEL[static_cast<size_t>(c)] = s.CONFSEL[static_cast<size_t>(c)];
  s.PTRROWS = 0;
  s.TOTALOUT = 0;
  s.broughtInRead = false;
  // A conference's host files listed under two numbers go into the packet
  // once, under the first: twice they would double its mail and its
  // pending pointer.
  std::set<std::string> scanned;

  for (int l = 1; l <= s.SELCOUNT; ++l) {
    s.SCANREC = 1;
    s.CURMSG = 0;
    s.WRITINGSHOWN = 0;
    s.CONFOUT = 0;
    s.FASTDONE = 0;
    // Selected conferences are taken in ascending order, each once.
    int m = l;
    while (m <= s.CONFNUM && m <= CONFMAX && unselected(s.SAVEDSEL[static_cast<size_t>(m)])) ++m;
    if (m > s.CONFNUM || m > CONFMAX) break;  // fewer selections than counted
    s.CONFNAME = s.CONFNAMES[static_cast<size_t>(m)];
    s.SCANANSWER = s.SAVEDSEL[static_cast<size_t>(m)];
    s.SAVEDSEL[static_cast<size_t>(m)] = " ";
    s.SCANCONF = m;
    CONVERTMAIN(s);
    if (!scanned.insert(upperAscii(s.MSGFILE)).second) continue;
    scanConference(s);
  }

  s.messagesDat.close();
  s.messagesDeflate.seal(hostPath(s, w + "messages.dat", true));
  s.personalNdx.close();
  if (s.MAILFOUND == 0 || s.SELCOUNT == 0) removeFile(hostPath(s, w + "personal.ndx"));
  else s.packetFiles.deflate(hostPath(s, w + "personal.ndx"), packetDeflateLevel(s));

  s.EXTRASANSWER = "";
  if ((s.MAILFOUND == 0 || s.SELCOUNT == 0) &&
      (s.BULLETINPREF == "Y" || s.NEWSPREF == "Y" || s.FILESPREF == "Y")) {
    while (s.EXTRASANSWER != "Y" && s.EXTRASANSWER != "N") {
      sendLine(s, s.CRLF + s.ANSIWHITE + "There either " + s.ANSIGREEN + "no messages " + s.ANSIWHITE +
                      "to download or " + s.ANSIGREEN + "no conferences " + s.ANSIWHITE + "selected...");
      sendText(s, s.CRLF + s.ANSIWHITE + "Would you like to download either the " + s.ANSIGREEN + "'news', " +
                      s.ANSIWHITE + "new " + s.ANSIGREEN + "'file list'," + s.ANSIWHITE + s.CRLF +
                      "and/or new" + s.ANSIGREEN + " 'bulletins' " + s.ANSIWHITE + "as selected anyway...? " +
                      s.ANSIYELLOW + "<Y or N>: ");
      s.KEYPROMPT = "Y";
      GETINPUT(s);
      s.KEYPROMPT = "N";
      s.EXTRASANSWER = upperAscii(s.INPUT);
    }
  }

  if (s.EXTRASANSWER == "Y" || s.MAILFOUND == 1) {
    ZIPTHEFILES(s);
    // The archive holds the deflated MESSAGES.DAT now: its threads and
    // temporary file go before the transfer program runs.
    s.messagesDeflate.reset();
    s.ROUTINE = "DOWNLOAD";
    s.XFERCANCEL = 0;
    if (s.packetFailed) {
      newlines(s, 2);
      sendLine(s, "ERROR: the mail packet could not be made!");
      sendLine(s, "<high message pointer(s) will not be updated>");
      NEWLINES(s);
      PAUSE(s);
    } else if (s.PACKETMADE == 1) {
      TRANSFERTHEOUTFILES(s);
      s.ROUTINE = "DOWNLOAD";
      if (s.XFERCANCEL == 0) {
        if (s.DLOK == 1 || s.COMPORT == "0") {
          s.PTRRECORD = 0;
          s.PTRAPPLY = 1;
          HIGHPOINTER(s);
          s.PTRAPPLY = 0;
        } else {
          newlines(s, 2);
          sendLine(s, "ERROR during download!  (DSZ exit code = 1)");
          sendLine(s, "<high message pointer(s) will not be updated>");
          NEWLINES(s);
          PAUSE(s);
        }
      }
    } else {
      sendLine(s, "There is nothing in the .QWK packet to download!" + s.CRLF);
      PAUSE(s);
    }
  }

  s.ROUTINE = "DOWNLOAD";
  s.messagesDeflate.reset();
  s.packetFiles.clear();
  DELETETRASHFILES(s);
  if (s.COMPORT != "0") runShell(s, "if exist " + w + "*.qwk" + " del " + w + "*.qwk");
}

}  // namespace volmar
