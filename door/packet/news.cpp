// The packet's news extract and bulletin copies: only what changed on or
// after the caller's scan date goes into the packet.
#include "door/packet/bulletins.h"

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/packet/workfiles.h"

namespace volmar {

namespace {

std::string column(const std::string& line, int col, size_t width) {
  size_t at = static_cast<size_t>(col - 1);
  return at < line.size() ? line.substr(at, width) : "";
}

// A section of the news file begins with a line that has dashes where a
// date MM-DD-YY has them.
bool beginsSection(const std::string& line, int col) {
  return column(line, col + 2, 1) == "-" && column(line, col + 5, 1) == "-";
}

// The first dated line must also show a month in its first two columns.
bool isFirstDatedLine(const std::string& line, int col) {
  std::string month = column(line, col, 2);
  return month > "00" && month <= "13" && beginsSection(line, col);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace

std::vector<ListedFile> listedFiles(const std::vector<std::string>& listing) {
  std::vector<ListedFile> files;
  for (const auto& line : listing) {
    // A file's line has the date's dashes in columns 26 and 29; "." and
    // ".." are the directory's own entries.
    if (line.size() < 31 || line[25] != '-' || line[28] != '-' || line[0] == '.') continue;
    files.push_back({line.substr(0, 9), line.substr(23, 8)});
  }
  return files;
}

std::string bulletinNumber(const std::string& bulletinPath, const std::string& listedName) {
  std::string name = upperAscii(listedName.substr(0, listedName.find(' ')));
  // The folder part ends at the last separator of either kind.
  size_t slash = bulletinPath.find_last_of("\\/");
  std::string prefix = slash == std::string::npos ? bulletinPath : bulletinPath.substr(slash + 1);
  std::string number = name.size() > prefix.size() ? name.substr(prefix.size()) : "";
  if (number.empty() || number[0] < '0' || number[0] > '9') return "";
  // A G or C in the number marks a graphics or colour edition of a bulletin;
  // only the plain text goes into the packet.
  if (number.find('G') != std::string::npos || number.find('C') != std::string::npos) return "";
  return number;
}

void CREATETHENEWSFILE(Session& s) {
  s.ROUTINE = "CREATETHENEWSFILE";
  appendLog(s, "---NEWS file sent");
  sendLine(s, "Creating the news file...");
  std::vector<std::string> lines = readTextLines(hostPath(s, s.NEWSFILE));
  const std::string outPath = hostPath(s, s.WORKDIR + "news", true);

  const int col = s.NEWSDATECOL;
  if (col == -1) {
    writeWholeFile(outPath, joinLines(lines));
    s.NEWSMADE = 1;
    return;
  }
  if (col < 1) throw DoorError(ERR_ILLEGAL_FUNCTION, "news date column");

  std::vector<std::string> copied;
  size_t i = 0;
  std::string current;
  // The heading runs up to and including the first dated line, whatever its date.
  while (i < lines.size()) {
    const std::string& line = lines[i++];
    copied.push_back(line);
    if (isFirstDatedLine(line, col)) {
      s.NEWSDATED = 1;
      current = column(line, col, 8);
      break;
    }
  }
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (beginsSection(line, col)) current = column(line, col, 8);
    if (compareDates(current, s.SCANDATE) >= 0) {
      copied.push_back(line);
      s.NEWSMADE = 1;
    }
  }

  if (s.NEWSMADE) {
    writeWholeFile(outPath, joinLines(copied));
  } else {
    removeFile(outPath);
    sendLine(s, "There have been no new news items since the date selected!");
    NEWLINES(s);
  }
}

void BLTSINCELASTCALL(Session& s) {
  s.ROUTINE = "BLTSINCELASTCALL";
  appendLog(s, "---BULLETINS sent");
  sendLine(s, "Gathering the new bulletins...");
  runShell(s, "dir " + s.BULLETINPATH + "* > " + s.WORKDIR + "blt.inf");
  const std::vector<std::string> listing = readTextLines(hostPath(s, s.WORKDIR + "blt.inf"));
  for (const ListedFile& file : listedFiles(listing)) DECIDEONBLT(s, file.name, file.date);
  s.ROUTINE = "BLTSINCELASTCALL";
  runShell(s, "if exist " + s.WORKDIR + "*.inf " + "del " + s.WORKDIR + "*.inf");
  if (s.BULLETINSMADE == 0) {
    sendLine(s, "There have been no new bulletins since the date selected!");
    NEWLINES(s);
  }
}

void DECIDEONBLT(Session& s, const std::string& candidateName, const std::string& candidateDate) {
  s.ROUTINE = "DECIDEONBLT";
  const std::string number = bulletinNumber(s.BULLETINPATH, candidateName);
  if (number.empty()) return;
  if (compareDates(candidateDate, s.SCANDATE) < 0) return;
  // A bulletin the door cannot read stays out of the packet, as the
  // bulletins of a folder it cannot read do; the rest still go.
  std::vector<std::string> lines;
  try {
    lines = readTextLines(hostPath(s, s.BULLETINPATH + number));
  } catch (const DoorError& e) {
    appendLog(s, "---Bulletin " + caretForm(s.BULLETINPATH + number) + " not sent: " + caretForm(e.what()));
    return;
  }
  writeWholeFile(hostPath(s, s.WORKDIR + "blt-0." + number, true), joinLines(lines));
  s.BULLETINSMADE = 1;
}

}  // namespace volmar
