/*
 * Tests starting programs from DOS-style command lines and finding them again as modules. The
 * fixture mounts a temporary directory as drive C:, its tests put small scripts or copied system
 * programs there, and WinExec runs them as real processes. A recording script writes its path,
 * arguments and current directory to a file that the test reads back. WinExec returns a handle of
 * at least 32 or an error code below that, and the handle leads to the exit state, the file name
 * and the module record.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "platform_windows/kernel_test_support.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Drive C: on a temp directory, with C:\WORK the current directory.
class WinExecTest : public ::testing::Test {
 protected:
  // Mounts belong to the whole process, so those left by an earlier test are dropped first. Drives
  // count from 0, so 2 selects C:.
  void SetUp() override {
    dos::UnmountAll();
    fs::create_directories(drive / "WORK");
    fs::create_directories(drive / "BIN");
    ASSERT_TRUE(dos::MountDrive('C', drive.string()));
    dos::SelectDrive(2);
    ASSERT_TRUE(dos::ChangeDirectory("\\WORK").ok);
  }
  void TearDown() override { dos::UnmountAll(); }

  HINSTANCE RunToEnd(const std::string& commandLine) {
    const uint16_t instance = WinExec(commandLine.c_str(), SW_SHOWNORMAL);
    EXPECT_GE(instance, 32) << commandLine;
    if (instance >= 32) {
      EXPECT_TRUE(WaitForEnd(instance));
    }
    return instance;
  }

  // Members are initialised in this order, and drive, out and outSetting are all built from root,
  // so root must stay first. They are destroyed in reverse, so the directory goes last.
  TempDir root;
  fs::path drive = root / "c";
  fs::path out = root / "out";
  ScopedEnv outSetting{"SETUP_TEST_OUT", out.string()};
};

TEST_F(WinExecTest, RunsAScriptWithItsArgumentsInTheCurrentDirectory) {
  WriteProgram(drive / "BIN" / "RECORD.EXE", kRecordingScript);
  const HINSTANCE instance = RunToEnd(R"(C:\BIN\RECORD.EXE /a "two words" x\"y "" C:\Dir\ )");
  const std::vector<std::string> expected = {
      (drive / "BIN" / "RECORD.EXE").string(),        "/a", "two words", "x\"y", "", R"(C:\Dir\)",
      "pwd=" + fs::canonical(drive / "WORK").string()};
  EXPECT_EQ(ReadFields(out), expected);
  // The program was given the owner's execute bit.
  EXPECT_NE(fs::status(drive / "BIN" / "RECORD.EXE").permissions() & fs::perms::owner_exec,
            fs::perms::none);
  char name[256];
  ASSERT_GT(GetModuleFileName(instance, name, sizeof name), 0);
  EXPECT_STREQ(name, R"(C:\BIN\RECORD.EXE)");
}

TEST_F(WinExecTest, AQuotedProgramPathAndARelativeOne) {
  WriteProgram(drive / "WORK" / "RECORD.EXE", kRecordingScript);
  RunToEnd("\"RECORD.EXE\" one");
  EXPECT_EQ(ReadFields(out).at(1), "one");
  // Removed so that the next read cannot see the first run's record. Without arguments only the
  // path and the pwd line remain, which makes 2 fields.
  fs::remove(out);
  RunToEnd("record.exe");
  EXPECT_EQ(ReadFields(out).size(), 2u);
}

TEST_F(WinExecTest, RunsAnElfProgramWithoutExecuteBits) {
  fs::copy_file("/bin/true", drive / "BIN" / "TRUE.EXE");
  chmod((drive / "BIN" / "TRUE.EXE").c_str(), 0644);
  const HINSTANCE instance = RunToEnd(R"(C:\BIN\TRUE.EXE)");
  InstanceExit exit;
  ASSERT_TRUE(GetInstanceExit(instance, &exit));
  EXPECT_TRUE(exit.ended && exit.exited);
  EXPECT_EQ(exit.exitCode, 0);
}

// exited tells the two endings apart: exit 7 sets it and fills exitCode, while a program killed by
// a signal leaves it false and fills termSignal.
TEST_F(WinExecTest, KeepsHowTheProgramEnded) {
  WriteProgram(drive / "BIN" / "SEVEN.EXE", "#!/bin/sh\nexit 7\n");
  WriteProgram(drive / "BIN" / "KILLED.EXE", "#!/bin/sh\nkill -KILL $$\n");
  InstanceExit exit;
  ASSERT_TRUE(GetInstanceExit(RunToEnd(R"(C:\BIN\SEVEN.EXE)"), &exit));
  EXPECT_TRUE(exit.ended && exit.exited);
  EXPECT_EQ(exit.exitCode, 7);
  ASSERT_TRUE(GetInstanceExit(RunToEnd(R"(C:\BIN\KILLED.EXE)"), &exit));
  EXPECT_TRUE(exit.ended);
  EXPECT_FALSE(exit.exited);
  EXPECT_EQ(exit.termSignal, SIGKILL);
  EXPECT_FALSE(GetInstanceExit(0x1234, &exit));
}

// The returned code is coarser than LastExecFailure: a missing file and a script with a missing
// interpreter both give kExecFileNotFound, and a text file and a Windows program without Wine both
// give kExecBadFormat.
TEST_F(WinExecTest, FailedStartsGiveWindowsCodesAndStartNothing) {
  WriteProgram(drive / "BIN" / "NOINTERP.EXE", "#!/nonexistent/interpreter\necho hi\n");
  WriteProgram(drive / "BIN" / "PLAIN.SH", "#!/bin/sh\n", 0644);
  WriteProgram(drive / "BIN" / "DENIED.EXE", "#!" + (drive / "BIN" / "PLAIN.SH").string() + "\n");
  WriteProgram(drive / "BIN" / "DATA.EXE", "just some text\n");
  WriteProgram(drive / "BIN" / "EMPTY.EXE", "");
  // The length is given because the text holds zero bytes, and a plain literal would end at the
  // first of them.
  WriteProgram(drive / "BIN" / "WINDOWS.EXE", std::string("MZ\x90\0\3\0", 6));
  fs::create_directories(drive / "BIN" / "DIR.EXE");
  ScopedEnv wine("SETUP_WINE", "/nonexistent/wine");
  struct Case {
    const char* commandLine;
    uint16_t code;
    ExecFailure failure;
  } cases[] = {
      {"", kExecFileNotFound, ExecFailure::kFileNotFound},
      {R"(C:\BIN\MISSING.EXE /x)", kExecFileNotFound, ExecFailure::kFileNotFound},
      {R"(C:\NODIR\PROGRAM.EXE)", kExecPathNotFound, ExecFailure::kPathNotFound},
      {R"(Q:\PROGRAM.EXE)", kExecPathNotFound, ExecFailure::kPathNotFound},
      {R"(C:\BIN\DIR.EXE)", kExecAccessDenied, ExecFailure::kAccessDenied},
      {R"(C:\BIN\NOINTERP.EXE)", kExecFileNotFound, ExecFailure::kNoInterpreter},
      {R"(C:\BIN\DENIED.EXE)", kExecAccessDenied, ExecFailure::kAccessDenied},
      {R"(C:\BIN\DATA.EXE)", kExecBadFormat, ExecFailure::kBadFormat},
      {R"(C:\BIN\EMPTY.EXE)", kExecBadFormat, ExecFailure::kBadFormat},
      {R"(C:\BIN\WINDOWS.EXE)", kExecBadFormat, ExecFailure::kNoWine},
  };
  for (const Case& c : cases) {
    int before[8];
    // The number of child-end descriptors must be the same after each case, which shows that a
    // failed start left none open.
    const int childrenBefore = ChildEndFds(before, 8);
    EXPECT_EQ(WinExec(c.commandLine, SW_SHOWNORMAL), c.code) << c.commandLine;
    EXPECT_EQ(LastExecFailure(), c.failure) << c.commandLine;
    int after[8];
    EXPECT_EQ(ChildEndFds(after, 8), childrenBefore) << c.commandLine;
  }
  // A program that is not one is not made executable either.
  EXPECT_EQ(fs::status(drive / "BIN" / "DATA.EXE").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST_F(WinExecTest, WindowsProgramsRunThroughTheWineCommand) {
  WriteProgram(root / "fake wine", kRecordingScript, 0755);
  WriteProgram(drive / "BIN" / "INSTALL.EXE", std::string("MZ\x90\0\3\0", 6));
  {
    // SETUP_WINE is a command line of its own: the quotes keep the path with its space together,
    // and --flag is passed on before the program. That makes 6 fields: wine, flag, program, two
    // arguments and pwd. The inner block ends this setting before the next part.
    ScopedEnv wine("SETUP_WINE", "\"" + (root / "fake wine").string() + "\" --flag");
    RunToEnd(R"(C:\BIN\INSTALL.EXE /F:SETUP.EXE "a b")");
    const std::vector<std::string> fields = ReadFields(out);
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[1], "--flag");
    EXPECT_EQ(fields[2], (drive / "BIN" / "INSTALL.EXE").string());
    EXPECT_EQ(fields[3], "/F:SETUP.EXE");
    EXPECT_EQ(fields[4], "a b");
  }
  // Without SETUP_WINE, `wine` is looked for on PATH.
  fs::create_directories(root / "path");
  fs::copy_file(root / "fake wine", root / "path" / "wine");
  ScopedEnv noSetting("SETUP_WINE", std::nullopt);
  // PATH holds this directory alone, so a Wine installed on the machine is not found, and removing
  // the copy leaves none.
  ScopedEnv path("PATH", (root / "path").string());
  fs::remove(out);
  RunToEnd(R"(C:\BIN\INSTALL.EXE)");
  EXPECT_EQ(ReadFields(out).at(1), (drive / "BIN" / "INSTALL.EXE").string());
  fs::remove(root / "path" / "wine");
  EXPECT_EQ(WinExec(R"(C:\BIN\INSTALL.EXE)", SW_SHOWNORMAL), kExecBadFormat);
  EXPECT_EQ(LastExecFailure(), ExecFailure::kNoWine);
}

TEST_F(WinExecTest, ModuleRecordReadsNeWhileTheProcessLives) {
  WriteProgram(drive / "BIN" / "WAITER.EXE", "#!/bin/sh\nexec sleep 30\n");
  const uint16_t instance = WinExec(R"(C:\BIN\WAITER.EXE)", SW_SHOWNORMAL);
  ASSERT_GE(instance, 32);
  const HMODULE module = GetModuleHandle(static_cast<HINSTANCE>(instance));
  ASSERT_NE(module, 0);
  EXPECT_TRUE(IsSelectorReadable(module));
  // 0x454E is the letters NE read as a little-endian word, the mark of a loaded module.
  EXPECT_EQ(ReadSelectorWord(module, 0), 0x454E);
  InstanceExit exit;
  ASSERT_TRUE(GetInstanceExit(instance, &exit));
  EXPECT_FALSE(exit.ended);

  ASSERT_EQ(kill(exit.processId, SIGTERM), 0);
  ASSERT_TRUE(WaitForEnd(instance));
  EXPECT_EQ(GetModuleHandle(static_cast<HINSTANCE>(instance)), 0);
  // The record stays readable, but no longer reads as a loaded module.
  EXPECT_TRUE(IsSelectorReadable(module));
  EXPECT_EQ(ReadSelectorWord(module, 0), 0);
  ASSERT_TRUE(GetInstanceExit(instance, &exit));
  EXPECT_TRUE(exit.ended);
  EXPECT_EQ(exit.termSignal, SIGTERM);
  // Handles that were never given out are not readable.
  for (uint16_t selector : {0, 1, 0x1004, 0x0FF8, 0x2000, 0xFFFF}) {
    EXPECT_FALSE(IsSelectorReadable(selector) && ReadSelectorWord(selector, 0) == 0x454E)
        << selector;
  }
}

// The process is started without WinExec and its argv[0] is sleeper, so a match must come from the
// program's file name.
TEST(GetModuleHandleByName, FindsARunningProcessByItsProgramName) {
  TempDir root;
  // A name no other process on the machine goes by.
  const std::string name = "KTST" + std::to_string(getpid() % 100000);
  const fs::path program = root / name;
  fs::copy_file("/bin/sleep", program);
  char arg0[] = "sleeper";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t child;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);

  const HMODULE module = GetModuleHandle(name.c_str());
  EXPECT_NE(module, 0);
  EXPECT_EQ(ReadSelectorWord(module, 0), 0x454E);
  // Case, directory and extension are ignored, but the rest must match in full: one character less
  // or more finds nothing.
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(GetModuleHandle(lower.c_str()), module);
  EXPECT_EQ(GetModuleHandle((name + ".EXE").c_str()), module);
  EXPECT_EQ(GetModuleHandle(("C:\\TEMP\\" + lower + ".exe").c_str()), module);
  EXPECT_EQ(GetModuleHandle(name.substr(0, name.size() - 1).c_str()), 0);
  EXPECT_EQ(GetModuleHandle((name + "X").c_str()), 0);
  EXPECT_EQ(GetModuleHandle(""), 0);
  EXPECT_EQ(GetModuleHandle(static_cast<const char*>(nullptr)), 0);

  kill(child, SIGKILL);
  int status;
  waitpid(child, &status, 0);
  EXPECT_EQ(ReadSelectorWord(module, 0), 0);
  EXPECT_EQ(GetModuleHandle(name.c_str()), 0);
}

TEST_F(WinExecTest, AStartedScriptIsFoundByItsFileName) {
  // The shell blocks opening a pipe with no writer: no child of its own to leave behind.
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  WriteProgram(drive / "BIN" / "LOOKUP.EXE", "#!/bin/sh\nread line < \"$SETUP_TEST_FIFO\"\n");
  ScopedEnv fifo("SETUP_TEST_FIFO", (root / "fifo").string());
  const uint16_t instance = WinExec(R"(C:\BIN\LOOKUP.EXE)", SW_SHOWNORMAL);
  ASSERT_GE(instance, 32);
  EXPECT_EQ(GetModuleHandle("LOOKUP"), GetModuleHandle(static_cast<HINSTANCE>(instance)));
  InstanceExit exit;
  GetInstanceExit(instance, &exit);
  // The script would otherwise wait on the pipe for ever, as nothing opens it for writing.
  kill(exit.processId, SIGKILL);
  EXPECT_TRUE(WaitForEnd(instance));
}

}  // namespace
