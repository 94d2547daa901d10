#pragma once
// A session on a fresh sample installation in a temporary folder, with the
// test platform: scripted line and keyboard, a fake clock, the real shell.
#include <string>

#include "common/errors.h"
#include "door/core/exit.h"
#include "door/core/ops.h"
#include "tools/sample/sample.h"

namespace volmar {

struct Fixture {
  // `remote` opens the scripted line as COM1 at 2400 bps; otherwise the
  // session is local (COM0). The session fields are filled as start-up
  // leaves them (configuration, drop file, conference list, colours);
  // with `startedUp` false the session is as the program begins it, with
  // only the test platform in place, for tests that run the whole door
  // (runDoor) on the installation. A non-empty `folder` puts the
  // installation into a folder of that name inside the fresh one (say
  // "my bbs", for a host path with a blank); drive C: and HOMEDIR follow it.
  explicit Fixture(SampleOptions options = {}, bool remote = false, bool startedUp = true,
                   const std::string& folder = "");
  // A session on an installation already written at `existingRoot` (by
  // writeSampleInstallation with the same options); the folder is left in
  // place when the fixture goes. For callers that run many sessions on one
  // installation and restore its files between them.
  Fixture(const std::string& existingRoot, SampleOptions options, bool remote = false, bool startedUp = true);
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  std::string path(const std::string& relative) const { return root + "/" + relative; }
  std::string file(const std::string& relative) const { return readFile(path(relative)); }
  std::string screen() const { return console->output; }
  std::string log() const { return file("door/VOLMAR.LOG"); }
  // Keys typed by the caller (on the line when remote, else at the keyboard).
  void type(const std::string& keys);
  // Keys the caller types once `prompt` has appeared on the screen, after
  // the prompt of the previous answer: for keys that must not be typed ahead
  // (the menu drops keys typed ahead of an unknown command).
  void answer(const std::string& prompt, const std::string& keys);
  // Runs an operation that may leave the door; returns true when it did.
  template <typename F>
  bool runUntilExit(F&& f) {
    try {
      f(s);
    } catch (const DoorExit&) {
      return true;
    }
    return false;
  }

  std::string root;      // the installation
  bool ownsRoot = true;  // the fresh folder holding it is removed with the fixture
  SampleOptions options;
  bool remote = false;
  Session s;
  ScriptedSerial* serial = nullptr;
  ScriptedConsole* console = nullptr;
  FakeClock* clock = nullptr;

 private:
  std::string fresh_;  // the fresh temporary folder: `root` or its parent
  void start(bool startedUp);
};

}  // namespace volmar
