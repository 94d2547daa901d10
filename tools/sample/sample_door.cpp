// The door's own files of the sample installation, and the drop files.
#include <string>

#include "tools/sample/sample.h"

namespace volmar {

namespace {
// Each string gets its own CR LF, the last one too, so an empty string becomes a blank line.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

// Twelve bare lines told apart by position, so an empty field still keeps its line. The tenth is
// the `graphics` argument, not o.graphics, which lets the same options give a session with or
// without colour.
std::string sampleDropFile(const SampleOptions& o, const std::string& port, const std::string& baud,
                           const std::string& graphics) {
  return crlf({o.bbsName, o.sysopFirst, o.sysopLast, port, baud + " BAUD,N,8,1", "0", o.firstName,
               o.lastName, o.city, graphics, o.secLevel, std::to_string(o.minutesLeft)});
}

void writeSampleDoorFiles(const std::string& root, const SampleOptions& o) {
  // writeFile creates no folders, so these must exist before the first file below.
  for (const char* dir : {"door", "door/TMP", "rbbs", "rbbs/msgs", "rbbs/users", "rbbs/files", "rbbs/blt"})
    makeDirs(root + "/" + dir);
  const std::string door = root + "/door/";

  // Mostly bare values, one to a line, so adding or dropping one shifts those after it. Several
  // must agree with the other writers: 80 is DIR_RECORD in sample_extras.cpp, the BULLET, FMS.DIR
  // and NEWS.TXT paths name files written there, and MESSAGES and USERS are the MAIN conference's
  // file names in sample_host.cpp.
  writeFile(door + "VOLMAR.CFG",
            crlf({"C:\\RBBS\\MSGS\\", "C:\\RBBS\\USERS\\", "C:\\RBBS\\CALLERS", o.sysopFirst, o.sysopLast,
                  "80", std::to_string(o.msgSecLevel), "C:\\RBBS\\BLT\\BULLET", "C:\\RBBS\\FILES\\FMS.DIR",
                  "C:\\RBBS\\NEWS.TXT", std::to_string(o.userSecLevel), "NOT USED", "(617) 555-1212",
                  o.sysopFirst + " " + o.sysopLast, o.dcFlag, "C:\\DOOR\\VOLMAR.LOG", "MESSAGES", "USERS",
                  "C:\\DOOR\\VOLMAR.PRO", std::to_string(o.maxPerConf), std::to_string(o.maxTotal),
                  "NC=" + std::to_string(o.newsDateCol), std::to_string(o.pageLines), o.fms, "C:\\RBBS\\",
                  "3F8," + std::to_string(o.uartIrq)}));

  std::string list;
  for (const auto& c : o.conferences) list += std::to_string(c.number) + "," + c.name + "\r\n";
  writeFile(door + "VOLMAR.LST", list);

  // Unlike the files around it, this one has bare LF line ends. `root` goes in as passed, so it
  // must already be absolute, as writeSampleInstallation makes it.
  writeFile(door + "volmar.ini",
            "; VOLMAR installation settings\n"
            "BBSNAME = " + o.bbsName + "\n"
            "BBSID = " + o.bbsId + "\n"
            "INSTALLNUM = " + o.installNum + "\n"
            "DRIVE C = " + root + "\n");

  writeFile(door + "VOLMAR.HLP",
            crlf({"VOLMAR Mail Door help",
                  "",
                  "S) Select conferences ... pick the conferences and how each one is scanned",
                  "D) Download ... build the mail packet and send it",
                  "U) Upload ... send your reply packet",
                  "L) Look for new mail ... count the new messages in each conference",
                  "",
                  "Any QWK offline mail reader opens the packet.",
                  "Replies go into a packet named after the BBS ID with the extension REP."}));
  writeFile(door + "welcome", crlf({"Welcome to " + o.bbsName + "!"}));
  writeFile(door + "epilog", crlf({"Thanks for calling " + o.bbsName + "."}));

  writeFile(root + "/rbbs/DORINFO0.DEF", sampleDropFile(o, "COM0", "0", o.graphics));
  writeFile(root + "/rbbs/DORINFO1.DEF", sampleDropFile(o, "COM1", "2400", o.graphics));
  // Node 2: a local session without colour.
  writeFile(root + "/rbbs/DORINFO2.DEF", sampleDropFile(o, "COM0", "0", "0"));
}

}  // namespace volmar
