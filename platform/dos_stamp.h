// Packed DOS date and time (date in the high word, time in the low word), and their meeting
// with host times: what archives, FAT directories and the DOS services all store.
#pragma once

#include <cstdint>
#include <ctime>

struct DosStamp {
  uint16_t year;                             // 1980-2107
  uint8_t month, day, hour, minute, second;  // second is even
};

uint32_t PackDosStamp(const DosStamp& stamp);
// The fields as stored, even when they name no real day.
DosStamp UnpackDosStamp(uint32_t dateTime);
// The local time of `when`, held to the range DOS can express (1980-01-01 to 2107-12-31
// 23:59:58); odd seconds are rounded down.
uint32_t DosDateTimeFromHost(std::time_t when);
// The host time of a stamp read as local time; false when the host cannot express it.
bool HostTimeFromDos(uint32_t dateTime, std::time_t& when);
