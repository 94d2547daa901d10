#pragma once
// Every operation of the door. Each takes the session and nothing else; the
// results are left in session fields and files.
#include "door/core/session.h"

namespace volmar {

// Start-up (door/core/startup.cpp).
void GETCOMMANDLINE(Session& s);
void GETDORINFO(Session& s);
void OPENCOMPORT(Session& s);
void GETCONFIGDATA(Session& s);
void VOLMARLST(Session& s);
void DISPLAYCOPYRIGHT(Session& s);
void DELETETRASHFILES(Session& s);
void OPENIBMFLAGSFILE(Session& s);

// Caller terminal I/O (door/core/terminal.cpp).
void SEND(Session& s);
void SENDLINE(Session& s);
void NEWLINES(Session& s);
void CLEARSCREEN(Session& s);
void GETINPUT(Session& s);
void PAUSE(Session& s);
void MOREYN(Session& s);
void TWIRL(Session& s);
void GETTIMENOW(Session& s);
// The line's hold check (see SerialKit::setHoldCheck): the time and idle
// limits for output the caller holds back.
SerialKit::Hold heldOutput(Session& s, bool began);

// Main menu and help (door/core/menu.cpp, door/core/help.cpp).
void MAINLOOP(Session& s);  // never returns
void WRITEMAINMENU(Session& s);
void DISPATCHCOMMAND(Session& s);
void ONLINEHELP(Session& s);

// Leaving the door (door/core/exit.cpp).
[[noreturn]] void EXITDOOR(Session& s);
void RETURN2BBS(Session& s);
void GOODBYE(Session& s);
void APPENDCALLERSFILE(Session& s);
[[noreturn]] void ERRORHANDLER(Session& s, int errorNumber);

// Host user files (door/host/userfile.cpp).
void CONVERTMAIN(Session& s);
void OPENUSERFILE(Session& s);
struct NewUserResult {
  bool found = false;
  int record = 0;
  int firstReusable = 0;
};
NewUserResult NEWUSER(RecordFile& file, const std::string& name, const std::string& key2,
                      int start1, int len1, int start2, int len2, int recordCount);
struct HashResult {
  int16_t home = 0;
  int16_t step = 0;
};
HashResult HASHRBBS(const std::string& name, int recordCount);

// Host message files and pointers (door/host/msgbase.cpp, door/host/pointers.cpp).
void OPENMSGFILE(Session& s);
void CHECKPOINT(Session& s);
void GETHIGHMSGNUM(Session& s);
void UPDATETHECHECKPOINT(Session& s);
void HIGHPOINTER(Session& s);
void ALLPOINTERSRESET(Session& s);

// Download driver (door/packet/download.cpp).
void DOWNLOAD(Session& s);
void TELLNOTINTHISCONF(Session& s);
void TELLCANTREADTHISCONF(Session& s);
void POSTTHEDLCOUNT(Session& s);

// Message export (door/packet/export.cpp).
void READTHEMESSAGES(Session& s);
void CHECKHIGHMSGNUMBER(Session& s);
void MESSAGEHEADER(Session& s);
// A host header's password field (15 characters) holds a password: not
// blank, and not the "^READ^" or "^KILL^" marker.
bool holdsPassword(const std::string& field);
void UNPACKDLR(Session& s);
void SEEIFPERSONAL(Session& s);
void UPDATEMSGHEADER(Session& s);
void PRINTAQWKHEADER(Session& s);
void ACTUALMESSAGETOQWK(Session& s);

// Index and control files (door/packet/index.cpp, door/packet/control.cpp).
void OPENMESSAGESDAT(Session& s);
void OPENTHEINDEXFILE(Session& s);
void UPDATETHEINDEXFILE(Session& s);
void UPDATEPERSONALNDX(Session& s);
void CONTROLDAT(Session& s);

// Packet extras and assembly (door/packet/newfiles.cpp, news.cpp, assembly.cpp).
void CREATENEWFILESDAT(Session& s);
void CREATETHENEWSFILE(Session& s);
void BLTSINCELASTCALL(Session& s);
void DECIDEONBLT(Session& s, const std::string& candidateName, const std::string& candidateDate);
void ZIPTHEFILES(Session& s);

// Reply import (door/reply/upload.cpp; the steps of one reply are declared
// in door/reply).
void UPLOAD(Session& s);
void WRITENEWMESSAGES(Session& s);
void EXTRACTANDPLACE(Session& s);
void POSTTHEULCOUNT(Session& s);

// Conference selection (door/select/confsel.cpp).
void SELCONF(Session& s);
void CLEARTHECONFSEL(Session& s);
void PRINTCONF(Session& s);
void DLPREF(Session& s);
void USERENTEREDNNN(Session& s);
void BADNAMECHECK(Session& s);
void REDUNDATNCHECK(Session& s);
void ALLSINCE(Session& s);

// New-mail check (door/select/newmail.cpp).
void CHECKFORNEWMAIL(Session& s);

// Scan date, protocol and toggles (door/select/prefs.cpp).
void SETDATE(Session& s);
void NEWPROTOCOLPREF(Session& s);
void ASKFORNEWSPREF(Session& s);
void ASKFORFILEPREF(Session& s);
void ASKFORBULLETINPREF(Session& s);
void ASKFORHOTKEYPREF(Session& s);
void ASKEXPERTMODE(Session& s);
void ASKFORCOLORPREF(Session& s);

// Transfers and reply packet checks (door/transfer/protocol.cpp, replycheck.cpp).
void TRANSFERTHEOUTFILES(Session& s);
void TESTINGIFDLOK(Session& s);
void TRANSFERTHEINFILES(Session& s);
void UNZIPTHEINFILE(Session& s);
void FINDTHEINFILE(Session& s);
void CHECKFORNODEID(Session& s);

// Profiles (door/profile/profile.cpp).
void PROFILE(Session& s);
void SAVEPROFILE(Session& s);
void CREATEPROFILESTRING(Session& s, int recordNumber, int firstConference);
void RECALLPROFILE(Session& s);

// Colour scheme and colour menu (door/profile/colors.cpp, colormenu.cpp).
void ANSIINIT(Session& s);
void ALLANSIOFF(Session& s);
void ASSIGNTHECOLORCHOICES(Session& s);
void COLORCHANGE(Session& s);
void DRAWTHECOLORMENU(Session& s);
void HIGHLIGHTCC(Session& s);
void BORDERTEXTCC(Session& s);
void DATETEXTCC(Session& s);
void DEFAULTTEXTCC(Session& s);
void PROMPTTEXTCC(Session& s);
void SELECTIONTEXTCC(Session& s);
void TIMETEXTCC(Session& s);

}  // namespace volmar

namespace volmar {
// The whole door run for one command line (the program's arguments joined
// with single blanks); returns the exit status. door/core/rundoor.cpp.
int runDoor(Session& s, const std::string& commandLine);
}  // namespace volmar
