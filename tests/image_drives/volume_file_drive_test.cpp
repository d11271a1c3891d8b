// A drive that holds one volume file under the archive's name, through the DOS services: what a
// set kept as SETUPMN.001, SETUPMN.002, ... looks like to the reader, which reopens one path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "support/temp_dir.h"

namespace {

TEST(VolumeFileDrive, ShowsTheFileUnderTheNameGivenAndTakesNoChange) {
  TempDir dir;
  WriteHostFile(dir / "SETUPMN.002", "ARCV second disk");
  ASSERT_EQ(dos::MountVolumeFile('A', (dir / "SETUPMN.002").string(), "SETUPMN.001"), 0);

  // Found under the name given, in any case, and read as the host file is.
  for (const char* path : {"A:\\SETUPMN.001", "a:\\setupmn.001", "A:SETUPMN.001"}) {
    dos::Reply opened = dos::OpenFile(path, 0x20);
    ASSERT_TRUE(opened.ok) << path;
    char bytes[32] = {};
    dos::Reply read = dos::ReadFile(static_cast<uint16_t>(opened.value), bytes, sizeof bytes);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(std::string(bytes, read.value), "ARCV second disk");
    dos::CloseFile(static_cast<uint16_t>(opened.value));
  }
  EXPECT_FALSE(dos::OpenFile("A:\\SETUPMN.002", 0x20).ok);
  EXPECT_EQ(dos::OpenFile("A:\\SUB\\SETUPMN.001", 0x20).error, dos::kPathNotFound);

  // The root lists the one file, read-only, with its size.
  dos::FindData found{};
  ASSERT_TRUE(dos::FindFirst("A:\\*.*", 0x16, &found).ok);
  EXPECT_STREQ(found.name, "SETUPMN.001");
  const uint32_t size = found.size;  // a packed field: copied before it is compared
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(found.attribute & 0x01, 0x01);
  EXPECT_EQ(dos::FindNext(&found).error, dos::kNoMoreFiles);

  // Nothing on it changes.
  EXPECT_FALSE(dos::OpenFile("A:\\SETUPMN.001", 0x22).ok);
  EXPECT_FALSE(dos::CreateFile("A:\\NEW.TXT", 0).ok);
  EXPECT_FALSE(dos::DeleteFile("A:\\SETUPMN.001").ok);
  EXPECT_FALSE(dos::MakeDirectory("A:\\SUB").ok);
  EXPECT_EQ(ReadHostFile(dir / "SETUPMN.002"), "ARCV second disk");

  // A file renamed into place meanwhile is the one read at the next open.
  WriteHostFile(dir / "NEW", "ARCV replaced");
  std::filesystem::rename(dir / "NEW", dir / "SETUPMN.002");
  dos::Reply again = dos::OpenFile("A:\\SETUPMN.001", 0x20);
  ASSERT_TRUE(again.ok);
  char bytes[32] = {};
  EXPECT_EQ(dos::ReadFile(static_cast<uint16_t>(again.value), bytes, sizeof bytes).value, 13u);
  dos::CloseFile(static_cast<uint16_t>(again.value));

  // What cannot stand for a volume is refused, and the drive stays as it was.
  EXPECT_EQ(dos::MountVolumeFile('A', (dir / "missing").string(), "SETUPMN.001"),
            dos::kFileNotFound);
  EXPECT_EQ(dos::MountVolumeFile('A', dir.path().string(), "SETUPMN.001"), dos::kAccessDenied);
  dos::Reply still = dos::OpenFile("A:\\SETUPMN.001", 0x20);
  ASSERT_TRUE(still.ok);
  dos::CloseFile(static_cast<uint16_t>(still.value));
  dos::UnmountAll();
}

}  // namespace
