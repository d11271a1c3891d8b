// A DOS stamp read as local time: the host time mktime gives for it, in zones with changes of
// summer time (both directions, an hour and half an hour), at and around the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/dos_stamp.h"

namespace {

// Sets the zone for the calls that follow, and puts UTC back at the end.
class Zone {
 public:
  explicit Zone(const char* name) { Set(name); }
  ~Zone() { Set("UTC"); }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

 private:
  static void Set(const char* name) {
    setenv("TZ", name, 1);
    tzset();
  }
};

std::time_t ByMktime(const DosStamp& stamp) {
  std::tm fields{};
  fields.tm_year = stamp.year - 1900;
  fields.tm_mon = stamp.month - 1;
  fields.tm_mday = stamp.day;
  fields.tm_hour = stamp.hour;
  fields.tm_min = stamp.minute;
  fields.tm_sec = stamp.second;
  fields.tm_isdst = -1;
  return mktime(&fields);
}

TEST(HostTimeFromDos, IsWhatMktimeGivesAroundEveryChangeOfSummerTime) {
  struct Case {
    const char* zone;
    DosStamp day;  // a day with a change; every half hour of it is tried
  };
  const Case cases[] = {
      {"UTC", {2024, 3, 31, 0, 0, 0}},
      {"Europe/Berlin", {2024, 3, 31, 0, 0, 0}},        // 02:00 does not exist
      {"Europe/Berlin", {2024, 10, 27, 0, 0, 0}},       // 02:00 to 03:00 comes twice
      {"America/New_York", {2023, 11, 5, 0, 0, 0}},     // back, at 02:00
      {"Australia/Lord_Howe", {2024, 4, 7, 0, 0, 0}},   // back by half an hour
      {"Australia/Lord_Howe", {2024, 10, 6, 0, 0, 0}},  // forward by half an hour
      {"Asia/Kolkata", {1999, 12, 31, 0, 0, 0}},        // no change, an offset of :30
  };
  for (const Case& c : cases) {
    Zone zone(c.zone);
    for (int halfHour = 0; halfHour < 48; ++halfHour) {
      DosStamp stamp = c.day;
      stamp.hour = static_cast<uint8_t>(halfHour / 2);
      stamp.minute = static_cast<uint8_t>(halfHour % 2 * 30);
      stamp.second = 58;
      SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(stamp.day) + " " +
                   std::to_string(stamp.hour) + ":" + std::to_string(stamp.minute));
      std::time_t when = 0;
      ASSERT_TRUE(HostTimeFromDos(PackDosStamp(stamp), when));
      EXPECT_EQ(when, ByMktime(stamp));
    }
  }
}

// Fields DOS can store that name no real day are carried over as mktime carries them.
TEST(HostTimeFromDos, CarriesOverFieldsOutOfRangeAsMktimeDoes) {
  Zone zone("Europe/Berlin");
  const uint32_t cases[] = {
      PackDosStamp({2001, 2, 31, 23, 59, 58}),  // the 31st of February
      PackDosStamp({2001, 13, 1, 0, 0, 0}),     // a 13th month
      PackDosStamp({2001, 0, 0, 0, 0, 0}),      // month and day 0
      PackDosStamp({2001, 6, 1, 31, 63, 62}),   // hour 31, minute 63, second 62
  };
  for (uint32_t packed : cases) {
    SCOPED_TRACE(packed);
    std::time_t when = 0;
    ASSERT_TRUE(HostTimeFromDos(packed, when));
    EXPECT_EQ(when, ByMktime(UnpackDosStamp(packed)));
  }
}

}  // namespace
