#include "door/platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "door/platform/console.h"
#include "door/platform/serial.h"

namespace volmar {

namespace {
volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t exitRunning = 0;

extern "C" void onSignal(int sig) {
  const bool endsSession = sig == SIGHUP || sig == SIGTERM;
  if (exitRunning || (pending != 0 && endsSession)) {
    // The exit sequence is already on its way (or will be at the next
    // prompt): a repeated hang-up or termination is absorbed, as when a
    // closing terminal brings one from the kernel and one from the shell.
    // A hang-up still tells that the caller is gone, which decides the
    // callers-file records.
    if (sig == SIGHUP) pending = SIGHUP;
    return;
  }
  if (pending != 0) {
    // A second interrupt or quit before the first was acted on: the door is
    // stuck outside any prompt, and the sysop wants it ended.
    restoreConsoleForSignal();
    restoreLineForSignal();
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

}  // namespace volmar
