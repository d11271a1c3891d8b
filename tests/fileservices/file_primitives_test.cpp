#include <string>

#include "drive_fixture.h"

using FilePrimitives = DriveC;

TEST_F(FilePrimitives, CreateWriteSeekReadRoundTrip) {
  int16_t handle = DosCreate("C:\\NEW.TXT", 0);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(DosWrite(handle, "hello world", 11), 11);
  EXPECT_EQ(DosSeek(handle, 6, 0), 6);
  char buffer[16] = {};
  EXPECT_EQ(DosRead(handle, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer), "world");
  EXPECT_EQ(DosRead(handle, buffer, sizeof buffer), 0);
  EXPECT_EQ(LastError, 0);
  EXPECT_EQ(DosClose(handle), 0);
  EXPECT_EQ(ReadHostFile(root / "NEW.TXT"), "hello world");
}
