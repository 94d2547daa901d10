// Placing the caller's replies in the host's message files. The records go
// out through the conference's message file as the import holds it; the
// checkpoint that makes them visible is rewritten by the import.
#include "door/reply/placing.h"

#include <algorithm>

#include "common/text.h"
#include "door/core/doorlog.h"
#include "door/core/ops.h"
#include "door/core/session.h"
#include "door/reply/network.h"

namespace volmar {

std::string listedConference(const Session& s, const reply::Reply& r) {
  if (r.conference >= 1 && r.conference <= s.CONFNUM && r.conference <= CONFMAX)
    return s.CONFNAMES[static_cast<size_t>(r.conference)];
  return "";
}

void tellNotListed(Session& s, const reply::Reply& r) {
  std::string subject = r.subject;
  std::replace(subject.begin(), subject.end(), '\0', ' ');
  const std::string line = "Reply not entered, conference " + std::to_string(r.conference) + " is not listed: \"" +
                           caretForm(trimRight(subject)) + "\"";
  sendLine(s, line);
  appendLog(s, "---" + line);
  s.uploadNotices = true;
}

std::string hostHeader(const Session& s, const reply::Reply& r) {
  std::string h;
  h += r.status;
  h += padRight(std::to_string(s.HIGHMSG + 1), 4);
  // The sender is the caller on the line, whatever the packet's From says;
  // only another board of the network enters its messages under the
  // senders it gives, who wrote them there.
  h += padRight(s.networkAccount ? networkSender(s, r) : s.USERNAME, 31);
  h += padRight(r.to, 22);
  h += padRight(r.time, 5) + ":00";
  h += ' ';
  h += padRight(r.date, 8);
  h += padRight(r.subject, 25);
  h += r.status == "*" ? padRight("^READ^", 15) : padRight(r.password, 15);
  h += '\xE1';
  // The record count as the host reads it back: the number of records
  // written, left-aligned. Copying the field's first four characters broke
  // the base for a count written with leading zeros ("000003" gave "0000")
  // or at the right of its field ("     3" gave blanks): both read as 0,
  // which ends every scan of the file at this message.
  h += padRight(std::to_string(static_cast<long>(textValue(r.blocks))), 4);
  h += std::string("\x05\x00", 2);
  h += std::string(6, '\0');
  return h;
}

void PLACETHEHEADER(Session& s, const std::string& header) {
  s.ROUTINE = "PLACETHEHEADER";
  sendLine(s, s.ANSIWHITE + "Entering your message in the " + s.ANSIGREEN + s.CONFNAME + s.ANSIWHITE +
                  " conference...");
  s.IMPORTED += 1;
  if (s.REPLYTAB.size() < static_cast<size_t>(s.IMPORTED) + 1) s.REPLYTAB.resize(static_cast<size_t>(s.IMPORTED) + 1);
  s.REPLYTAB[static_cast<size_t>(s.IMPORTED)] = s.CONFNAME;

  s.msgFile.write(s.NEXTREC, header);
}

void EXTRACTANDPLACE(Session& s) {
  s.ROUTINE = "EXTRACTANDPLACE";
  s.NEXTREC += 1;
  s.msgFile.write(s.NEXTREC, s.REPLYBUF);
}

void POSTTHEULCOUNT(Session& s) {
  s.ROUTINE = "POSTTHEULCOUNT";
  if (s.REPLYTAB.size() < static_cast<size_t>(s.IMPORTED) + 1) s.REPLYTAB.resize(static_cast<size_t>(s.IMPORTED) + 1);
  for (int a = 1; a <= s.IMPORTED; ++a) {
    std::string name = s.REPLYTAB[static_cast<size_t>(a)];
    if (name.empty()) continue;
    int count = 0;
    for (int later = a; later <= s.IMPORTED; ++later) {
      if (s.REPLYTAB[static_cast<size_t>(later)] == name) {
        ++count;
        s.REPLYTAB[static_cast<size_t>(later)] = "";
      }
    }
    appendLog(s, "---" + std::to_string(count) + " message" + (count == 1 ? "" : "s") + " imported to " + name);
  }
}

}  // namespace volmar
