// All conversation with the caller: output goes to the line and the local
// console at once; keys come from the line first, then the local keyboard.
#include "common/text.h"
#include "door/core/ops.h"
#include "door/core/startup.h"
#include "door/platform/signals.h"

namespace volmar {

namespace {
// The longest a prompt waits for a key before it looks at the time limits
// and the carrier again; a key or a signal ends the wait sooner.
constexpr int kWaitMs = 100;

// Runs the exit sequence when a signal is pending (never returns then).
void checkSignals(Session& s) {
  if (pendingSignal() != 0 && !s.exiting) EXITDOOR(s);
}
}  // namespace

void SEND(Session& s) {
  s.OUTLINE = s.TEXTCOLOR + s.OUTLINE;
  s.serial->send(s.OUTLINE);
  s.console->write(s.OUTLINE);
}

void SENDLINE(Session& s) {
  s.OUTLINE = s.TEXTCOLOR + s.OUTLINE + s.CRLF;
  SEND(s);
}

void NEWLINES(Session& s) {
  for (int i = 0; i < s.NEWLINECOUNT; ++i) {
    s.OUTLINE = s.CRLF;
    SEND(s);
  }
  s.NEWLINECOUNT = 1;
}

void CLEARSCREEN(Session& s) {
  if (s.ANSIYELLOW.empty()) {
    NEWLINES(s);
  } else {
    // The terminals of network callers leave the cursor where it was on a
    // clear, so the next screen would be drawn below the last one: on their
    // line the clear also takes the cursor home, as ANSI.SYS does by itself.
    s.OUTLINE = callerOnOwnTerminal(s) ? "\x1b[2J\x1b[H" : "\x1b[2J";
    SEND(s);
  }
}

namespace {
// The minute of the day, plus 1440 once the date is no longer the start's.
int minuteCount(Session& s) {
  DateTime now = s.clock->now();
  int minutes = now.hour * 60 + now.minute;
  if (dateText4(now) != s.STARTDATE) minutes += 1440;
  return minutes;
}
}  // namespace

void GETTIMENOW(Session& s) {
  s.ROUTINE = "GETTIMENOW";
  s.NOWMIN = minuteCount(s);
}

SerialKit::Hold heldOutput(Session& s, bool began) {
  // The limits a prompt keeps hold while output waits too. Nothing here may
  // change what an error report or the menu shows: no ROUTINE, no NOWMIN.
  const int now = minuteCount(s);
  if (began) s.heldSinceMin = now;
  if (pendingSignal() != 0) return SerialKit::Hold::Drop;
  // Time used up: the rest goes unsent, and the next prompt ends the session.
  if (now >= s.STARTMIN + s.MINLEFT) return SerialKit::Hold::Drop;
  // Output that could not go out for as long as a prompt may idle: the
  // caller is gone, as after a hang-up.
  if (now - s.IDLELIMIT > s.heldSinceMin) return SerialKit::Hold::Gone;
  return SerialKit::Hold::Wait;
}

void GETINPUT(Session& s) {
  auto tick = [&] { GETTIMENOW(s); };
  s.KEY = "";
  s.INBUF = "";
  s.INCOUNT = 0;
  tick();
  s.INSTARTMIN = s.NOWMIN;
  while (s.KEY != "\r") {
    tick();
    bool lost = s.serial->carrierLost();
    checkSignals(s);
    if (s.NOWMIN >= s.STARTMIN + s.MINLEFT) EXITDOOR(s);
    if (s.COMPORT != "0" && lost) EXITDOOR(s);
    if (s.NOWMIN - s.IDLELIMIT > s.INSTARTMIN) EXITDOOR(s);
    if (s.serial->byteAvailable()) {
      s.KEY = std::string(1, static_cast<char>(s.serial->readByte()));
    } else {
      int k = s.console->readKey();
      if (k < 0) {
        s.KEY = "";
        // Nothing waiting: sleep until the first byte from the line or the
        // keyboard rather than spin.
        if (!s.serial->waitForInput(kWaitMs, s.console->keyFd())) s.clock->sleepMs(kWaitMs);
        continue;
      }
      if (k == 127) k = 8;  // DEL from the local keyboard rubs out like backspace
      s.KEY = std::string(1, static_cast<char>(k));
    }
    if (s.KEY == "\b") {
      if (s.INCOUNT > 0) {
        // A control character was shown in two columns (its caret form).
        const size_t columns = caretForm(s.INBUF.substr(static_cast<size_t>(s.INCOUNT - 1), 1)).size();
        for (size_t i = 0; i < columns; ++i) {
          s.OUTLINE = s.RUBOUT;
          SEND(s);
        }
        --s.INCOUNT;
        s.INBUF = s.INBUF.substr(0, static_cast<size_t>(s.INCOUNT));
      } else {
        s.INBUF = "";
      }
    } else if (s.KEY != "\r") {
      if (s.INCOUNT < 15) {
        s.INBUF += s.KEY;
        ++s.INCOUNT;
        // A control character is echoed as the caller can read it (^A, ^[),
        // never as the byte, which the caller's terminal would act on.
        s.OUTLINE = caretForm(s.KEY);
        SEND(s);
      }
    }
    if (s.HOTKEYS == "Y" && s.KEYPROMPT == "Y" && s.INCOUNT == 1) s.KEY = "\r";
  }
  s.INPUT = upperAscii(s.INBUF);
  NEWLINES(s);
}

void PAUSE(Session& s) {
  s.OUTLINE = s.BORDERCOLOR + "<press return to continue>";
  SEND(s);
  s.KEYPROMPT = "Y";
  GETINPUT(s);
  s.KEYPROMPT = "N";
}

void MOREYN(Session& s) {
  s.ROUTINE = "MOREYN";
  s.MOREANSWER = "";
  if (s.LINECOUNT < s.PAGELINES) return;
  s.OUTLINE = s.SELECTCOLOR + "More: ([Y]/n)? ";
  SEND(s);
  s.KEYPROMPT = "Y";
  GETINPUT(s);
  s.MOREANSWER = s.INPUT;
  s.KEYPROMPT = "N";
  if (!s.ANSIYELLOW.empty()) {
    s.OUTLINE = "\x1b[A\x1b[K";
    SEND(s);
  }
  s.LINECOUNT = 0;
}

void TWIRL(Session& s) {
  s.ROUTINE = "TWIRL";
  checkSignals(s);
  if (s.COMPORT != "0" && s.serial->carrierLost()) EXITDOOR(s);
  if (s.ANSIYELLOW.empty()) return;
  static const std::string cycle = "|/-\\";
  size_t at = cycle.find(s.TWIRLCHAR.empty() ? '|' : s.TWIRLCHAR[0]);
  s.TWIRLCHAR = std::string(1, cycle[(at == std::string::npos ? 0 : at + 1) % cycle.size()]);
  s.OUTLINE = s.ANSIHIMAGENTA + s.TWIRLCHAR + "\x1b[D" + s.TWIRLTAIL;
  SEND(s);
  s.TWIRLTAIL = "";
}

}  // namespace volmar
