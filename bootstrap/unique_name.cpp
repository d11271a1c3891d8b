/*
 * Builds file names by mixing the date, time and tick count, read through a replaceable set of
 * clock functions held in one file-wide variable that is changed without locking.
 */
#include "bootstrap/unique_name.h"

#include <cstring>

#include "platform/windows/kernel.h"

namespace {

dos::Date PlatformDate(void*) {
  return dos::GetDate();
}
dos::Time PlatformTime(void*) {
  return dos::GetTime();
}
uint32_t PlatformTicks(void*) {
  return GetCurrentTime();
}

ClockSources activeClock = {PlatformDate, PlatformTime, PlatformTicks, nullptr};

// Writes exactly four digits, highest first, and no terminator: 0x15E9 becomes "15E9".
void WriteHex(char* out, uint16_t word) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 4; ++i) out[i] = kDigits[(word >> (12 - 4 * i)) & 0xF];
}

}  // namespace

ClockSources SetClockSources(ClockSources sources) {
  const ClockSources previous = activeClock;
  // Null sources are replaced here, so MakeUniqueName can call all three without a check.
  activeClock.date = sources.date ? sources.date : PlatformDate;
  activeClock.time = sources.time ? sources.time : PlatformTime;
  activeClock.ticks = sources.ticks ? sources.ticks : PlatformTicks;
  activeClock.context = sources.context;
  return previous;
}

char* MakeUniqueName(char* destination, const char* extension) {
  const dos::Date date = activeClock.date(activeClock.context);
  const dos::Time time = activeClock.time(activeClock.context);
  // The month goes with the second and the year with the hour and minute.
  uint16_t high =
      static_cast<uint16_t>((time.second + date.month) * 256 + date.day + time.hundredths);
  // At 14:30 in 1995 this is 3584 + 1995 + 30 = 5609, or 0x15E9.
  uint16_t low = static_cast<uint16_t>(time.hour * 256 + date.year + time.minute);
  const uint32_t first = activeClock.ticks(activeClock.context);
  const uint32_t second = activeClock.ticks(activeClock.context);
  // Only the low 16 bits of each tick reading reach the name.
  low ^= static_cast<uint16_t>(first);
  high ^= static_cast<uint16_t>(second);
  WriteHex(destination, high);
  WriteHex(destination + 4, low);
  destination[8] = '.';
  // The copy also supplies the terminating null.
  std::strcpy(destination + 9, extension);
  return destination;
}
