// The built setup run from a disk image on A: (SETUP_DRIVE_A), the image made by mkfs.fat and
// mcopy: the installer comes from the image, a second disk is still refused, and an image that
// cannot be mounted fails the run with its message. A directory named for A: serves as an image
// does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/setup_program_fixture.h"
#include "platform/dos.h"
#include "support/fat_image.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class SetupFromImage : public SetupProgram {
 public:
  void SetUp() override {
    if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    SetupProgram::SetUp();
  }

  // The archive's volumes move from the program's directory onto images of their own, so that
  // only A: can hold them.
  void MoveArchiveOntoImages() {
    for (uint16_t number = 1;; ++number) {
      const fs::path volume = VolumePath((disk / "SETUPMN.ARV").string(), number);
      if (!fs::exists(volume)) break;
      const fs::path diskImage = root / ("disk" + std::to_string(number) + ".img");
      ASSERT_TRUE(fat_image::Make(diskImage, 1440, "SETUP" + std::to_string(number)));
      ASSERT_TRUE(fat_image::Copy(diskImage, volume, "SETUPMN.ARV"));
      fs::remove(volume);
    }
  }

  fs::path image = root / "disk1.img";
};

TEST_F(SetupFromImage, TheInstallerComesFromTheImageOnA) {
  WriteDiskArchive(DiskEntries());
  MoveArchiveOntoImages();
  const std::vector<uint8_t> before = fat_image::Bytes(image);

  const ProgramRun run = Run({"/X"}, {"SETUP_DRIVE_A=" + image.string(), "SETUP_TEST_EXIT=3"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.err, kProgressLine);
  const auto fields = Seen();
  ASSERT_GE(fields.size(), 4u) << run.err;
  EXPECT_EQ(fs::path(fields[0]).filename(), "SETUPMN.EXE");
  EXPECT_EQ(fields[1], "/F:SETUP.EXE");
  EXPECT_EQ(fields[3], "/X");
  Names beside = FilesBesideInstaller();
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (Names{"BBRD1.BMP", "SETUP.INF", "SETUP2.INI", "SETUPMN.EXE"}));
  EXPECT_EQ(ReadHostFile(driveC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL"), "controls");
  EXPECT_EQ(LeftInWindows(), Names{});
  EXPECT_EQ(fat_image::Bytes(image), before);
}

TEST_F(SetupFromImage, ASecondDiskImageIsStillRefused) {
  std::vector<ArchiveEntry> entries = {Entry("SETUPMN.EXE", kReportingInstaller),
                                       Entry("CTL3DV2.DLL", "controls"),
                                       Entry("README.TXT", std::string(6000, 'r'))};
  ArchiveOptions options;
  options.method = EntryMethod::Store;
  options.volumeSize = 2048;
  WriteDiskArchive(entries, options);
  MoveArchiveOntoImages();
  ASSERT_TRUE(fs::exists(root / "disk2.img"));

  const ProgramRun run = Run({}, {"SETUP_DRIVE_A=" + image.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, MessageFor(TextOf(ErrDiskAccess)));
  EXPECT_FALSE(fs::exists(seen));
  EXPECT_EQ(LeftInWindows(), Names{});
}

TEST_F(SetupFromImage, AnImageThatCannotBeMountedFailsTheRunInsteadOfReadingAnotherDisk) {
  // The program's own directory holds a sound archive; the damaged image must not give way to it.
  WriteDiskArchive(DiskEntries());
  WriteHostFile(image, std::string(1474560, '\0'));
  const ProgramRun run = Run({}, {"SETUP_DRIVE_A=" + image.string()});
  EXPECT_EQ(run.status, 1);
  // As with no archive at all, which is named: A: has no disk.
  EXPECT_EQ(run.err, MessageFor(R"(A:\SETUPMN.ARV not found: no disk in A:)"));
  EXPECT_FALSE(fs::exists(seen));
}

// A directory named for A: is the source disk, as an image is: the program's own directory,
// which holds an archive too, is not read.
TEST_F(SetupProgram, ADirectoryNamedForAIsTheSourceDisk) {
  const fs::path source = root / "disk one";
  WriteDiskArchive(DiskEntries());
  fs::create_directories(source);
  fs::rename(disk / "SETUPMN.ARV", source / "SETUPMN.ARV");
  WriteDiskArchive({Entry("SETUPMN.EXE", "#!/bin/sh\nexit 9\n")});  // not this one

  const ProgramRun run = Run({"/X"}, {"SETUP_DRIVE_A=" + source.string(), "SETUP_TEST_EXIT=3"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.err, kProgressLine);
  const auto fields = Seen();
  ASSERT_GE(fields.size(), 5u) << run.err;
  EXPECT_EQ(fields[1], "/F:SETUP.EXE");
  EXPECT_EQ(fields[3], "/X");
  // It starts in the source directory, as from a floppy.
  EXPECT_EQ(fields[4], "pwd=" + fs::canonical(source).string());
  EXPECT_EQ(LeftInWindows(), Names{});

  // A source without the archive says which file it missed.
  fs::remove(seen);
  fs::remove(source / "SETUPMN.ARV");
  const ProgramRun missing = Run({}, {"SETUP_DRIVE_A=" + source.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, MessageFor(R"(A:\SETUPMN.ARV not found)"));
  EXPECT_EQ(LeftInWindows(), Names{});
  // So does one that is not there at all, rather than fall back on the program's directory.
  const ProgramRun nowhere = Run({}, {"SETUP_DRIVE_A=" + (root / "no such disk").string()});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, MessageFor(R"(A:\SETUPMN.ARV not found: no disk in A:)"));
  EXPECT_FALSE(fs::exists(seen));
}

}  // namespace

#ifdef ARV_BINARY
namespace {

// The files of DiskEntries as a publisher's tree, made into a disk image by `arv create --image`
// with a readme beside the archive: setup unpacks the installer from it.
TEST_F(SetupFromImage, TheInstallerComesFromAnImageArvMade) {
  const fs::path tree = root / "tree";
  for (const ArchiveEntry& entry : DiskEntries()) {
    std::string name = entry.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    WriteHostFile(tree / name, std::string(entry.data.begin(), entry.data.end()));
  }
  WriteHostFile(root / "README.TXT", "read me\r\n");
  const ProgramRun made = RunProgram(
      ARV_BINARY,
      {"create", "-q", "--image", (root / "disk%d.img").string(), "--label", "SETUP", "--add-file",
       (root / "README.TXT").string(), "SETUPMN.ARV", "-C", tree.string(), "."},
      {});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_FALSE(fs::exists(root / "disk2.img"));

  const ProgramRun run = Run({"/X"}, {"SETUP_DRIVE_A=" + image.string(), "SETUP_TEST_EXIT=3"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.err, kProgressLine);
  const auto fields = Seen();
  ASSERT_GE(fields.size(), 4u) << run.err;
  EXPECT_EQ(fs::path(fields[0]).filename(), "SETUPMN.EXE");
  Names beside = FilesBesideInstaller();
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (Names{"BBRD1.BMP", "SETUP.INF", "SETUP2.INI", "SETUPMN.EXE"}));
  EXPECT_EQ(ReadHostFile(driveC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL"), "controls");
  EXPECT_EQ(LeftInWindows(), Names{});
}

}  // namespace
#endif
