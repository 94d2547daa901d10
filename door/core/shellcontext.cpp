/*
 * Builds the shell's contexts from the session's settings, paths and packet state. The console and
 * serial pointers stay owned by the session, which must outlive the time callback; build a context
 * again after either object is replaced.
 */
#include "door/core/shellcontext.h"

#include "common/text.h"

namespace volmar {

ArchiveContext archiveContext(Session& s) {
  return ArchiveContext{s.settings.drives,
                        s.packetFiles,
                        s.messagesDeflate,
                        s.settings.unzipMaxMembers,
                        s.settings.unzipMaxBytes,
                        s.unpackedFiles};
}

TransferContext transferContext(Session& s) {
  return TransferContext{s.settings.drives,
                         s.settings.comDevices,
                         s.settings.programs,
                         s.settings.transferLimitSeconds,
                         [&s] { return callerSecondsLeft(s); },
                         s.serial.get()};
}

ShellContext shellContext(Session& s) {
  return ShellContext{s.settings.drives, {s.HOMEDIR, s.WORKDIR, s.BULLETINPATH}, s.console.get(), archiveContext(s),
                      transferContext(s)};
}

long callerSecondsLeft(const Session& s) {
  DateTime now = s.clock->now();
  long nowMin = now.hour * 60 + now.minute;
  // Past midnight a day is added: start 23:50 (1430) with 30 minutes, now 00:05, gives 1460 - 1445
  // = 15 minutes, 900 seconds.
  if (dateText4(now) != s.STARTDATE) nowMin += 1440;
  return (static_cast<long>(s.STARTMIN) + s.MINLEFT - nowMin) * 60;
}

}  // namespace volmar
