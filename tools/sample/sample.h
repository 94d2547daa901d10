#pragma once
// Writes a complete sample RBBS installation (host files and door files)
// into a folder, for the demo, the tests and the benchmarks.
//
// Layout under the root folder (DOS drive C: maps to the root):
//   door/        the door directory (HOMEDIR): VOLMAR.CFG, VOLMAR.LST,
//                volmar.ini, VOLMAR.HLP, welcome, epilog, TMP/
//   rbbs/        DORINFO0.DEF (local), DORINFO1.DEF (remote), DORINFO2.DEF
//                (local, colour off), CALLERS
//   rbbs/msgs/   message files      rbbs/users/  user files
//   rbbs/files/  file directory     rbbs/blt/    bulletins, rbbs/NEWS.TXT
#include <string>
#include <vector>

namespace volmar {

struct SampleConference {
  int number = 1;
  std::string name;  // as listed in VOLMAR.LST
};

struct SampleOptions {
  std::string bbsName = "VOLMAR TEST BBS";
  std::string bbsId = "VOLTEST";
  std::string installNum = "1234";
  std::string firstName = "JOHN";
  std::string lastName = "SMITH";
  std::string city = "BOSTON, MA";
  std::string graphics = "1";  // drop-file line 10
  std::string secLevel = "50";
  int minutesLeft = 60;
  std::string sysopFirst = "JANE";
  std::string sysopLast = "SYSOP";
  std::string dcFlag = "DC=Y";
  int pageLines = 23;
  int maxPerConf = 500;
  int maxTotal = 2000;
  int newsDateCol = 1;
  int userSecLevel = 10;
  int msgSecLevel = 100;
  std::string fms = "FMS=ALPH";
  int uartIrq = -1;
  std::vector<SampleConference> conferences{{1, "MAIN"}, {2, "SYSOP"}, {3, "PCTECH"},
                                            {4, "RADIO"}, {5, "PRIVATE"}, {7, "TRADE"}};
  bool writeHostFiles = true;  // user and message files (door/host writer)
  bool writeExtras = true;     // file directory, news, bulletins
  int messagesPerConference = 40;
  unsigned seed = 1;
};

// Writes the installation; `root` is a host path that exists or is created
// (a relative one is taken from the current folder and written in full).
// Throws std::runtime_error naming the path that cannot be written.
void writeSampleInstallation(const std::string& root, const SampleOptions& options = {});

// Parts of the writer, each in its own file, called by writeSampleInstallation.
void writeSampleDoorFiles(const std::string& root, const SampleOptions& options);  // sample_door.cpp
void writeSampleHostFiles(const std::string& root, const SampleOptions& options);  // sample_host.cpp
void writeSampleExtras(const std::string& root, const SampleOptions& options);     // sample_extras.cpp

// The drop file of a caller named by the options' first and last name, on
// `port` ("COM0" for a local session) at `baud`, with graphics `graphics`.
std::string sampleDropFile(const SampleOptions& options, const std::string& port, const std::string& baud,
                           const std::string& graphics);

// Small file helpers for the writer and the tests.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void makeDirs(const std::string& path);

}  // namespace volmar
