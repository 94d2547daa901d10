#include "door/core/signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "door/core/ops.h"
#include "door/platform/console.h"

namespace volmar {

namespace {
volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t exitRunning = 0;

extern "C" void onSignal(int sig) {
  if (exitRunning) return;  // the exit sequence is already on its way
  if (pending != 0) {
    // The first one was not acted on: the door is stuck outside any prompt.
    restoreConsoleForSignal();
    _exit(128 + sig);
  }
  pending = sig;
}
}  // namespace

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read or wait returns at once
  for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
}

int pendingSignal() { return pending; }
void clearPendingSignal() {
  pending = 0;
  exitRunning = 0;
}
void noteExitRunning() { exitRunning = 1; }
void noteSignal(int signalNumber) { pending = signalNumber; }

void checkSignals(Session& s) {
  if (pending != 0 && !s.exiting) EXITDOOR(s);
}

}  // namespace volmar
