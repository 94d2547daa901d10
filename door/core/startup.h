#pragma once
// Pieces of start-up that the run of the door puts in its own order.
#include <array>
#include <string>
#include <vector>

#include "door/core/session.h"

namespace volmar {

// VOLMAR.CFG as the door read it, for a report that quotes the file: each
// item's own text (index 1 to 27), and the numeric items whose number lies
// beyond what its field holds, with the value held at the nearest end of
// that range.
struct ConfigReading {
  struct Held {
    int item;
    long value;
  };
  std::array<std::string, 28> text;
  std::vector<Held> held;
};

// The two halves of GETCONFIGDATA: reading the 27 items, then the rules that
// follow the reading (the "Z" port rule, the host flags file, SYSOPNAME).
// Start-up reads the items before the drop file and applies the rules after.
// `reading`, when given, gets the items' texts.
void readConfigItems(Session& s, ConfigReading* reading = nullptr);
void applyConfigRules(Session& s);

// The caller's name as the door logs and looks it up: a first name SYSOP
// stands for the sysop of the configuration (items 4 and 5).
std::string callerName(const Session& s);
// Whether USERNAME is one of volmar.ini's network accounts; for one, the
// download limits set apart for them replace the configuration's.
void takeNetworkAccount(Session& s);

// A caller on the door's own terminal (the drop file's port is STDIO in
// volmar.ini): that terminal must be standard input and output, and the
// console leaves it for the CONSOLE file (or nowhere) before the line opens.
// Ends the program with a message when it cannot be so. Does nothing for
// any other port.
void moveConsoleOffTheLine(Session& s);

// True when the drop file's port is STDIO in volmar.ini: the caller is on
// the door's own terminal, a network caller's terminal of today.
bool callerOnOwnTerminal(const Session& s);

// A remote caller whose line speaks UTF-8 (CHARSET in volmar.ini): what the
// door sends is translated on the way out and what the caller types on the
// way in. The transfer programs are handed the line itself and get it as it
// is. Done once, before the line first opens.
void speakTheLinesCharset(Session& s);

// What the door creates (packets with private mail above all) is for the
// door's account alone, or for the account and its group when the door
// folder is shared by a group (group-writable with the set-group-ID bit, as
// for callers of several Unix accounts): the process's umask gets those
// bits on top of what it had. Called at start, once the door folder is known.
void restrictNewFiles(const Session& s);

// Start-up values that come from the clock (SCANDATE, STARTDATE, STARTMIN,
// SINCEDATE).
void setStartValues(Session& s);

// The title line of the banner with its centring blanks.
std::string bannerTitle(const std::string& bbsName);

// Writes to the local console only (the usage and start-up errors).
void localMessage(Session& s, const std::string& text);
// Ends the program before the session has begun: nothing is logged and the
// exit sequence does not run. Restores the local terminal.
[[noreturn]] void endBeforeSession(Session& s, int status);

// The exit status of a door that stopped before its session began, or that
// failed inside the exit sequence.
constexpr int kStatusNotStarted = 1;

// The most minutes a drop file can give a caller. The door counts a
// session's minutes across one midnight only, so a longer time cannot be
// kept; hosts write large numbers (32767 and more) for "no limit", and one
// day is no limit for a caller. A larger value is held here, a negative one
// at 0, before the time is counted with.
constexpr int kMostMinutesLeft = 1440;

}  // namespace volmar
