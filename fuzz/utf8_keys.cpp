// Fuzz target: a UTF-8 caller's keys. The input's first byte chooses hot
// keys (odd) or not and whether the prompts are single-key ones; the rest
// is what arrives on the line, read prompt after prompt by GETINPUT until
// the idle limit ends the session.
//
// Beyond the harness's rule: everything the caller was sent (the echoes,
// the line ends, the rub-outs) is valid UTF-8 whatever arrived, and no
// input is longer than 15 characters.
#include "door/core/exit.h"
#include "door/platform/charset.h"
#include "fuzz/harness.h"

using namespace volmar;

void fuzz::writeSeeds(const std::string& folder) {
  writeSeed(folder, "ascii", "\x04" "ALLSINCE\r3\r\bx\r");
  writeSeed(folder, "accents", "\x04" "Caf\xc3\xa9\r\xe2\x96\x91\xe2\x94\x80\r");
  writeSeed(folder, "hot-keys", "\x03" "\xc3\xa9" "D\xf0\x9f\x98\x80" "R");
  writeSeed(folder, "broken", "\x04" "\xff\xc3\xe2\x96\x80\xed\xa0\x80\xf4\x90\x80\x80x\r\xe2");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto fixture = fuzz::freshSession(/*remote=*/true);
  Fixture& f = *fixture;
  Session& s = f.s;
  s.HOTKEYS = (data[0] & 1) ? "Y" : "N";
  s.KEYPROMPT = (data[0] & 2) ? "Y" : "N";
  f.serial->type(fuzz::bytes(data + 1, size - 1));
  s.serial = std::make_unique<Utf8Serial>(std::move(s.serial));
  try {
    // Each prompt ends at a carriage return or a hot key; once the keys are
    // used up, the idle limit ends the session.
    for (;;) {
      GETINPUT(s);
      if (s.INPUT.size() > 15) fuzz::finding("an input of " + std::to_string(s.INPUT.size()) + " characters");
    }
  } catch (const DoorExit&) {
  } catch (const DoorError&) {
  }
  const std::string& sent = f.serial->output;
  Utf8Decoder d;
  for (unsigned char c : sent) d.next(c);
  if (d.broken() != 0 || d.pending()) fuzz::finding("the caller was sent bytes that are not UTF-8");
  f.s.profileFile.close();
  f.s.userFile.close();
  f.s.msgFile.close();
  return 0;
}
