#pragma once
// Date and time of day, and waiting.
#include <string>

namespace volmar {

struct DateTime {
  int year = 2000, month = 1, day = 1;  // year with four digits
  int hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
  virtual void sleepMs(int ms) = 0;
};

class SystemClock : public Clock {
 public:
  DateTime now() override;
  void sleepMs(int ms) override;
};

// For tests: a clock that stands still until the test sets or advances it.
// Waiting advances it, so an idle prompt reaches its limit at once.
class FakeClock : public Clock {
 public:
  DateTime now() override { return t; }
  void sleepMs(int ms) override;
  void advanceSeconds(long seconds);
  DateTime t{1993, 5, 17, 10, 0, 0};
  long sleptMs = 0;
  long pendingMs = 0;  // waits shorter than a second, not yet on the clock
};

// Text forms the door uses: HH:MM:SS, MM-DD-YYYY and MM-DD-YY.
std::string timeText(const DateTime& t);
std::string dateText4(const DateTime& t);
std::string dateText2(const DateTime& t);

}  // namespace volmar
