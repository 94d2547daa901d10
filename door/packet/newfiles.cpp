// NEWFILES.DAT: the entries of the host's file directory dated on or after
// the scan date. The directory is read from its last record backwards (the
// newest uploads stand at the end of a date-ordered directory), following
// chain records into older directory files.
#include <set>

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/packet/workfiles.h"

namespace volmar {

namespace {

bool isChainRecord(const std::string& rec) { return upperAscii(rec.substr(0, 7)) == "\\FMS CH"; }

// The directory file a chain record names: from the third character after
// its first "CH" up to the first ")".
std::string chainedName(const std::string& rec) {
  size_t ch = upperAscii(rec).find("CH");
  size_t start = ch + 3;
  if (start >= rec.size()) return "";
  size_t close = rec.find(')', start);
  return trimRight(rec.substr(start, close == std::string::npos ? std::string::npos : close - start));
}

bool isEntryRecord(const std::string& rec) {
  if (rec.size() < 31) return false;
  std::string month = rec.substr(23, 2);
  return month > "00" && month < "13" && rec[25] == '-' && rec[28] == '-';
}

bool isContinuationRecord(const std::string& rec) { return rec.compare(0, 2, "  ") == 0; }

int64_t recordsIn(const RecordFile& f) { return f.length() / f.recordLength(); }

}  // namespace

void CREATENEWFILESDAT(Session& s) {
  s.ROUTINE = "CREATENEWFILESDAT";
  appendLog(s, "---FILE list sent");
  sendLine(s, "Creating the new files listing...");
  if (s.FILELISTRECLEN <= 0) throw DoorError(ERR_ILLEGAL_FUNCTION, "file directory record length");
  const int reclen = s.FILELISTRECLEN;

  RecordFile& dir = s.fileListFile;
  dir.close();
  const std::string listPath = hostPath(s, s.FILELIST);
  try {
    dir.open(listPath, reclen, /*create=*/false, /*readOnly=*/true);
  } catch (const DoorError& e) {
    // Without the host's network sharing a missing directory is an empty one.
    if (s.NETTYPE == 6 || e.number != ERR_FILE_NOT_FOUND) throw;
  }

  DateTime now = s.clock->now();
  const std::string pad(10, ' ');
  std::string out;
  auto line = [&](const std::string& text) { out += text + "\r\n"; };
  line("");
  line(pad + "VOLMAR (tm) Mail Door " + s.VERSION);
  line(pad + "Files received on or after the date below");
  line("");
  line(pad + "New files listing for " + s.BBSNAME + " BBS");
  line("");
  line(std::string(21, ' ') + "Date of this scan: " + dateText2(now));
  line(pad + "Date of oldest included file: " + s.SCANDATE);
  line("");
  line("Filename        Size     Date    Description");
  line(std::string(76, '-'));

  const bool alph = s.FMS == "FMS=ALPH";
  const bool cron = s.FMS == "FMS=CRON";
  bool listedAny = false;
  bool lastEntryListed = false;  // no entry examined yet
  const size_t copied = reclen > 5 ? static_cast<size_t>(reclen - 5) : 0;

  std::set<std::string> visited{listPath};
  int64_t r = dir.isOpen() ? recordsIn(dir) : 0;
  while (r >= 1) {
    std::string rec = dir.read(r);
    bool chained = false;
    while (isChainRecord(rec)) {
      std::string name = hostPath(s, chainedName(rec));
      dir.close();
      // A chain back to a file already read would go round for ever.
      if (!visited.insert(name).second) {
        r = 0;
        break;
      }
      dir.open(name, reclen, /*create=*/false, /*readOnly=*/true);
      r = recordsIn(dir);
      chained = true;
      if (r < 1) break;
      rec = dir.read(r);
    }
    if (chained && r < 1) break;

    if (isEntryRecord(rec)) {
      bool listed = (alph || cron) && compareDates(rec.substr(23, 8), s.SCANDATE) >= 0 && rec[0] != '\\';
      lastEntryListed = listed;
      if (listed) {
        line(rec.substr(0, copied));
        listedAny = true;
        s.FILESMADE = 1;
      } else if (cron) {
        break;  // the rest of a date-ordered directory is older still
      }
    } else if (isContinuationRecord(rec)) {
      if (lastEntryListed) line(rec.substr(0, copied));
    }
    --r;
  }
  dir.close();

  std::string path = hostPath(s, s.WORKDIR + "newfiles.dat", true);
  if (listedAny) {
    writeWholeFile(path, out);
  } else {
    removeFile(path);
    sendLine(s, "There have been no new files since the date selected!");
    NEWLINES(s);
  }
}

}  // namespace volmar
