/*
 * Checks what StartTaskAs makes of a host program file: the DOS name the task reports, the drives
 * it finds mounted and the command line it sees. The fixture's StartAs writes the program if it is
 * missing, starts it and returns the reported name; a test then reads the drives and the command
 * line, which belong to the process and not to the test. That is why the drives are unmounted
 * around each fixture test. Two plain tests cover the clock and the error mode.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "platform/windows/messages.h"
#include "platform_windows/kernel_test_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class StartTaskTest : public ::testing::Test {
 protected:
  void SetUp() override { dos::UnmountAll(); }
  void TearDown() override {
    StopMessageQueue();
    dos::UnmountAll();
  }

  // Starts the task as the program file `name` in root/`disk`; the DOS name it reports.
  std::string StartAs(const std::string& name, std::vector<const char*> argv = {},
                      const std::string& disk = "disk") {
    const fs::path program = root / disk / name;
    // A file already there is kept, so a test can start the same program again or plant its
    // neighbours first.
    if (!fs::exists(program)) WriteProgram(program, "program");
    argv.insert(argv.begin(), name.c_str());
    EXPECT_TRUE(StartTaskAs(program.c_str(), static_cast<int>(argv.size()), argv.data()));
    char own[256] = {};
    // The buffer is zeroed and one byte longer than the size passed, so its last byte stays NUL
    // and own is terminated.
    EXPECT_GT(GetModuleFileName(CurrentInstance(), own, 255), 0);
    return own;
  }

  // Declared first because dataHome is built from it; members are destroyed in reverse order, so
  // the directory outlasts the setting that names it.
  TempDir root;
  // Removed for the test, so that a setting of the calling shell can't replace the default
  // directory for C:.
  ScopedEnv driveC{"SETUP_DRIVE_C", std::nullopt};
  ScopedEnv dataHome{"XDG_DATA_HOME", (root / "data").string()};
};

TEST_F(StartTaskTest, ShowsTheProgramOnDriveAInDosForm) {
  // Cut to eight characters, this name and setup-bootstrap-b.1 both become SETUP-BO.1.
  WriteProgram(root / "twins" / "setup-bootstrap-a.1", "twin");  // the short form's first holder
  WriteProgram(root / "cased" / "SETUP.EXE", "twin");
  struct Case {
    const char* disk;
    const char* hostName;
    const char* dosPath;
  } cases[] = {
      {"one", "SETUP.EXE", R"(A:\SETUP.EXE)"},
      {"two", "setup", R"(A:\SETUP)"},
      {"three", "Setup.Exe", R"(A:\SETUP.EXE)"},
      {"four", "install-program.bin", R"(A:\INSTALL-.BIN)"},
      // A short form that reaches another file is not used; the whole name is.
      {"twins", "setup-bootstrap-b.1", R"(A:\SETUP-BOOTSTRAP-B.1)"},
      // Nor is a name another file has in another case; the host name then stands.
      {"cased", "Setup.Exe", R"(A:\Setup.Exe)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartAs(c.hostName, {}, c.disk), c.dosPath);
  }
  // Whatever the name, the DOS layer reaches the very same file through it.
  for (const char* name : {"set up+1.tar.gz", "..odd", "UPPER lower.Mixed.Case.x", "ünï"}) {
    const std::string dosPath = StartAs(name);
    const auto host = dos::HostPath(dosPath.c_str());
    ASSERT_TRUE(host) << name << " -> " << dosPath;
    // Compares the identity of the files, so another spelling of the same path passes.
    EXPECT_TRUE(fs::equivalent(*host, root / "disk" / name)) << name << " -> " << dosPath;
  }
}

TEST_F(StartTaskTest, MountsAOnTheProgramDirectoryAndJoinsTheArguments) {
  StartAs("SETUP.EXE", {"/x", "two words", "say \"hi\"", R"(C:\Program Files\)"});
  EXPECT_EQ(dos::DriveRoot('A'), fs::canonical(root / "disk").string());
  // The backslash before the closing quote is doubled; a single one would make that quote part of
  // the argument when the line is split again.
  EXPECT_STREQ(CommandLineText(), R"(/x "two words" "say \"hi\"" "C:\Program Files\\")");
  EXPECT_EQ(SplitCommandLine(CommandLineText()),
            (std::vector<std::string>{"/x", "two words", "say \"hi\"", R"(C:\Program Files\)"}));
  StartAs("SETUP.EXE");
  // The program's name is no part of the text, and nothing is left over from the earlier start.
  EXPECT_STREQ(CommandLineText(), "");
}

TEST_F(StartTaskTest, DriveAIsTheDirectorySetupDriveANamesElseThatOfTheProgram) {
  fs::create_directories(root / "elsewhere");
  {
    ScopedEnv driveA("SETUP_DRIVE_A", (root / "elsewhere").string());
    ScopedEnv driveE("SETUP_DRIVE_E", (root / "elsewhere").string());
    StartAs("SETUP.EXE");
    EXPECT_EQ(dos::DriveRoot('A'), (root / "elsewhere").string());
    EXPECT_EQ(dos::DriveRoot('E'), (root / "elsewhere").string());
  }
  {
    // Nothing there: A: has no disk, rather than another one.
    ScopedEnv driveA("SETUP_DRIVE_A", (root / "missing").string());
    StartAs("SETUP.EXE");
    // No UnmountAll came in between, so A: was still mounted on elsewhere and the start itself has
    // to drop that mount.
    EXPECT_FALSE(dos::DriveRoot('A'));
  }
  StartAs("SETUP.EXE");
  EXPECT_EQ(dos::DriveRoot('A'), fs::canonical(root / "disk").string());
}

TEST_F(StartTaskTest, DriveCDefaultsToAPrivateDirectoryInTheDataHome) {
  StartAs("SETUP.EXE");
  const fs::path expected = root / "data" / "setup-bootstrap" / "drive_c";
  EXPECT_EQ(DefaultDriveCDirectory(), expected.string());
  ASSERT_TRUE(dos::DriveRoot('C'));
  EXPECT_TRUE(fs::equivalent(*dos::DriveRoot('C'), expected));
  struct stat info;
  ASSERT_EQ(stat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // An existing one is tightened, and the Windows directories are made in it.
  chmod(expected.c_str(), 0755);
  StartAs("SETUP.EXE");
  ASSERT_EQ(stat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  char directory[256];
  // 17 characters without the NUL: 3 for the drive and its backslash, 7 for WINDOWS and 7 for the
  // backslash and SYSTEM.
  EXPECT_EQ(GetSystemDirectory(directory, sizeof directory), 17);
  EXPECT_STREQ(directory, R"(C:\WINDOWS\SYSTEM)");
  EXPECT_TRUE(fs::is_directory(expected / "WINDOWS" / "SYSTEM"));
  EXPECT_EQ(GetWindowsDirectory(directory, sizeof directory), 10);
  EXPECT_STREQ(directory, R"(C:\WINDOWS)");
  // A size of 4 leaves room for three characters and the NUL, so the path is cut and 3 is
  // returned.
  EXPECT_EQ(GetWindowsDirectory(directory, 4), 3);
  EXPECT_STREQ(directory, "C:\\");
}

TEST_F(StartTaskTest, DriveCFromTheEnvironmentAndTheHomeFallback) {
  fs::create_directories(root / "mine");
  {
    ScopedEnv setting("SETUP_DRIVE_C", (root / "mine").string());
    StartAs("SETUP.EXE");
    EXPECT_EQ(dos::DriveRoot('C'), (root / "mine").string());
    EXPECT_FALSE(fs::exists(root / "data"));
    EXPECT_EQ(DriveCProblem(), nullptr);
    // A directory that does not exist yet is made, private, with its parents.
    dos::UnmountAll();
    ScopedEnv missing("SETUP_DRIVE_C", (root / "missing" / "c").string());
    StartAs("SETUP.EXE");
    EXPECT_EQ(dos::DriveRoot('C'), (root / "missing" / "c").string());
    EXPECT_EQ(fs::status(root / "missing" / "c").permissions(), fs::perms::owner_all);
    EXPECT_EQ(DriveCProblem(), nullptr);
    // A setting that names no directory leaves C: unmounted rather than elsewhere, and says why.
    dos::UnmountAll();
    WriteHostFile(root / "file", "x");
    ScopedEnv wrong("SETUP_DRIVE_C", (root / "file").string());
    StartAs("SETUP.EXE");
    EXPECT_FALSE(dos::DriveRoot('C'));
    // Checked first, since a std::string can't be built from a null pointer.
    ASSERT_NE(DriveCProblem(), nullptr);
    EXPECT_EQ(std::string(DriveCProblem()), "SETUP_DRIVE_C names \"" + (root / "file").string() +
                                                "\", which is not a directory.");
  }
  // These two hide the fixture's settings; a relative XDG_DATA_HOME doesn't count, so the path
  // must be built from HOME.
  ScopedEnv noXdg("XDG_DATA_HOME", "relative/is/ignored");
  ScopedEnv home("HOME", (root / "home").string());
  EXPECT_EQ(DefaultDriveCDirectory(),
            (root / "home/.local/share/setup-bootstrap/drive_c").string());
}

TEST_F(StartTaskTest, FailsWithoutItsProgramFile) {
  const char* argv[] = {"setup"};
  EXPECT_FALSE(StartTaskAs((root / "nothing").c_str(), 1, argv));
  fs::create_directories(root / "directory");
  EXPECT_FALSE(StartTaskAs((root / "directory").c_str(), 1, argv));
}

TEST(KernelClock, CountsMillisecondsSinceBoot) {
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const uint32_t expected = static_cast<uint32_t>(boot.tv_sec * 1000 + boot.tv_nsec / 1000000);
  const uint32_t first = GetCurrentTime();
  // Unsigned subtraction holds across the wrap of the 32-bit count after about 49.7 days; a
  // reading below expected turns into a huge number and fails.
  EXPECT_LE(first - expected, 100u);
  timespec pause{0, 20 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  EXPECT_GE(GetCurrentTime() - first, 20u);
}

TEST(KernelErrorMode, ReturnsThePreviousMode) {
  // Takes the old mode out; the second call puts it back and returns the mode set here.
  const uint16_t before = SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(SetErrorMode(before), SEM_FAILCRITICALERRORS);
}

}  // namespace
