#pragma once
// For the tests of the caller's choices: host user and message files of a
// chosen shape, and a keyboard that can hold back keys for a number of polls.
#include <deque>
#include <string>
#include <vector>

#include "testing/fixture.h"
#include "tools/sample/hostfiles.h"

namespace volmar {

struct HostConference {
  std::string name;          // as in the conference list
  int highMsg = 0;           // the message file's checkpoint
  int lastRead = 0;          // the caller's high message pointer
  bool member = true;        // false: only someone else has a record
  std::string lastCall = "05-10-93";
};

// Writes the user file and the message file of one conference where the
// door's file names lead (the main conference under the configured names).
inline void writeHostConference(Fixture& f, const HostConference& c) {
  makeDirs(f.path("rbbs/users"));
  makeDirs(f.path("rbbs/msgs"));
  bool main = c.name == "MAIN";
  SampleUser u;
  u.name = c.member ? f.s.USERNAME : "SOMEONE ELSE";
  u.lastRead = static_cast<int16_t>(c.lastRead);
  u.lastCall = c.lastCall;
  writeUserFile(f.path(main ? "rbbs/users/USERS" : "rbbs/users/" + c.name + "U.DEF"), {u}, 64);
  std::vector<SampleMessage> messages;
  if (c.highMsg > 0) {
    SampleMessage m;
    m.number = c.highMsg;
    messages.push_back(m);
  }
  writeMessageFile(f.path(main ? "rbbs/msgs/MESSAGES" : "rbbs/msgs/" + c.name + "M.DEF"), messages);
}

// Every listed conference with the caller as a member and no new mail.
inline void writeAllMember(Fixture& f) {
  for (int i = 1; i <= f.s.CONFNUM; ++i)
    if (!f.s.CONFNAMES[static_cast<size_t>(i)].empty()) writeHostConference(f, {f.s.CONFNAMES[static_cast<size_t>(i)]});
}

// Sample options without the sample's own host files: each test writes the
// shape it needs.
inline SampleOptions bareHost(std::string graphics = "0") {
  SampleOptions o;
  o.writeHostFiles = false;
  o.graphics = graphics;
  return o;
}

// A keyboard answering each poll from a script: -1 is "no key this time".
class PacedConsole : public ScriptedConsole {
 public:
  int readKey() override {
    if (script.empty()) return ScriptedConsole::readKey();
    int k = script.front();
    script.pop_front();
    return k;
  }
  void pace(int idlePolls, const std::string& keys) {
    for (int i = 0; i < idlePolls; ++i) script.push_back(-1);
    for (char c : keys) script.push_back(static_cast<unsigned char>(c));
  }
  std::deque<int> script;
};

// Puts a paced keyboard into the fixture's session; its output is the screen.
inline PacedConsole* usePacedConsole(Fixture& f) {
  auto c = std::make_unique<PacedConsole>();
  PacedConsole* p = c.get();
  f.s.console = std::move(c);
  f.console = p;
  return p;
}

// The colour sequences of the default scheme "WYyRGY" with colour on.
struct DefaultColours {
  std::string B = "\x1b[1m\x1b[37m";  // border: bright white
  std::string D = "\x1b[1m\x1b[33m";  // date: bright yellow
  std::string T = "\x1b[0m\x1b[33m";  // text: yellow
  std::string P = "\x1b[1m\x1b[31m";  // prompt: bright red
  std::string S = "\x1b[1m\x1b[32m";  // selection: bright green
  std::string Y = "\x1b[1m\x1b[33m";  // time: bright yellow
};

}  // namespace volmar
