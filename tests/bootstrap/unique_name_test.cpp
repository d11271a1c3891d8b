#include "bootstrap/unique_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bootstrap/bootstrap_fixture.h"

namespace {

// A clock that stands still, with a list of tick readings handed out in turn.
struct FixedClock {
  dos::Date date;
  dos::Time time;
  uint32_t ticks[2];
  int readings = 0;
};

dos::Date ClockDate(void* context) {
  return static_cast<FixedClock*>(context)->date;
}
dos::Time ClockTime(void* context) {
  return static_cast<FixedClock*>(context)->time;
}
uint32_t ClockTicks(void* context) {
  auto* clock = static_cast<FixedClock*>(context);
  return clock->ticks[clock->readings++ % 2];
}

class UniqueNameTest : public ::testing::Test {
 protected:
  std::string Name(FixedClock clock, const char* extension = "TMP") {
    const ClockSources previous = SetClockSources({ClockDate, ClockTime, ClockTicks, &clock});
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    EXPECT_EQ(MakeUniqueName(buffer, extension), buffer);
    SetClockSources(previous);
    return buffer;
  }
};

TEST_F(UniqueNameTest, FormsTheNameFromDateTimeAndTicks) {
  struct Case {
    FixedClock clock;
    const char* extension;
    const char* name;
  } cases[] = {
      // 15 June 1995, 14:30:45.67: HI 0x3352 ^ 0x2346, LO 0x15E9 ^ 0x2345.
      {{{1995, 6, 15, 4}, {14, 30, 45, 67}, {0x00012345, 0x00012346}}, "TMP", "101436AC.TMP"},
      {{{1995, 6, 15, 4}, {14, 30, 45, 67}, {0x00012345, 0x00012346}}, "EXE", "101436AC.EXE"},
      // The first reading goes into the low word, the second into the high one.
      {{{1995, 6, 15, 4}, {14, 30, 45, 67}, {0x00012346, 0x00012345}}, "TMP", "101736AF.TMP"},
      // (59 + 12) * 256 + 31 + 99 = 0x4782; 23 * 256 + 2099 + 59 = 0x1F6E, ^ 0xFFFF.
      {{{2099, 12, 31, 4}, {23, 59, 59, 99}, {0xFFFFFFFF, 0}}, "TMP", "4782E091.TMP"},
      // The words are taken modulo 65536.
      {{{65535, 1, 1, 0}, {0, 1, 0, 0}, {0, 0}}, "TMP", "01010000.TMP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Name(c.clock, c.extension), c.name);
  }
}

TEST_F(UniqueNameTest, OverwritesTheDestinationAndRepeatsForTheSameReadings) {
  const FixedClock clock{{1995, 6, 15, 4}, {14, 30, 45, 67}, {0x00012345, 0x00012346}};
  const std::string first = Name(clock);
  EXPECT_EQ(first.size(), 12u);  // its own NUL ends it: nothing of the old text shows
  EXPECT_EQ(Name(clock), first);
}

TEST_F(UniqueNameTest, ThePlatformClockGivesEightHexDigits) {
  char buffer[16];
  MakeUniqueName(buffer, "TMP");
  EXPECT_TRUE(IsUniqueName(buffer, "TMP")) << buffer;
}

}  // namespace
