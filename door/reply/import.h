#pragma once
// What the reply import keeps from one reply of a packet to the next. It is
// the import's own: made when a packet's replies are read and handed to the
// steps that need it, so the session carries none of it.
#include <string>

#include "door/platform/recordfile.h"
#include "door/reply/network.h"
#include "door/reply/offline_commands.h"
#include "door/reply/reply.h"
#include "door/reply/repeats.h"

namespace volmar {

struct Session;

struct ReplyImport {
  // Commands to the door found in the reply packet (control messages and
  // TODOOR.EXT lines), made once the replies are in.
  OfflineCommands offline;
  // Replies of this upload that repeat messages already entered.
  RepeatCheck repeats;
  // For a network account: the messages it brought in.
  NetworkImport network;
  // Held from reading a conference's checkpoint to rewriting it for a reply,
  // and on while the replies that follow are for the same conference (named
  // by heldConference; "" when none is held).
  RecordFile checkpointLock;
  std::string heldConference;
};

// The replies of the reply file entered, as WRITENEWMESSAGES does, with the
// state handed in (what it holds afterwards tells what the import did).
void writeNewMessages(Session& s, ReplyImport& state);

// One reply, read and past its reader's header lines and not a control
// message, through the rest of its steps: its conference taken (locked), the
// repeat check, placing, remembering, the checkpoint rewritten. SKIPREPLY
// says when it was not entered.
void enterReply(Session& s, ReplyImport& state, const reply::Reply& r);

}  // namespace volmar
