#pragma once
// What every fuzz target shares.
//
// Each input runs on a fresh small sample installation in a temporary folder
// (the test platform: scripted line and keyboard, a fake clock, the real
// shell). The one rule every target checks: the door fails only through
// DoorError, which the error handler reports, or leaves through DoorExit;
// any other exception, a sanitizer report or a hang is a finding.
//
// Seeds: run a target with VOLMAR_FUZZ_SEED=folder and it writes its seed
// inputs (taken from the sample installation) into the folder and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/core/errors.h"
#include "door/core/ops.h"
#include "testing/hostcheck.h"
#include "testing/installation.h"
#include "tools/sample/fixture.h"
#include "tools/sample/sample.h"

namespace volmar::fuzz {

// Runs an operation the way the door's top level does: a DoorError goes to
// the error handler, which ends in the exit sequence; a failure inside the
// handler or the exit sequence ends the run at once.
template <typename F>
void runAsDoor(Session& s, F&& f) {
  try {
    f(s);
  } catch (const DoorExit&) {
  } catch (const DoorError& e) {
    if (s.exiting) return;
    try {
      ERRORHANDLER(s, e.number);
    } catch (const DoorExit&) {
    } catch (const DoorError&) {
    }
  }
}

// Stops the run with a message: libFuzzer saves the input that did it.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Splits an input into `parts` pieces at the byte 0x1E (record separator);
// missing pieces are empty.
inline std::vector<std::string> splitInput(const std::string& input, size_t parts) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() + 1 < parts) {
    size_t sep = input.find('\x1e', start);
    if (sep == std::string::npos) break;
    out.push_back(input.substr(start, sep - start));
    start = sep + 1;
  }
  out.push_back(start <= input.size() ? input.substr(start) : "");
  while (out.size() < parts) out.push_back("");
  return out;
}

inline std::string joinInput(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\x1e" : "") + parts[i];
  return out;
}

// Each target defines this: its seed inputs into `folder`.
void writeSeeds(const std::string& folder);

inline void writeSeed(const std::string& folder, const std::string& name, const std::string& input) {
  writeFile(folder + "/" + name, input);
}

}  // namespace volmar::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("VOLMAR_FUZZ_SEED")) {
    volmar::makeDirs(folder);
    volmar::fuzz::writeSeeds(folder);
    std::exit(0);
  }
  return 0;
}
