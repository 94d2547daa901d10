#pragma once
// The host's files of one conference, read with the door's own readers: the
// user file (whole 128-byte records) and the message file (a checkpoint that
// agrees with the headers behind it).
#include <set>
#include <string>
#include <vector>

#include "door/check/report.h"
#include "door/core/session.h"

namespace volmar::installcheck {

// Both files of the conference named in s.CONFNAME (USERFILE and MSGFILE as
// the door forms them); `label` names the conference in the report. A host
// path already in `done` is not checked again (door folders of several nodes
// share the host's files); the paths checked are added to it.
void checkConferenceFiles(Report& report, Session& s, const std::string& label, std::set<std::string>& done);

// The checkpoint and every header of an open message file (s.msgFile), in
// words for the sysop: `problem` is "" when they agree (the walk stops at the
// first header it cannot trust); `note` tells of what works but is worth a
// look (records after the last message, which the next reply overwrites; a
// highest number above the last message's), `noteTodo` what to do about it.
struct MessageFileVerdict {
  std::string problem;
  std::string note;
  std::string noteTodo;
  // Further warnings: text records that read like headers, numbers past
  // what a pointer holds.
  struct Finding {
    std::string what, todo;
  };
  std::vector<Finding> more;
};
MessageFileVerdict checkMessageFile(Session& s);

}  // namespace volmar::installcheck
