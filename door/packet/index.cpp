// The packet's index files. Every exported message gets a 5-byte record in
// its conference's NNN.NDX (and in PERSONAL.NDX when it is addressed to the
// caller): the block number of its header in MESSAGES.DAT as an MBF single,
// then the conference number's low byte.
#include <cstdio>

#include "common/mbf.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/paths.h"
#include "door/packet/deflatelevel.h"
#include "door/packet/workfiles.h"

namespace volmar {

namespace {
std::string indexRecord(const Session& s) {
  return toMbf(static_cast<float>(s.QWKBLOCK)) + std::string(1, static_cast<char>(s.SCANCONF & 0xFF));
}
}  // namespace

void OPENMESSAGESDAT(Session& s) {
  s.ROUTINE = "OPENMESSAGESDAT";
  s.messagesDat.close();
  createRecordFile(s.messagesDat, hostPath(s, s.WORKDIR + "messages.dat", true));
  // The packet's files are written only by appending: in large writes, out
  // by the time each is closed.
  s.messagesDat.bufferAppends();
  // Deflated as it is written, at the level the caller's line calls for
  // (7 at the least: the pieces deflated side by side then come out smaller
  // than the archiver's level 6 would make the member).
  s.messagesDeflate.start(hostPath(s, s.WORKDIR, true), packetDeflateLevel(s));
  s.packetFiles.clear();
  s.messagesDat.setAppendSink(&s.messagesDeflate);
  // Block 1 carries no message: readers skip it, and the first message is block 2.
  s.messagesDat.append(std::string(128, ' '));
  s.personalNdx.close();
  createRecordFile(s.personalNdx, hostPath(s, s.WORKDIR + "personal.ndx", true), 5);
  s.personalNdx.bufferAppends();
  s.QWKBLOCK = 1;
}

void OPENTHEINDEXFILE(Session& s) {
  s.ROUTINE = "OPENTHEINDEXFILE";
  char nnn[16];
  std::snprintf(nnn, sizeof nnn, "%03d", s.SCANCONF);
  s.indexFile.close();
  s.NDXFILE = s.WORKDIR + nnn + ".NDX";
  createRecordFile(s.indexFile, hostPath(s, s.NDXFILE, true), 5);
  s.indexFile.bufferAppends();
}

void UPDATETHEINDEXFILE(Session& s) {
  s.ROUTINE = "UPDATETHEINDEXFILE";
  if (s.WRITINGSHOWN == 0) {
    sendText(s, s.ANSICYAN + " Writing " + s.ANSIWHITE + s.CONFNAME + s.ANSICYAN + " messages to a file ");
    s.WRITINGSHOWN = 1;
  }
  s.NDXWRITTEN = 1;
  TWIRL(s);
  s.indexFile.append(indexRecord(s));
}

void UPDATEPERSONALNDX(Session& s) {
  s.ROUTINE = "UPDATEPERSONALNDX";
  s.personalNdx.append(indexRecord(s));
}

}  // namespace volmar
