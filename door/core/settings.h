#pragma once
// Installation settings from volmar.ini in the door directory: the BBS's
// identity and how DOS names map onto this machine.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/core/textfile.h"
#include "door/platform/charset.h"
#include "door/platform/serial.h"

namespace volmar {

struct Settings {
  std::string BBSNAME;
  std::string BBSID;
  std::string INSTALLNUM = "0";
  // Devices for the port characters "1".."4" and "Z"; kStdioLine for a
  // caller on the door's own standard input and output.
  std::map<char, std::string> comDevices{
      {'1', "/dev/ttyS0"}, {'2', "/dev/ttyS1"}, {'3', "/dev/ttyS2"}, {'4', "/dev/ttyS3"}, {'Z', ""}};
  // DOS drive letter (upper case) -> folder on this machine.
  std::map<char, std::string> drives;
  // Transfer programs (names looked up on PATH unless a path is given).
  std::map<std::string, std::string> programs{
      {"sz", "sz"}, {"sb", "sb"}, {"sx", "sx"}, {"rz", "rz"}, {"rb", "rb"}, {"rx", "rx"}};
  // Limits for unpacking a caller's reply packet.
  long unzipMaxMembers = 1000;
  int64_t unzipMaxBytes = 64LL * 1024 * 1024;
  // Longest a transfer may run, in seconds; 0 = until the caller's time is up.
  long transferLimitSeconds = 0;
  // Where the sysop's view of a caller on the door's own terminal goes (the
  // bytes the caller received, appended); "" for nowhere.
  std::string consoleFile;
  // The folder of the door's copies of the message files' header chains
  // (HEADERINDEX, a full path); "" for the profile file's folder.
  std::string headerIndexFolder;
  // The character set the caller's line speaks (CHARSET): code page 437 as
  // the door's texts are, or UTF-8, translated at the line.
  Charset charset = Charset::Cp437;
  // The most that file holds: past it its oldest part is dropped.
  int64_t consoleMaxBytes = 1024 * 1024;
  // The deflate level of the mail packet (DEFLATELEVEL, 1 to 12); 0 chooses
  // it by the caller's line.
  int deflateLevel = 0;
  // How keys from a serial port's line are taken (COMKEYS): as the bytes
  // come, or as a terminal of today sends them (DEL as backspace, cursor
  // and function keys dropped). A STDIO line always takes the second.
  bool comTerminalKeys = false;
  // The accounts that are other boards of a mail network (NETWORK), as the
  // door forms the caller's name from the drop file: upper case, first and
  // last name with one blank between. Their reply packets are entered with
  // the senders they give, and their downloads leave out what they brought.
  std::vector<std::string> networkAccounts;
  // The download limits for those accounts (NETMAXPERCONF, NETMAXTOTAL);
  // 0 keeps the configuration's limits for every caller.
  int netMaxPerConf = 0, netMaxTotal = 0;
  // Keys the file gives more than once: the later line's value holds.
  struct RepeatedKey {
    std::string key;
    int earlierLine = 0, laterLine = 0;
  };
  std::vector<RepeatedKey> repeatedKeys;
};

// Reads HOMEDIR's volmar.ini (host path of the folder given). Throws
// SettingsError with a message naming the file and the key on failure.
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// With Taken::TrustedOnly a file another account could have written is
// refused (SettingsError saying why).
Settings readSettings(const std::string& iniHostPath, Taken taken = Taken::AnyFile);

}  // namespace volmar
