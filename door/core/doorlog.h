#pragma once
// The door log and the shell, as every operation uses them.
#include <string>

#include "door/core/session.h"

namespace volmar {

// Appends one line (CR LF added) to LOGFILE, opening and closing it around
// the line so the file is complete after each one.
void appendLog(Session& s, const std::string& line);

// Why LOGFILE cannot take a line ("" when it can), naming the file as the
// configuration gives it and as the host path; creates nothing.
std::string doorLogProblem(const Session& s);

// Hands one command line to the shell; returns its errorlevel.
int runShell(Session& s, const std::string& commandLine);

// Sends `text` to the caller (SEND / SENDLINE through OUTLINE).
void sendText(Session& s, const std::string& text);
void sendLine(Session& s, const std::string& text);
void newlines(Session& s, int count = 1);

}  // namespace volmar
