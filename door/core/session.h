#pragma once
// The session: everything one caller's visit shares. Members carry the names
// the door's operations use; texts hold code page 437 bytes as they are.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "door/core/settings.h"
#include "door/platform/clock.h"
#include "door/platform/console.h"
#include "door/platform/deflatedfiles.h"
#include "door/platform/recordfile.h"
#include "door/platform/serial.h"
#include "door/platform/shell.h"
#include "door/platform/streamdeflate.h"
#include "door/platform/zipforms.h"

namespace volmar {

constexpr int CONFMAX = 256;
constexpr int CONFROWS = CONFMAX + 1;  // conference numbers 0..256

struct Session {
  // The platform: the caller's line, the local console, the clock, the shell.
  std::unique_ptr<SerialKit> serial;
  std::unique_ptr<Console> console;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Shell> shell;
  Settings settings;  // volmar.ini

  // Fixed at start.
  std::string VERSION = "1.3";
  std::string CRLF = "\r\n";
  std::string RUBOUT = "\b \b";
  std::string SCANDATE, STARTDATE;
  int STARTMIN = 0;

  // Command line.
  std::string COMMANDLINE;  // the program's arguments joined with single blanks
  std::string NODE, HOMEDIR, WORKDIR;

  // Drop file, and what start-up derives from it.
  std::string DORSYSOPFIRST, DORSYSOPLAST, COMPORT, BAUDLINE, BAUD;
  int16_t NETTYPE = 0;
  std::string FIRSTNAME, LASTNAME, CITY, GRAPHICS, SECLEVEL;
  int MINLEFT = 0;
  int32_t BAUDRATE = 0;
  std::string ANSI = "N", SYSOPNAME, USERNAME;
  // The caller is another board of a mail network (volmar.ini's NETWORK).
  bool networkAccount = false;

  // Installation identity (volmar.ini).
  std::string BBSNAME, BBSID, INSTALLNUM = "0";

  // VOLMAR.CFG, items 1 to 27.
  std::string MSGPATH, USERPATH, CALLERSFILE, SYSOPFIRST, SYSOPLAST;
  int FILELISTRECLEN = 0;
  int16_t MSGSECLEVEL = 0;
  std::string BULLETINPATH, FILELIST, NEWSFILE;
  int16_t USERSECLEVEL = 0;
  std::string CONFIGITEM12;  // read and not used
  std::string BBSPHONE, CONTROLSYSOP, DCFLAG, LOGFILE, MAINMSGFILE, MAINUSERFILE, PROFILEFILE;
  int MAXPERCONF = 0, MAXTOTAL = 0, NEWSDATECOL = 0, PAGELINES = 0;
  std::string FMS, DORINFOPATH;
  int32_t UARTBASE = 0;
  int UARTIRQ = 0;

  // Caller preferences.
  std::string PROTOCOL = "None", NEWSPREF = "N", BULLETINPREF = "N", FILESPREF = "N";
  std::string SINCEDATE, EXPERTMODE = "N", HOTKEYS = "N", COLORCODES;

  // Terminal and loop registers.
  std::string OUTLINE, INPUT, KEY;
  int NEWLINECOUNT = 1, IDLELIMIT = 3;
  std::string KEYPROMPT = "N";
  int LINECOUNT = 0;
  std::string MOREANSWER, TWIRLCHAR = "|", TWIRLTAIL;
  int NOWMIN = 0;
  std::string LASTCMD, COMMAND, ROUTINE;
  int SELCOUNT = 0;
  int QUIETRECALL = 1, PROFILERECS = 33;
  int ATHIGHMSG = 0, MAILFOUND = 0;
  // Private to the line input.
  std::string INBUF;
  int INCOUNT = 0, INSTARTMIN = 0;

  // The conference table, rows 0..256.
  std::array<std::string, CONFROWS> CONFNAMES{}, CONFSEL{}, SAVEDSEL{};
  int CONFNUM = 0;

  // Host user files.
  std::string CONFNAME, USERFILE, MSGFILE;
  int RECCOUNT = 0, USERREC = 0, FREEREC = 0;
  std::string USERBUF;
  int USERFOUND = 0, NOTMEMBER = 0, CANTREAD = 0;
  int16_t CONFLEVEL = 0;
  int LASTREAD = 0;  // the pointer field read as unsigned: 0 to 65,535
  std::string LASTCALLDATE, RECCITY;
  int16_t USERSTAT1 = 0, USERSTAT3 = 0, USERSTAT5 = 0;
  float USERSTAT2 = 0, USERSTAT4 = 0;

  // Host message files and the pending pointer rows.
  std::string MSGBUF;
  int HIGHMSG = 0, NEXTREC = 0, SCANREC = 0;
  int16_t NODERECS = 0;
  // The door's copy of a message file's header chain could not be written;
  // the log has said so once.
  bool headerCopyTroubleLogged = false;
  std::array<std::array<std::string, 4>, CONFROWS> HIGHPTRS{};
  int PTRROWS = 0, PTRRECORD = 0, PTRAPPLY = 0;

  // Download driver and message export.
  std::string EXTRASANSWER, SCANANSWER;
  int SCANCONF = 0, SCANMODE = 0;
  int NEWSMADE = 0, NEWSDATED = 0, PERSONALFOUND = 0, FILESMADE = 0, BULLETINSMADE = 0;
  int NDXWRITTEN = 0, PACKETMADE = 0;
  // The archiver failed on a packet that had mail or extras to carry: the
  // download then moves no pointer.
  bool packetFailed = false;
  // MAXPERCONF or MAXTOTAL ended the conference's scan before HIGHMSG: the
  // pointer may then move only to the last message read.
  bool limitStopped = false;
  // Messages of the conference left out of a network account's packet:
  // those it brought in itself.
  int broughtInLeftOut = 0;
  // A network account's records of the messages it brought in, read once
  // per download (broughtInRead).
  std::string broughtInRecords;
  bool broughtInRead = false;
  int CURMSG = 0, FASTDONE = 0, CONFOUT = 0, TOTALOUT = 0, WRITINGSHOWN = 0;
  int QWKBLOCK = 0, MSGBLOCKS = 0, HDRREC = 0, ISPERSONAL = 0, SCANFROM = 0;
  int16_t MSGLEVEL = 0;
  std::string READSTAMP, NDXFILE;
  // Fields of the host header read last.
  std::string MSGSTATUS, MSGFROM, MSGTO, MSGPASSWORD, MSGACTIVE;
  // Host message-file records the scan has read (the benchmarks report it).
  long msgRecordsRead = 0;
  // MESSAGES.DAT deflated while the scan writes it, and the index files
  // deflated as each is complete, for the archiver.
  BackgroundDeflate messagesDeflate;
  DeflatedFiles packetFiles;

  // Reply import.
  std::string REPLYBUF;
  int SKIPREPLY = 0, IMPORTED = 0;
  std::vector<std::string> REPLYTAB;  // entries 1..IMPORTED (index 0 unused)
  // Fields of the reply header split last.
  std::string REPSTATUS, REPNUMBER, REPDATE, REPTIME, REPTO, REPFROM, REPSUBJECT, REPPASSWORD,
      REPREFNUM, REPBLOCKS, REPACTIVE;
  int REPCONF = 0;
  // The upload told the caller more than its count lines (a reply not
  // entered, a repeat skipped, an offline command's result): it waits for a
  // key before the menu clears the screen.
  bool uploadNotices = false;

  // Conference selection.
  int NOSUCHCONF = 0, ALREADYSEL = 0;

  // Transfers and reply packet checks.
  std::string XFERKEY;
  int XFERCANCEL = 0, DLOK = 0, PACKETFOUND = 0, WRONGPACKET = 0;
  // Host paths of the files the last unpack of a reply packet wrote, until
  // the upload's clean-up removes them.
  std::vector<std::string> unpackedFiles;
  // Why the received reply packet was refused unpacked (kind None when it
  // was unpacked, or when there was none).
  UnzipRefusal packetRefusal;

  // Profiles.
  int PROFILEFOUND = 0, PROFILEREC = 0;

  // Colour palette (empty while colour is off) and the six colour choices.
  std::string ANSIRESET, ANSIBLINK, ANSIBOLD, ANSIBLACK, ANSIRED, ANSIGREEN, ANSIYELLOW, ANSIBLUE,
      ANSIMAGENTA, ANSICYAN, ANSIWHITE, ANSIHIRED, ANSIHIGREEN, ANSIHIYELLOW, ANSIHIWHITE,
      ANSIHIBLUE, ANSIHIMAGENTA, ANSIHICYAN, ANSIBGBLACK, ANSIBGBLUE, ANSIBGCYAN;
  std::string BORDERCOLOR, DATECOLOR, TEXTCOLOR, PROMPTCOLOR, SELECTCOLOR, TIMECOLOR;

  // The fixed file handles: opening one closes what it held.
  RecordFile userFile, msgFile, messagesDat, personalNdx, indexFile, replyFile, profileFile,
      flagsFile, fileListFile;

  // Set while the error handler or the exit sequence runs: a failure then
  // ends the program at once.
  bool exiting = false;
  // Set for a run of the door: volmar.ini, VOLMAR.CFG, VOLMAR.LST and the
  // drop file are taken only when a trusted account alone can have written
  // them (in a node folder several accounts share, another caller could
  // otherwise put their own in place as the session starts). The check reads
  // them as they are.
  bool trustedStartFiles = false;
  // The minute count when the line last began to hold output back.
  int heldSinceMin = 0;
};

}  // namespace volmar
