#pragma once
// The upload as a local caller runs it: an upload that told the caller more
// than its counts waits with "<press return to continue>" before the menu
// comes back, and the caller answers it.
#include "door/core/ops.h"
#include "testing/fixture.h"

namespace volmar::testing {

// Runs UPLOAD in a local session with Enter ready at the keyboard for its
// closing pause; an Enter the upload did not take is dropped, so it cannot
// answer a later prompt. True when the upload paused.
inline bool uploadAnsweringPause(Fixture& f) {
  f.console->keys.clear();
  f.console->type("\r");
  UPLOAD(f.s);
  const bool paused = f.console->keys.empty();
  f.console->keys.clear();
  return paused;
}

}  // namespace volmar::testing
