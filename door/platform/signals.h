#pragma once
// Hang-up and termination signals. The handler only notes the signal; the
// prompts and the spinner look at the note and run the exit sequence in
// ordinary code, where it may write files and restore the terminal.

namespace volmar {

// SIGHUP (the caller's line hung up), SIGTERM, SIGINT and SIGQUIT end the
// session;
// SIGPIPE is ignored (a closed pipe on standard output fails the write
// instead). A further SIGHUP or SIGTERM once one is noted, or once the exit
// sequence runs, is absorbed (a SIGHUP is still noted: the caller is gone);
// a second SIGINT or SIGQUIT before the first was acted on ends the program
// at once.
void installSignalHandlers();

// The signal noted and not yet acted on, or 0.
int pendingSignal();
void clearPendingSignal();
// Notes a signal as the handler does (for tests and for code that learns of
// a hang-up by other means).
void noteSignal(int signalNumber);

// Called by the exit sequence: signals arriving from now on end nothing.
void noteExitRunning();

}  // namespace volmar
