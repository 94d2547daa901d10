#pragma once
// The host messages each network account brought in, so that its downloads
// leave them out and nothing travels back to the board it came from.
//
// VOLMARNA.DAT, beside the profile file and shared by every node: records
// of 64 bytes, appended under a lock on the whole file. A record: the
// account (31 bytes, blank padded), the conference (21, blank padded), the
// message's header record (4), its number (4) and a check of its host
// header's From, To, date, time and Subject (4), little-endian. A record
// only says where to look: a message counts as brought in only while the
// header at that record still has that number and that check, so a message
// file the host has packed or renumbered since keeps nothing out.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "door/platform/recordfile.h"

namespace volmar {

struct Session;

inline constexpr const char* kNetOriginFileName = "VOLMARNA.DAT";
constexpr int kNetOriginRecord = 64;

struct NetOrigin {
  int32_t headerRecord = 0;
  int32_t number = 0;
  uint32_t headerCheck = 0;
};

// The check of a host header: over its From, To, time, date and Subject,
// which the host never rewrites (its status and read stamp it does).
uint32_t netHeaderCheck(const std::string& hostHeader);

// The host path of the file: in the profile file's folder.
std::string netOriginFilePath(const Session& s);

// The file as the reply import adds to it.
class NetOriginFile {
 public:
  // Opens the file at a host path, creating it when missing (unless
  // `create` is false); a DoorError when it can be neither.
  void open(const std::string& hostPath, bool create = true);
  void close() { file_.close(); }
  bool isOpen() const { return file_.isOpen(); }
  // One message of `conference` that `account` brought in, added under the
  // file's lock after its last whole record (a record cut short by a node
  // that ended while writing it is written over). File failures are
  // DoorErrors.
  void keep(const std::string& account, const std::string& conference, const NetOrigin& origin);
  // Drops the account's records of each conference named (in upper case)
  // whose numbers
  // are at or below the pointer given: a download moved the account's
  // pointer past them, and its next scan since the last read starts above.
  // The file is rewritten in place under its lock; one that ends half-way
  // leaves records that still only say where to look.
  void forget(const std::string& account, const std::map<std::string, int>& pointers);

 private:
  RecordFile file_;
};

// The records of `account`, as the file holds them now (read under the
// file's lock, so a rewrite is never seen half-way): read once for a
// download, whatever number of conferences it scans. None when the file is
// missing or cannot be read.
std::string netOriginRecordsOf(const std::string& hostPath, const std::string& account);

// The messages of `conference` among an account's records, by header record.
std::unordered_map<int32_t, NetOrigin> netOriginsIn(const std::string& records, const std::string& conference);

// True when the message whose header `hostHeader` is at `record` under
// `number` is one of `origins`.
bool broughtIn(const std::unordered_map<int32_t, NetOrigin>& origins, int32_t record, int32_t number,
               const std::string& hostHeader);

}  // namespace volmar
