// Drives for the bootstrap's tests: C: on a temp directory (the current drive), and a clock that
// stands still at 15 June 1995, 14:30:45.67 with the tick readings 0x12345 and 0x12346, so that
// the first unique name is 101436AC.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bootstrap/unique_name.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "support/temp_dir.h"

// Whether `name` is 8 upper-case hexadecimal digits, a dot and `extension`.
inline bool IsUniqueName(std::string_view name, std::string_view extension) {
  if (name.size() != 9 + extension.size() || name[8] != '.') return false;
  for (size_t i = 0; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::islower(name[i])) return false;
  }
  return name.substr(9) == extension;
}

// Held by every test that starts a program named SETUPMN: such a program, seen by a test running
// at the same time in another process, would make that test's installer get a fresh name.
class SetupmnLock {
 public:
  SetupmnLock() {
    const std::string path = std::filesystem::temp_directory_path() / "setup-bootstrap-tests.lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~SetupmnLock() {
    if (fd_ >= 0) close(fd_);
  }
  SetupmnLock(const SetupmnLock&) = delete;
  SetupmnLock& operator=(const SetupmnLock&) = delete;

 private:
  int fd_ = -1;
};

struct StillClock {
  uint32_t ticks[2] = {0x00012345, 0x00012346};
  int readings = 0;

  static dos::Date Date(void*) { return {1995, 6, 15, 4}; }
  static dos::Time Time(void*) { return {14, 30, 45, 67}; }
  static uint32_t Ticks(void* context) {
    auto* clock = static_cast<StillClock*>(context);
    return clock->ticks[clock->readings++ % 2];
  }
};

class BootstrapDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    dos::UnmountAll();
    std::filesystem::create_directories(driveC);
    ASSERT_TRUE(dos::MountDrive('C', driveC.string()));
    dos::SelectDrive(2);
    previousClock =
        SetClockSources({StillClock::Date, StillClock::Time, StillClock::Ticks, &clock});
    LastError = 0;
  }
  void TearDown() override {
    SetClockSources(previousClock);
    dos::UnmountAll();
  }

  // The host path a DOS path names, if it exists.
  static std::optional<std::filesystem::path> Host(const std::string& dosPath) {
    auto host = dos::HostPath(dosPath.c_str());
    if (!host) return std::nullopt;
    return std::filesystem::path(*host);
  }

  TempDir root;
  std::filesystem::path driveC = root / "c";
  StillClock clock;
  ClockSources previousClock{};
};
