/*
 * Gives local wall-clock time and real waiting on one side, and on the other a settable time that
 * waits move forward without sleeping. Both share DateTime, which the text functions print
 * zero-padded.
 */
#include "door/platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

namespace volmar {

DateTime SystemClock::now() {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void SystemClock::sleepMs(int ms) {
  if (ms <= 0) return;
  struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a wait broken by a signal resumes for the
  // remainder, not from the start.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void FakeClock::sleepMs(int ms) {
  sleptMs += ms;
  pendingMs += ms;
  // Three waits of 400 ms make 1200: one second goes on the clock and 200 stays pending.
  if (pendingMs >= 1000) {
    advanceSeconds(pendingMs / 1000);
    pendingMs %= 1000;
  }
}

void FakeClock::advanceSeconds(long seconds) {
  struct tm tm {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  // May pass 59: timegm carries the excess into minutes, hours and dates, so 10:00:00 plus 3600
  // gives 11:00:00.
  tm.tm_sec = static_cast<int>(t.second + seconds);
  tm.tm_isdst = 0;
  time_t when = timegm(&tm);
  struct tm out {};
  gmtime_r(&when, &out);
  t = DateTime{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

std::string timeText(const DateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

std::string dateText4(const DateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
  return buf;
}

std::string dateText2(const DateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", t.month, t.day, t.year % 100);
  return buf;
}

}  // namespace volmar
