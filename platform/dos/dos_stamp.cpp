#include "platform/dos_stamp.h"

uint32_t PackDosStamp(const DosStamp& s) {
  const uint32_t date =
      (uint32_t{static_cast<uint16_t>(s.year - 1980)} << 9) | (uint32_t{s.month} << 5) | s.day;
  const uint32_t time = (uint32_t{s.hour} << 11) | (uint32_t{s.minute} << 5) | (s.second / 2u);
  return (date << 16) | time;
}

DosStamp UnpackDosStamp(uint32_t dateTime) {
  const uint32_t date = dateTime >> 16;
  const uint32_t time = dateTime & 0xFFFF;
  return {static_cast<uint16_t>(1980 + (date >> 9)), static_cast<uint8_t>((date >> 5) & 0x0F),
          static_cast<uint8_t>(date & 0x1F),         static_cast<uint8_t>(time >> 11),
          static_cast<uint8_t>((time >> 5) & 0x3F),  static_cast<uint8_t>((time & 0x1F) * 2)};
}

uint32_t DosDateTimeFromHost(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return PackDosStamp({1980, 1, 1, 0, 0, 0});
  const int year = local.tm_year + 1900;
  if (year < 1980) return PackDosStamp({1980, 1, 1, 0, 0, 0});
  if (year > 2107) return PackDosStamp({2107, 12, 31, 23, 59, 58});
  // A leap second (60) is kept within the field's range.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return PackDosStamp({static_cast<uint16_t>(year), static_cast<uint8_t>(local.tm_mon + 1),
                       static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
                       static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(second)});
}

namespace {

// The zone's offset from UTC at `when`, in seconds.
long OffsetAt(std::time_t when) {
  std::tm local{};
  return localtime_r(&when, &local) == nullptr ? 0 : local.tm_gmtoff;
}

}  // namespace

// mktime would do, but with TZ unset it looks at /etc/localtime again on every call, once per
// file extracted; localtime_r reads the zone once.
bool HostTimeFromDos(uint32_t dateTime, std::time_t& when) {
  const DosStamp stamp = UnpackDosStamp(dateTime);
  std::tm fields{};
  fields.tm_year = stamp.year - 1900;
  fields.tm_mon = stamp.month - 1;
  fields.tm_mday = stamp.day;
  fields.tm_hour = stamp.hour;
  fields.tm_min = stamp.minute;
  fields.tm_sec = stamp.second;
  // The fields read as UTC (normalised as mktime does), moved by the zone's offset a day before
  // or a day after: of the two that hold, the earlier instant, as mktime gives (in a gap of a
  // change of summer time, the offset before it).
  const std::time_t asUtc = timegm(&fields);
  if (asUtc == static_cast<std::time_t>(-1)) return false;
  const long before = OffsetAt(asUtc - 86400);
  const long after = OffsetAt(asUtc + 86400);
  when = asUtc - before;
  const bool beforeHolds = OffsetAt(when) == before;
  if (after != before && OffsetAt(asUtc - after) == after &&
      (!beforeHolds || asUtc - after < when)) {
    when = asUtc - after;
  }
  return true;
}
