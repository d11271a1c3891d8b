// A 16-bit Windows installer (an "NE" program laid out by the test) started by `setup` through
// Wine. Wine runs such programs only with its 32-bit part, on a host that runs 32-bit programs;
// without it setup says what is missing, with it the program runs and its status comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bootstrap/bootstrap_errors.h"
#include "fileservices/error_texts.h"
#include "platform/windows/kernel.h"
#include "producer/archive_writer.h"
#include "support/program_images.h"
#include "wine/wine_fixture.h"

namespace {

namespace fs = std::filesystem;

class SixteenBitInstaller : public wine_test::WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (std::string(SETUP_BINARY).empty()) GTEST_SKIP() << "the setup program is not built";
    fs::create_directories(disk);
    fs::create_directories(driveC);
    const std::vector<uint8_t> program = program_images::SixteenBitWindowsProgram();
    ASSERT_EQ(ClassifyProgram(program.data(), program.size()), ProgramKind::Windows16);
    const std::vector<ArchiveEntry> entries = {{"SETUPMN.EXE", program, 0x20, 0x1EAB7000},
                                               {"SETUP.INF", {'i', 'n', 'f'}, 0x20, 0x1EAB7000}};
    const ArchiveResult written = WriteArchive((disk / "SETUPMN.ARV").string(), entries, {});
    ASSERT_TRUE(written.ok) << written.error;
    fs::copy_file(SETUP_BINARY, disk / "SETUP.EXE");
  }

  wine_test::Ran RunSetup() {
    ScopedEnv ui("SETUP_UI", "text");
    ScopedEnv drive("SETUP_DRIVE_C", driveC.string());
    return wine_test::RunProgram({(disk / "SETUP.EXE").string()}, disk, 600);
  }

  void ExpectNothingLeft() {
    for (const fs::directory_entry& entry : fs::directory_iterator(driveC / "WINDOWS")) {
      EXPECT_EQ(entry.path().filename(), "SYSTEM") << "left in C:\\WINDOWS";
    }
  }

  fs::path disk = root / "disk";
  fs::path driveC = root / "c";
};

TEST_F(SixteenBitInstaller, WithoutWinesThirtyTwoBitPartSetupSaysWhatIsMissing) {
  if (WineRuns32BitPrograms()) {
    GTEST_SKIP() << "this Wine starts 32-bit programs, so it runs the 16-bit installer";
  }
  const wine_test::Ran ran = RunSetup();
  EXPECT_TRUE(wine_test::ExitedWith(ran, 1)) << wine_test::Describe(ran);
  ClearErrorTexts();
  RegisterBootstrapErrors();
  EXPECT_NE(ran.output.find("Setup: Unable to start installer.\nError \"" +
                            std::string(ErrorText(kErrNeedsWine32)) + "\".\n"),
            std::string::npos)
      << wine_test::Describe(ran);
  ExpectNothingLeft();
}

TEST_F(SixteenBitInstaller, WithWinesThirtyTwoBitPartItRunsAndItsStatusComesBack) {
  if (!WineRuns32BitPrograms()) {
    GTEST_SKIP() << "this Wine cannot start 32-bit programs (no 32-bit Wine loader that runs "
                    "here; on Debian: dpkg --add-architecture i386 and the package wine32:i386, "
                    "on a kernel that runs 32-bit programs), so no 16-bit program runs";
  }
  const wine_test::Ran ran = RunSetup();
  // The program ends its task with status 7.
  EXPECT_TRUE(wine_test::ExitedWith(ran, 7)) << wine_test::Describe(ran);
  ExpectNothingLeft();
}

}  // namespace
