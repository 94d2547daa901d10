#pragma once
// Changes to the caller's conferences sent from an offline reader: control
// messages addressed to the door's control name, and the lines of
// TODOOR.EXT. They are gathered while the reply file is read and made after
// it: for each conference the last command wins.
#include <string>

#include "door/core/session.h"
#include "door/reply/import.h"
#include "door/reply/reply.h"

namespace volmar {

// The name readers address control messages to; DOOR.ID announces it.
inline const std::string kControlName = "VOLMAR";

// At most this many distinct commands are taken from one reply packet; a
// packet with more gets none of them carried out, and gathering stops there.
constexpr size_t kMaxOfflineCommands = 256;

// The reply is addressed to the control name (its whole To field, blanks
// and NULs trimmed, in any case).
bool isControlMessage(const reply::Reply& r);

// Records the command of that control message among the packet's: its
// subject, for the conference the reply names; nothing when an earlier
// upload carried it out.
void takeControlMessage(Session& s, ReplyImport& state, const reply::Reply& r);

// The commands of the reply file and of TODOOR.EXT: the selection changes
// in the session and in the caller's stored profile (only the conferences
// named), a pointer goes into the caller's user record. One line to the
// caller and to the door log per conference changed or refused.
void applyOfflineCommands(Session& s, ReplyImport& state);

// One TODOOR.EXT line as a command; false for a line the door does not know.
bool parseToDoorLine(const std::string& line, OfflineCommand& command);

// A control message's subject (blanks and NULs trimmed, upper-cased) as a
// command; a subject the door does not understand gives the verb "".
OfflineCommand parseControlSubject(int conference, const std::string& subject);

}  // namespace volmar
