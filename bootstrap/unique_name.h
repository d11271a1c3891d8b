// Names formed from the clock: 8 upper-case hexadecimal digits, a dot and an extension.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Where MakeUniqueName reads the date, the time and the tick count. A null member means the
// platform's own source (DOS date and time, GetCurrentTime).
struct ClockSources {
  dos::Date (*date)(void* context);
  dos::Time (*time)(void* context);
  uint32_t (*ticks)(void* context);
  void* context;
};
// Installs `sources` and returns those in use before.
ClockSources SetClockSources(ClockSources sources);

// Writes the name over `destination` (room for 10 characters plus the extension) and returns it.
// The same clock readings give the same name; nothing checks whether it is taken.
char* MakeUniqueName(char* destination, const char* extension);
