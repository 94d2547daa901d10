/*
 * Picks the sender name for a network account's reply, then counts and records each message
 * brought in. The NetworkImport carries the counts and the origin file, opened at the first
 * message, between calls; tellBroughtIn comes last, as it closes that file and nothing here
 * reopens it.
 */
#include "door/reply/network.h"

#include "common/errors.h"
#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/session.h"

namespace volmar {

std::string networkSender(const Session& s, const reply::Reply& r) {
  // The host's field holds 31 characters, more than the header's 25.
  std::string from = r.longFrom.empty() ? r.from : r.longFrom.substr(0, 31);
  for (char& c : from) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and be blanked without
    // this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  from = trimRight(from);
  return from.empty() ? s.USERNAME : from;
}

void rememberBroughtIn(Session& s, NetworkImport& n, int32_t headerRecord, int32_t number, const std::string& header) {
  // Must precede the increment, whose operator[] creates the entry and would hide a conference's
  // first message.
  if (n.broughtIn.find(s.CONFNAME) == n.broughtIn.end()) n.order.push_back(s.CONFNAME);
  ++n.broughtIn[s.CONFNAME];
  // After a failure messages are still counted, but the file is not tried again.
  if (n.tried && !n.usable) return;
  try {
    if (!n.tried) {
      n.tried = true;
      n.file.open(netOriginFilePath(s));
      n.usable = true;
    }
    n.file.keep(s.USERNAME, s.CONFNAME, NetOrigin{headerRecord, number, netHeaderCheck(header)});
  } catch (const DoorError& e) {
    n.usable = false;
    n.file.close();
    appendLog(s, "---" + std::string(kNetOriginFileName) + " cannot be written (error " + std::to_string(e.number) +
                     "): the messages " + s.USERNAME + " brings in may go back to it");
  }
}

void tellBroughtIn(Session& s, NetworkImport& n) {
  for (const std::string& conference : n.order) {
    const int count = n.broughtIn[conference];
    appendLog(s, "---Network account " + s.USERNAME + " brought in " + std::to_string(count) + " message" +
                     (count == 1 ? "" : "s") + " to " + conference);
  }
  n.file.close();
}

}  // namespace volmar
