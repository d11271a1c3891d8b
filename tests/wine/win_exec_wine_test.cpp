// WinExec of a real Windows program: it runs through Wine, sees its arguments as they were
// given, runs in the current DOS directory, and its exit status is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "wine/wine_fixture.h"

namespace {

namespace fs = std::filesystem;
using wine_test::ReadReport;
using wine_test::WinePathOf;

// C: on a temp directory, the program in C:\BIN, C:\WORK the current directory.
class WinExecWineTest : public wine_test::WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    // A skip or failed assertion in the base SetUp only returns from that function, so it has to
    // be checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    dos::UnmountAll();
    fs::create_directories(drive / "WORK");
    fs::create_directories(drive / "BIN");
    fs::copy_file(wine_test::InstallerProgram(), drive / "BIN" / "INSTALL.EXE");
    WriteHostFile(drive / "BIN" / "README.TXT", "beside the program");
    ASSERT_TRUE(dos::MountDrive('C', drive.string()));
    // Drives count from 0 for A:, so 2 is C:, the drive just mounted.
    dos::SelectDrive(2);
    ASSERT_TRUE(dos::ChangeDirectory("\\WORK").ok);
  }
  void TearDown() override {
    dos::UnmountAll();
    WineTest::TearDown();
  }

  // Resolved through symbolic links, so that paths built from it can equal the ones the program
  // reports. Only the root must exist at this point; SetUp makes "c".
  fs::path drive = fs::canonical(root.path()) / "c";
};

TEST_F(WinExecWineTest, TheProgramGetsItsArgumentsAndItsStatusComesBack) {
  // The words after /EXIT:9 are the hard cases for quoting: blanks, embedded quotes, an empty
  // word, backslashes at the end with and without a blank, and a tab.
  const std::vector<std::string> arguments = {"/EXIT:9",  "two words",      "say \"hi\"",
                                              "",         R"(back\slash\)", R"(C:\Program Files\)",
                                              "tab\there"};
  const std::string commandLine = R"(C:\BIN\INSTALL.EXE )" + JoinCommandLine(arguments);
  const HINSTANCE instance = WinExec(commandLine.c_str(), SW_SHOWNORMAL);
  // WinExec reports failure by a value below 32.
  ASSERT_GE(instance, 32) << "failure " << static_cast<int>(LastExecFailure());
  ASSERT_TRUE(WaitForEnd(instance, 300));
  InstanceExit exit;
  ASSERT_TRUE(GetInstanceExit(instance, &exit));
  EXPECT_TRUE(exit.ended && exit.exited);
  EXPECT_EQ(exit.exitCode, 9);

  // The program opens its log by a relative name, so finding it in WORK already depends on the
  // current directory.
  const wine_test::Report report = ReadReport(drive / "WORK" / "SETUPMN.LOG");
  const std::vector<std::string> seen = SplitCommandLine(report.commandLine);
  ASSERT_FALSE(seen.empty()) << "no report from the program";
  EXPECT_EQ(seen[0], WinePathOf(drive / "BIN" / "INSTALL.EXE"));
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), arguments)
      << report.commandLine;
  EXPECT_EQ(report.module, WinePathOf(drive / "BIN" / "INSTALL.EXE"));
  EXPECT_EQ(report.directory, WinePathOf(drive / "WORK"));
  // ReadReport sorts the names, so this list is alphabetical whatever order the search gave.
  EXPECT_EQ(report.files, (std::vector<std::string>{"INSTALL.EXE", "README.TXT"}));
  EXPECT_EQ(report.exit, "9");
}

}  // namespace
