// A host descriptor the caller opened itself, given a DOS handle (dos::AdoptHostFile).
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drive_fixture.h"

namespace {

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) >= 0;
}

}  // namespace

using AdoptHostFile = DriveC;

// Written through the handle like any DOS file, closed by CloseFile, never left to a child.
TEST_F(AdoptHostFile, WritesThroughTheHandleAndClosesWithIt) {
  const int fd = open(Host("out.tmp").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  const dos::Reply adopted = dos::AdoptHostFile(fd, 0x22);  // read/write, deny write
  ASSERT_TRUE(adopted.ok) << adopted.error;
  const auto handle = static_cast<uint16_t>(adopted.value);
  EXPECT_GE(handle, 5);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(dos::WriteFile(handle, "hello world", 11).value, 11u);
  EXPECT_EQ(dos::SeekFile(handle, 6, 0).value, 6u);
  EXPECT_EQ(dos::WriteFile(handle, nullptr, 0).error, 0);  // cuts the file at the position
  EXPECT_EQ(dos::SeekFile(handle, 0, 0).value, 0u);
  char buffer[16] = {};
  EXPECT_EQ(dos::ReadFile(handle, buffer, sizeof buffer).value, 6u);
  EXPECT_EQ(std::string(buffer), "hello ");
  EXPECT_TRUE(dos::SetFileTime(handle, (15 << 9) | (6 << 5) | 1, 12 << 11).ok);
  EXPECT_EQ(dos::GetFileTime(handle).value, uint32_t((15 << 9) | (6 << 5) | 1) << 16 | 12 << 11);
  // Its sharing mode binds the drive's own opens of the same file.
  EXPECT_EQ(dos::OpenFile("C:\\OUT.TMP", 0x01).error, dos::kSharingViolation);
  EXPECT_TRUE(dos::CloseFile(handle).ok);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(ReadHostFile(root / "out.tmp"), "hello ");
  EXPECT_EQ(dos::CloseFile(handle).error, dos::kInvalidHandle);
}

// Each refusal leaves the descriptor open and the caller's.
TEST_F(AdoptHostFile, RefusalsLeaveTheDescriptorToTheCaller) {
  WriteHostFile(root / "in.txt", "data");
  const dos::Reply denyAll = dos::OpenFile("C:\\IN.TXT", 0x10);
  ASSERT_TRUE(denyAll.ok);
  const int reader = open(Host("in.txt").c_str(), O_RDONLY);
  const int directory = open(root.str().c_str(), O_RDONLY | O_DIRECTORY);
  const int closed = open(Host("in.txt").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_GE(directory, 0);
  ASSERT_GE(closed, 0);
  close(closed);  // nothing opens a descriptor until the cases have run
  struct Case {
    const char* what;
    int fd;
    uint8_t mode;
    uint16_t error;
  };
  const Case cases[] = {
      {"no descriptor", -1, 0x00, dos::kInvalidHandle},
      {"a closed descriptor", closed, 0x00, dos::kInvalidHandle},
      {"a bad access code", reader, 0x03, dos::kInvalidAccessCode},
      {"a bad sharing code", reader, 0x50, dos::kInvalidAccessCode},
      {"a directory", directory, 0x00, dos::kAccessDenied},
      {"writing a read-only descriptor", reader, 0x01, dos::kAccessDenied},
      {"a file another handle denies", reader, 0x40, dos::kSharingViolation},
  };
  for (const Case& c : cases) {
    const dos::Reply reply = dos::AdoptHostFile(c.fd, c.mode);
    EXPECT_FALSE(reply.ok) << c.what;
    EXPECT_EQ(reply.error, c.error) << c.what;
  }
  EXPECT_TRUE(IsOpen(reader));
  EXPECT_TRUE(IsOpen(directory));
  EXPECT_EQ(fcntl(reader, F_GETFD) & FD_CLOEXEC, 0);
  dos::CloseFile(static_cast<uint16_t>(denyAll.value));

  // With the table full, too.
  std::vector<uint16_t> handles;
  for (dos::Reply open = dos::OpenFile("C:\\IN.TXT", 0x40); open.ok;
       open = dos::OpenFile("C:\\IN.TXT", 0x40)) {
    handles.push_back(static_cast<uint16_t>(open.value));
  }
  EXPECT_EQ(dos::AdoptHostFile(reader, 0x40).error, dos::kTooManyOpenFiles);
  EXPECT_TRUE(IsOpen(reader));
  for (uint16_t handle : handles) dos::CloseFile(handle);

  const dos::Reply adopted = dos::AdoptHostFile(reader, 0x40);
  ASSERT_TRUE(adopted.ok);
  char buffer[8] = {};
  EXPECT_EQ(dos::ReadFile(static_cast<uint16_t>(adopted.value), buffer, sizeof buffer).value, 4u);
  EXPECT_EQ(dos::WriteFile(static_cast<uint16_t>(adopted.value), "x", 1).error, dos::kAccessDenied);
  dos::CloseFile(static_cast<uint16_t>(adopted.value));
  close(directory);
}
