// The mail packet itself: CONTROL.DAT and the chosen extras beside the
// scanned mail, zipped into BBSID.ZIP and copied to the packet name.
#include "door/core/doorlog.h"
#include "door/core/ops.h"

namespace volmar {

void ZIPTHEFILES(Session& s) {
  s.ROUTINE = "ZIPTHEFILES";
  if (s.COMPORT != "0" && s.serial->carrierLost()) EXITDOOR(s);
  s.PACKETMADE = 0;
  s.packetFailed = false;

  // CONTROL.DAT describes the caller by the main conference's user record.
  s.CONFNAME = "MAIN";
  CONVERTMAIN(s);
  OPENUSERFILE(s);
  GETCONFIGDATA(s);
  CONTROLDAT(s);

  const bool bulletins = s.BULLETINPREF == "Y", files = s.FILESPREF == "Y", news = s.NEWSPREF == "Y";
  if (bulletins || files || news) NEWLINES(s);
  if (bulletins) BLTSINCELASTCALL(s);
  if (files) CREATENEWFILESDAT(s);
  if (news) CREATETHENEWSFILE(s);
  s.ROUTINE = "ZIPTHEFILES";

  const std::string& w = s.WORKDIR;
  if (s.PERSONALFOUND == 0) runShell(s, "if exist " + w + "personal.ndx del " + w + "personal.ndx");

  const bool mail = s.MAILFOUND == 1 && s.SELCOUNT > 0;
  const bool extras = s.EXTRASANSWER == "Y" && (s.NEWSMADE == 1 || s.FILESMADE == 1 || s.BULLETINSMADE == 1);
  if (!mail && !extras) return;

  s.PACKETMADE = 1;
  NEWLINES(s);
  sendLine(s, "ZIP-ing up the file(s)...");
  NEWLINES(s);
  // A reply packet left in the work directory must not travel back to the caller.
  runShell(s, "if exist " + w + "*.rep del " + w + "*.rep");
  // An archive the archiver could not make (a full disk, say) must not count
  // as a packet: the pointers would move past mail the caller never got.
  const int zipped = runShell(s, "pkzip " + w + s.BBSID + " " + w + "*.* " + s.HOMEDIR + "epilog " + s.HOMEDIR + "welcome");
  const int copied = zipped == 0 ? runShell(s, "copy " + w + s.BBSID + ".zip " + w + s.BBSID + ".qwk > nul") : 1;
  if (zipped != 0 || copied != 0) {
    s.packetFailed = true;
    runShell(s, "if exist " + w + s.BBSID + ".zip del " + w + s.BBSID + ".zip");
    runShell(s, "if exist " + w + s.BBSID + ".qwk del " + w + s.BBSID + ".qwk");
    appendLog(s, "---The mail packet could not be made (" + std::string(zipped != 0 ? "archiver" : "copy") +
                     " errorlevel " + std::to_string(zipped != 0 ? zipped : copied) + ")");
  }
}

}  // namespace volmar
