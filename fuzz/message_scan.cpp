// Fuzz target: the message-file scan of a download. The input's first three
// bytes choose the scan type and the caller's pointer; then come the
// caller's record of the main user file (empty: the sample's), the byte
// 0x1E, and the main conference's message file, checkpoint included. The
// door scans it as the download driver does for one selected conference.
//
// Beyond the harness's rule: the scan changes the host message file only in
// the read stamps of header records (bytes 123-128 of a record), and
// MESSAGES.DAT stays a whole number of blocks.
#include "fuzz/harness.h"

using namespace volmar;

namespace {

std::string scanType(uint8_t choice, uint8_t count) {
  switch (choice % 6) {
    case 0: return "A";
    case 1: return "S";
    case 2: return "AY";
    case 3: return "MS";
    case 4: return std::to_string(1 + count % 999);
    default: return "999";
  }
}

int scanModeOf(const std::string& type) {
  int mode = type == "A" ? 0 : type == "S" ? 1 : type == "AY" ? 2 : type == "MS" ? 3 : 0;
  int n = static_cast<int>(textInt(type));
  return n > 0 ? -n : mode;
}

}  // namespace

void fuzz::writeSeeds(const std::string& folder) {
  Fixture f(smallInstallation());
  const std::string main = f.file("rbbs/msgs/MESSAGES");
  const std::string other = f.file("rbbs/msgs/PCTECHM.DEF");
  const std::string own = fuzz::callerRecord(f, "rbbs/users/USERS");
  writeSeed(folder, "all", std::string("\0\0\0\x1e", 4) + main);
  writeSeed(folder, "since", std::string("\1\x6a\0\x1e", 4) + main);
  writeSeed(folder, "personal", std::string("\2\0\0", 3) + own + "\x1e" + main);
  writeSeed(folder, "last-5", std::string("\4\4\0\x1e", 4) + other);
  writeSeed(folder, "personal-since", std::string("\3\x32\x01\x1e", 4) + other);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  auto fixture = fuzz::freshSession();
  Fixture& f = *fixture;
  fuzz::onDriveC(f);
  auto parts = fuzz::splitInput(fuzz::bytes(data + 3, size - 3), 2);
  const std::string& file = parts[1];
  writeFile(f.path("rbbs/msgs/MESSAGES"), file);
  fuzz::replaceUserRecord(f, "rbbs/users/USERS", f.s.USERNAME, parts[0]);
  const std::string type = scanType(data[0], data[1]);
  const int16_t lastRead = static_cast<int16_t>(data[1] | (data[2] << 8));
  fuzz::runAsDoor(f.s, [&](Session& s) {
    OPENMESSAGESDAT(s);
    s.TOTALOUT = 0;
    s.SCANREC = 1;
    s.CURMSG = 0, s.WRITINGSHOWN = 0, s.CONFOUT = 0, s.FASTDONE = 0;
    s.CONFNAME = "MAIN";
    s.SCANANSWER = type;
    s.SCANMODE = scanModeOf(type);
    s.SCANCONF = 1;
    OPENUSERFILE(s);
    if (s.NOTMEMBER || s.CANTREAD) return;
    s.LASTREAD = lastRead;
    GETHIGHMSGNUM(s);
    s.SCANREC += s.NODERECS;
    OPENTHEINDEXFILE(s);
    s.NDXWRITTEN = 0;
    READTHEMESSAGES(s);
  });
  f.s.msgFile.close();
  f.s.messagesDat.close();
  f.s.indexFile.close();
  f.s.personalNdx.close();
  const std::string after = f.file("rbbs/msgs/MESSAGES");
  if (after.size() < file.size() || after.size() > (file.size() + 127) / 128 * 128)
    fuzz::finding("the scan changed the message file's length");
  for (size_t i = 0; i < file.size(); ++i)
    if (after[i] != file[i] && i % 128 < 122) fuzz::finding("the scan changed byte " + std::to_string(i) + " of the message file");
  const std::string dat = f.file("door/TMP/MESSAGES.DAT");
  if (dat.size() % 128 != 0) fuzz::finding("MESSAGES.DAT is not a whole number of blocks");
  return 0;
}
