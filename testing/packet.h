#pragma once
// Helpers of the packet tests: small host bases written into a fixture's
// installation, the scan of one conference as the download driver sets it
// up, and MESSAGES.DAT read back as messages.
#include <zip.h>

#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/ops.h"
#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

namespace volmar::testing {

// The sample installation for the packet tests.
struct PacketFixture : Fixture {
  explicit PacketFixture(SampleOptions o = {}, bool remote = false) : Fixture(std::move(o), remote) {}
};

inline std::string userFileOf(const std::string& conf) {
  return conf == "MAIN" ? "rbbs/users/USERS" : "rbbs/users/" + conf + "U.DEF";
}
inline std::string msgFileOf(const std::string& conf) {
  return conf == "MAIN" ? "rbbs/msgs/MESSAGES" : "rbbs/msgs/" + conf + "M.DEF";
}

// The sample caller with a pointer and a level in one conference.
inline SampleUser caller(const Fixture& f, int16_t lastRead = 0, int16_t level = 50) {
  SampleUser u;
  u.name = f.s.USERNAME;
  u.lastRead = lastRead;
  u.level = level;
  return u;
}

inline void writeConference(Fixture& f, const std::string& conf, const std::vector<SampleMessage>& messages,
                            const std::vector<SampleUser>& users, int nodeRecords = 1) {
  writeMessageFile(f.path(msgFileOf(conf)), messages, nodeRecords);
  writeUserFile(f.path(userFileOf(conf)), users, 64);
}

// A message of `blocks` text records; every record holds line ends, as a
// host text record does.
inline SampleMessage message(int number, int blocks = 1, const std::string& to = "ALL") {
  SampleMessage m;
  m.number = number;
  m.to = to;
  m.subject = "Message " + std::to_string(number);
  m.lines.clear();
  for (int i = 0; i < 2 * blocks; ++i) m.lines.push_back(padRight("line " + std::to_string(i), 63, '.'));
  return m;
}

// Messages numbered first..last, one text record each.
inline std::vector<SampleMessage> messages(int first, int last) {
  std::vector<SampleMessage> out;
  for (int n = first; n <= last; ++n) out.push_back(message(n));
  return out;
}

// The packet files are created once per download.
inline void startPacket(Fixture& f) {
  OPENMESSAGESDAT(f.s);
  f.s.TOTALOUT = 0;
}

// One conference scanned the way the download driver does it (the caller
// must be a member who may read it); without the fast search the scan walks
// from header to header.
inline void scanConference(Fixture& f, int number, const std::string& scanType, bool fastSearch = true) {
  Session& s = f.s;
  s.SCANREC = 1;
  s.CURMSG = 0;
  s.WRITINGSHOWN = 0;
  s.CONFOUT = 0;
  s.FASTDONE = fastSearch ? 0 : 1;
  s.CONFNAME = s.CONFNAMES[static_cast<size_t>(number)];
  s.SCANANSWER = scanType;
  s.SCANCONF = number;
  s.SCANMODE = scanType == "A" ? 0 : scanType == "S" ? 1 : scanType == "AY" ? 2 : scanType == "MS" ? 3 : 0;
  if (textInt(scanType) > 0) s.SCANMODE = static_cast<int>(-textInt(scanType));
  OPENUSERFILE(s);
  GETHIGHMSGNUM(s);
  s.SCANREC += s.NODERECS;
  OPENTHEINDEXFILE(s);
  s.NDXWRITTEN = 0;
  READTHEMESSAGES(s);
  s.msgFile.close();
  s.indexFile.close();
}

inline void finishPacket(Fixture& f) {
  f.s.messagesDat.close();
  f.s.personalNdx.close();
}

struct QwkMessage {
  std::string header;  // the 128-byte header block
  std::string text;    // the text blocks
  int number() const { return static_cast<int>(textInt(header.substr(1, 7))); }
};

// MESSAGES.DAT as messages: block 1 is skipped, each header's count field
// says how many blocks the message has.
inline std::vector<QwkMessage> readPacketMessages(const std::string& bytes) {
  std::vector<QwkMessage> out;
  size_t at = 128;
  while (at + 128 <= bytes.size()) {
    QwkMessage m;
    m.header = bytes.substr(at, 128);
    long blocks = textInt(m.header.substr(116, 6));
    if (blocks < 1) blocks = 1;
    m.text = bytes.substr(at + 128, static_cast<size_t>(blocks - 1) * 128);
    at += static_cast<size_t>(blocks) * 128;
    out.push_back(m);
  }
  return out;
}

inline std::vector<int> numbers(const std::vector<QwkMessage>& ms) {
  std::vector<int> out;
  for (const auto& m : ms) out.push_back(m.number());
  return out;
}

// A host message file's messages up to its checkpoint, each header's record
// count leading to the next: header and text records.
struct HostMessage {
  std::string header, text;
};
inline std::vector<HostMessage> hostMessagesOf(const std::string& file) {
  const long nextRec = textInt(file.substr(74, 7));
  const long nodeRecs = textInt(file.substr(126, 2));
  std::vector<HostMessage> out;
  for (long rec = nodeRecs + 2; rec < nextRec;) {
    HostMessage m;
    m.header = file.substr(static_cast<size_t>(rec - 1) * 128, 128);
    const long count = textInt(m.header.substr(116, 4));
    if (count < 1) break;
    m.text = file.substr(static_cast<size_t>(rec) * 128, static_cast<size_t>(count - 1) * 128);
    out.push_back(m);
    rec += count;
  }
  return out;
}

// The host message file's header record of a message number.
inline std::string hostHeader(const Fixture& f, const std::string& conf, int number) {
  std::string file = f.file(msgFileOf(conf));
  for (size_t at = 128; at + 128 <= file.size(); at += 128) {
    std::string rec = file.substr(at, 128);
    if (rec.find(static_cast<char>(0xE3)) == std::string::npos && textInt(rec.substr(1, 4)) == number &&
        rec[115] != ' ')
      return rec;
  }
  return "";
}

// The caller's record of a conference's user file.
inline std::string callerRecord(const Fixture& f, const std::string& conf) {
  std::string file = f.file(userFileOf(conf));
  std::string name = padRight(f.s.USERNAME, 31);
  for (size_t at = 0; at + 128 <= file.size(); at += 128)
    if (file.compare(at, 31, name) == 0) return file.substr(at, 128);
  return "";
}

// The member names of a ZIP archive, read with libzip; empty when it does
// not open. `deflated` tells whether every member is deflated.
inline std::set<std::string> zipNames(const std::string& path, bool* deflated = nullptr) {
  std::set<std::string> names;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return names;
  if (deflated) *deflated = true;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    names.insert(st.name);
    if (deflated && st.comp_method != ZIP_CM_DEFLATE) *deflated = false;
  }
  zip_discard(za);
  return names;
}

// Colour off, so the caller's screen reads as plain text.
inline void plainScreen(Fixture& f) {
  ALLANSIOFF(f.s);
  ASSIGNTHECOLORCHOICES(f.s);
  f.console->output.clear();
  f.serial->output.clear();
}

inline int pointerOf(const Fixture& f, const std::string& conf) {
  std::string rec = callerRecord(f, conf);
  return rec.empty() ? -1 : getInt16(rec, 50);
}

inline size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace volmar::testing
