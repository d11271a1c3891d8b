// `setup` on an installation disk whose archive holds a real Windows installer: the installer
// runs through Wine from the temporary directory, with its companion files beside it and the
// bootstrap's command line; its exit status becomes setup's, and the temporary directory goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bootstrap/bootstrap_fixture.h"
#include "platform/dos_stamp.h"
#include "platform/windows/kernel.h"
#include "producer/archive_writer.h"
#include "support/fat_image.h"
#include "tools/arv/sources/config_block.h"
#include "wine/wine_fixture.h"

namespace {

namespace fs = std::filesystem;
using wine_test::Ran;
using wine_test::ReadReport;
using wine_test::WinePathOf;
using Strings = std::vector<std::string>;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The disk in <root>/disk, drive C: in <root>/c.
class SetupWineTest : public wine_test::WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (std::string(SETUP_BINARY).empty()) {
      GTEST_SKIP() << "the setup program is not part of this build";
    }
    fs::create_directories(disk);
    fs::create_directories(driveC);
  }

  // The installer and its companions, and two entries that do not go beside it: the library for
  // the system directory and a file no pattern takes.
  static std::vector<ArchiveEntry> DiskEntries() {
    const uint32_t stamp = PackDosStamp({1995, 6, 15, 14, 30, 44});
    return {
        {"SETUPMN.EXE", FileBytes(wine_test::InstallerProgram()), 0x20, stamp},
        {"SETUP.INF", Bytes("[setup]\r\ntitle=Wine test\r\n"), 0x20, stamp},
        {"BBRD1.BMP", Bytes("BM billboard"), 0x20, stamp},
        {"CTL3DV2.DLL", Bytes("MZ library"), 0x20, stamp},
        {"README.TXT", Bytes("not for the installer"), 0x20, stamp},
    };
  }

  void WriteDiskArchive(const fs::path& path) {
    const ArchiveResult written = WriteArchive(path.string(), DiskEntries(), ArchiveOptions{});
    ASSERT_TRUE(written.ok) << written.error;
  }

  // The SelfOffset recorded in a program file's configuration block.
  static uint32_t SelfOffsetOf(const fs::path& program) {
    std::vector<arv::FoundConfigBlock> blocks;
    std::string error;
    arv::FoundConfigBlock block{};
    EXPECT_TRUE(arv::FindConfigBlocksInFile(program.string(), blocks, error)) << error;
    EXPECT_EQ(arv::FindProgramBlock(blocks, block), 1u) << "configuration blocks in " << program;
    return block.selfOffset;
  }

  // Runs the program <disk>/<name> from <root> (not from the disk) with `arguments`.
  Ran RunSetup(const Strings& arguments, const std::string& name = "SETUP.EXE") {
    ScopedEnv ui("SETUP_UI", "text");
    ScopedEnv drive("SETUP_DRIVE_C", driveC.string());
    Strings argv = {(disk / name).string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return wine_test::RunProgram(argv, base, 600);
  }

  // What the installer reported, against a run with `arguments` that asked for `status`.
  void ExpectInstallerRan(const Ran& ran, const Strings& arguments, int status, uint32_t selfOffset,
                          const std::string& ownName = "SETUP.EXE") {
    EXPECT_TRUE(wine_test::ExitedWith(ran, status)) << wine_test::Describe(ran);
    const wine_test::Report report = ReadReport(disk / "SETUPMN.LOG");
    const Strings seen = SplitCommandLine(report.commandLine);
    ASSERT_FALSE(seen.empty()) << "the installer left no report; setup gave "
                               << wine_test::Describe(ran);

    // C:\WINDOWS\<8 hex digits>.TMP\SETUPMN.EXE, seen through Wine's drive for the host root.
    const std::string windows = WinePathOf(driveC / "WINDOWS") + "\\";
    const std::string program = seen[0];
    ASSERT_TRUE(program.starts_with(windows)) << program;
    const std::string inWindows = program.substr(windows.size());
    const std::string tempName = inWindows.substr(0, inWindows.find('\\'));
    EXPECT_TRUE(IsUniqueName(tempName, "TMP")) << program;
    EXPECT_EQ(inWindows, tempName + "\\SETUPMN.EXE");
    EXPECT_EQ(report.module, program);

    Strings expected = {"/F:" + ownName, "/S:" + std::to_string(selfOffset)};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(Strings(seen.begin() + 1, seen.end()), expected) << report.commandLine;

    // Started in the disk's directory, its companions beside it and nothing else.
    EXPECT_EQ(report.directory, WinePathOf(disk));
    EXPECT_EQ(report.files, (Strings{"BBRD1.BMP", "SETUP.INF", "SETUPMN.EXE"}));
    EXPECT_EQ(report.exit, std::to_string(status));
    EXPECT_TRUE(fs::exists(driveC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL"));

    // The temporary directory is gone, and no other was left.
    EXPECT_FALSE(fs::exists(driveC / "WINDOWS" / tempName));
    for (const fs::directory_entry& entry : fs::directory_iterator(driveC / "WINDOWS")) {
      EXPECT_EQ(entry.path().filename(), "SYSTEM") << "left in C:\\WINDOWS";
    }
  }

  fs::path base = fs::canonical(root.path());
  fs::path disk = base / "disk";
  fs::path driveC = base / "c";
};

TEST_F(SetupWineTest, TheInstallerFromTheArchiveBesideSetupRunsAndItsStatusComesBack) {
  WriteDiskArchive(disk / "SETUPMN.ARV");
  fs::copy_file(SETUP_BINARY, disk / "SETUP.EXE");
  const Strings arguments = {"/EXIT:7", "extra", "quoted arg"};
  const Ran ran = RunSetup(arguments);
  ExpectInstallerRan(ran, arguments, 7, SelfOffsetOf(disk / "SETUP.EXE"));
}

TEST_F(SetupWineTest, AnOwnNameWithABlankArrivesAsOneArgument) {
  WriteDiskArchive(disk / "SETUPMN.ARV");
  fs::copy_file(SETUP_BINARY, disk / "Setup (1).exe");
  const Strings arguments = {"/EXIT:3", "after the name"};
  const Ran ran = RunSetup(arguments, "Setup (1).exe");
  ExpectInstallerRan(ran, arguments, 3, SelfOffsetOf(disk / "Setup (1).exe"), "SETUP_(1.EXE");
}

TEST_F(SetupWineTest, TheInstallerFromAnArchiveBoundToSetupRuns) {
  WriteDiskArchive(base / "payload.arv");
  const Ran bound = wine_test::RunProgram(
      {ARV_BINARY, "bind", "-o", (disk / "SETUP.EXE").string(), SETUP_BINARY, "payload.arv"}, base,
      60);
  ASSERT_TRUE(wine_test::ExitedWith(bound, 0)) << wine_test::Describe(bound);
  const uint32_t selfOffset = SelfOffsetOf(disk / "SETUP.EXE");
  EXPECT_NE(selfOffset, 0u);
  const Strings arguments = {"/EXIT:42"};
  const Ran ran = RunSetup(arguments);
  ExpectInstallerRan(ran, arguments, 42, selfOffset);
  EXPECT_FALSE(fs::exists(disk / "SETUPMN.ARV"));
}

// A set of three floppy images: the installer, started through Wine, finds a file of each disk in
// its current directory, by a relative name and by the path it forms from that directory.
TEST_F(SetupWineTest, AnInstallerFromASetOfImagesReadsEveryDiskFromItsCurrentDirectory) {
  if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  WriteDiskArchive(base / "SETUPMN.ARV");
  fs::copy_file(SETUP_BINARY, disk / "SETUP.EXE");
  const Strings contents = {"first disk", "second disk", "third disk"};
  const Strings names = {"ONE.TXT", "TWO.TXT", "DATA\\THREE.TXT"};
  for (int n = 0; n < 3; ++n) {
    const fs::path image = base / ("disk" + std::to_string(n + 1) + ".img");
    ASSERT_TRUE(fat_image::Make(image, 1440, "DISK" + std::to_string(n + 1)));
    const fs::path file = base / "file";
    std::ofstream(file) << contents[n] << "\r\n";
    if (n == 2) {
      ASSERT_TRUE(fat_image::MakeDirectory(image, "DATA"));
    }
    std::string onImage = names[n];
    std::replace(onImage.begin(), onImage.end(), '\\', '/');
    ASSERT_TRUE(fat_image::Copy(image, file, onImage));
  }
  ASSERT_TRUE(fat_image::Copy(base / "disk1.img", base / "SETUPMN.ARV", "SETUPMN.ARV"));

  ScopedEnv driveA("SETUP_DRIVE_A", (base / "disk1.img").string());
  Strings arguments;
  for (const std::string& name : names) arguments.push_back("/READ:" + name);
  arguments.push_back("/EXIT:5");
  const Ran ran = RunSetup(arguments);
  EXPECT_TRUE(wine_test::ExitedWith(ran, 5)) << wine_test::Describe(ran);
  // The report in its current directory went with that directory; standard output keeps it.
  const fs::path output = base / "output";
  std::ofstream(output) << ran.output;
  const wine_test::Report report = ReadReport(output);

  const std::string windows = WinePathOf(driveC / "WINDOWS") + "\\";
  ASSERT_TRUE(report.directory.starts_with(windows)) << ran.output;
  const std::string sourceName = report.directory.substr(windows.size());
  EXPECT_TRUE(IsUniqueName(sourceName, "SRC")) << report.directory;
  Strings expected;
  for (int n = 0; n < 3; ++n) {
    expected.push_back(names[n] + ":" + contents[n]);
    expected.push_back(report.directory + "\\" + names[n] + ":" + contents[n]);
  }
  EXPECT_EQ(report.reads, expected) << ran.output;
  EXPECT_EQ(report.files, (Strings{"BBRD1.BMP", "SETUP.INF", "SETUPMN.EXE"}));
  for (const fs::directory_entry& entry : fs::directory_iterator(driveC / "WINDOWS")) {
    EXPECT_EQ(entry.path().filename(), "SYSTEM") << "left in C:\\WINDOWS";
  }
}

}  // namespace
