// The extras of the sample installation: the host's file directory (two
// files joined by a chain record), the news file in dated sections and the
// bulletins, dated around the sample's "today" of 05-17-93 so that a scan
// date a few days back shows each of them.
#include <sys/time.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"
#include "tools/sample/sample.h"

namespace volmar {

namespace {

constexpr size_t DIR_RECORD = 80;  // VOLMAR.CFG gives this record length

// One record of the file directory: 75 characters of text, then the
// category code and the line end that the listing leaves out.
std::string dirRecord(const std::string& text) { return padRight(text, DIR_RECORD - 5) + "000\r\n"; }

std::string entry(const std::string& name, long size, const std::string& date, const std::string& description) {
  std::string sizeText = std::to_string(size);
  return dirRecord(padRight(name, 12) + " " + std::string(9 - sizeText.size(), ' ') + sizeText + " " + date +
                   "  " + description);
}

// A further description line of an entry.
std::string more(const std::string& description) { return dirRecord(std::string(33, ' ') + description); }

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Sets a file's modification time to noon of a 1993 date, so a directory
// listing shows that date in any time zone.
void setFileDate(const std::string& path, int month, int day) {
  struct tm tm {};
  tm.tm_year = 93;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  time_t when = mktime(&tm);
  struct timeval times[2] = {{when, 0}, {when, 0}};
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("cannot date " + path);
}

}  // namespace

void writeSampleExtras(const std::string& root, const SampleOptions& o) {
  makeDirs(root + "/rbbs/files");
  makeDirs(root + "/rbbs/blt");

  // The current directory, in name order, begins with the chain record that
  // leads on to the older directory file. The listing runs from the last
  // record up, and a description line goes with the entry below it, so the
  // extra lines of an entry stand above it, the last one first.
  writeFile(root + "/rbbs/files/FMS.DIR",
            dirRecord("\\FMS CH(C:\\RBBS\\FILES\\FMSOLD.DIR)") +
                dirRecord("======== Uploads ========") +
                more("| with a table of the amateur bands") +
                entry("ANTENNA.ZIP", 48213, "05-10-93", "Dipole and vertical antenna calculator") +
                entry("BATCHES.ZIP", 12044, "05-17-93", "Handy batch files for the DOS prompt") +
                more("| tested on this board") +
                more("| includes the 14400 bps models") +
                entry("MODEMS.TXT", 30117, "05-16-93", "Init strings for 40 modems") +
                entry("QWKTIPS.TXT", 8871, "05-12-93", "Tips for offline mail readers") +
                entry("ZIPTOOLS.ZIP", 101380, "04-30-93", "Archive tools for the BBS user"));
  writeFile(root + "/rbbs/files/FMSOLD.DIR",
            dirRecord("======== Older uploads ========") +
                entry("CALENDAR.ZIP", 22300, "01-02-93", "A calendar for 1993") +
                more("| for versions 3.3 to 5.0") +
                entry("DOSHELP.ZIP", 61234, "12-31-92", "DOS command reference") +
                entry("TERMINAL.ZIP", 150002, "05-15-93", "Terminal program, new release"));

  // The news file: a heading, then sections that each begin with a dated
  // line (the date in the column VOLMAR.CFG names).
  const std::string at(static_cast<size_t>(o.newsDateCol > 1 ? o.newsDateCol - 1 : 0), ' ');
  writeFile(root + "/rbbs/NEWS.TXT",
            crlf({"           NEWS FROM " + upperAscii(o.bbsName), "           =====================", "",
                  at + "05-01-93  The second node is on line",
                  "  Node 2 now answers at 9600 bps.", "",
                  at + "05-12-93  New file areas",
                  "  Ham radio and programming files have their own areas now.", "",
                  at + "05-17-93  Meeting tonight",
                  "  The users' meeting starts at 8 pm in the library.", ""}));

  // Bulletins: the prefix of VOLMAR.CFG and a number. The G and C files are
  // the graphics and colour editions, and the prefix alone is the menu.
  struct Bulletin {
    const char* name;
    int month, day;
    std::vector<std::string> lines;
  };
  const std::vector<Bulletin> bulletins = {
      {"BULLET", 5, 17, {"Bulletins: 1) Rules  2) New callers  3) Hours"}},
      {"BULLET1", 5, 17, {"BULLETIN 1: RULES OF THIS BOARD", "", "Be kind. Use your real name."}},
      {"BULLET1G", 5, 17, {"\x1b[1mBULLETIN 1: RULES OF THIS BOARD\x1b[0m"}},
      {"BULLET1C", 5, 17, {"\x1b[33mBULLETIN 1: RULES OF THIS BOARD\x1b[0m"}},
      {"BULLET2", 5, 16, {"BULLETIN 2: NEW CALLERS", "", "Fill in the questionnaire to get full access."}},
      {"BULLET3", 5, 1, {"BULLETIN 3: HOURS", "", "The board is up around the clock."}},
  };
  for (const auto& b : bulletins) {
    std::string path = root + "/rbbs/blt/" + b.name;
    writeFile(path, crlf(b.lines));
    setFileDate(path, b.month, b.day);
  }
}

}  // namespace volmar
