#pragma once
// The import's steps for a caller that is another board of a mail network:
// the sender its packet gives, and which messages it brought in, kept so
// that its downloads leave them out.
#include <map>
#include <string>
#include <vector>

#include "door/host/netorigins.h"
#include "door/reply/reply.h"

namespace volmar {

struct Session;

// The sender a network account's reply is entered with: the reply's From
// (the reader's long From line where it wrote one, cut to the host's 31
// characters), its control bytes (below a blank, and DEL) made blanks and blanks at its
// end dropped, so no byte of it can move the cursor of whoever lists the
// host's messages; the account's own name when nothing is left.
std::string networkSender(const Session& s, const reply::Reply& r);

// What one upload of a network account keeps.
struct NetworkImport {
  NetOriginFile file;
  bool tried = false, usable = false;
  // Messages brought in, by conference, in the order the conferences came.
  std::vector<std::string> order;
  std::map<std::string, int> broughtIn;
};

// The reply just written as message `number` of CONFNAME, its header
// `header` at record `headerRecord`: kept as brought in by the account. A
// file that cannot be written is told to the log once, and the import goes
// on (such a message may then go back to the board it came from, whose own
// repeat check keeps it out).
void rememberBroughtIn(Session& s, NetworkImport& n, int32_t headerRecord, int32_t number, const std::string& header);

// After the last reply: the log learns how many messages the account
// brought in, per conference.
void tellBroughtIn(Session& s, NetworkImport& n);

}  // namespace volmar
