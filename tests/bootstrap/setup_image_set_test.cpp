// The built setup run from a set of disk images (SETUP_DRIVE_A): the disks' files are unpacked
// into one private directory beside the temporary one, the installer starts there, and the
// directory goes with the run whatever its end. The images are made by mkfs.fat and mcopy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bootstrap/setup_program_fixture.h"
#include "support/fat_image.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Reads one file from each disk through its working directory, and tells how the directory and
// a file are kept (mode and modification time).
constexpr const char* kReadingInstaller =
    "#!/bin/sh\n"
    "{ echo \"pwd=$(pwd -P)\"; cat ONE.TXT TWO.TXT DATA/THREE.TXT;\n"
    "  stat -c '%a %Y' . ONE.TXT DATA/THREE.TXT; ls -A; } > \"$SETUP_TEST_OUT\" 2>&1\n"
    "exit \"${SETUP_TEST_EXIT:-0}\"\n";

constexpr std::time_t kStamp = 981173106;  // 2001-02-03 04:05:06 UTC

class SetupFromImageSet : public SetupProgram {
 public:
  void SetUp() override {
    if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    SetupProgram::SetUp();
  }

  // Puts `content` on `image` as `dosPath`, stamped kStamp.
  void Put(const fs::path& image, const std::string& dosPath, const std::string& content) {
    const fs::path host = root / "put";
    WriteHostFile(host, content);
    const timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
    ASSERT_TRUE(fat_image::Copy(image, host, dosPath)) << dosPath;
    fs::remove(host);
  }

  // A three-disk set: the archive and ONE.TXT on the first disk, TWO.TXT on the second,
  // DATA\THREE.TXT on the third, and SETUP.INF with the same bytes on every disk.
  void MakeSet(const std::vector<fs::path>& images, const std::string& installer) {
    WriteDiskArchive(DiskEntries(installer));
    for (std::size_t i = 0; i < images.size(); ++i) {
      fs::remove(images[i]);  // mkfs.fat makes no image over an existing file
      ASSERT_TRUE(fat_image::Make(images[i], 1440, "DISK" + std::to_string(i + 1)));
      Put(images[i], "SETUP.INF", "[disks]\r\n");
    }
    ASSERT_TRUE(fat_image::Copy(images[0], disk / "SETUPMN.ARV", "SETUPMN.ARV"));
    fs::remove(disk / "SETUPMN.ARV");
    Put(images[0], "ONE.TXT", "one\n");
    Put(images[1], "TWO.TXT", "two\n");
    ASSERT_TRUE(fat_image::MakeDirectory(images[2], "DATA"));
    Put(images[2], "DATA/THREE.TXT", "three\n");
  }

  std::vector<fs::path> Images() const {
    return {root / "disk1.img", root / "disk2.img", root / "disk3.img"};
  }

  // The lines the installer wrote.
  Names Lines() const {
    Names lines;
    const std::string text = ReadHostFile(seen);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  Names Settings(const std::string& driveA) const { return {"SETUP_DRIVE_A=" + driveA, "TZ=UTC"}; }
};

TEST_F(SetupFromImageSet, TheInstallerReadsEveryDiskThroughItsWorkingDirectory) {
  const auto images = Images();
  MakeSet(images, kReadingInstaller);
  const std::vector<uint8_t> before = fat_image::Bytes(images[1]);
  // The first image brings its numbered siblings; a list separated by ':' names them all.
  for (const std::string& driveA :
       {images[0].string(),
        images[0].string() + ":" + images[1].string() + ":" + images[2].string()}) {
    SCOPED_TRACE(driveA);
    fs::remove(seen);
    const ProgramRun run = Run({"/X"}, Settings(driveA));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, kProgressLine);
    const Names lines = Lines();
    ASSERT_GE(lines.size(), 7u) << ReadHostFile(seen);
    // A directory of its own beside the temporary one, in C:\WINDOWS.
    const fs::path where = lines[0].substr(4);
    EXPECT_EQ(where.parent_path(), fs::canonical(driveC / "WINDOWS"));
    EXPECT_EQ(where.extension(), ".SRC");
    EXPECT_EQ(Names(lines.begin() + 1, lines.begin() + 4), (Names{"one", "two", "three"}));
    const std::string stamp = " " + std::to_string(kStamp);
    EXPECT_TRUE(lines[4].starts_with("700 ")) << lines[4];  // private, made by this run
    EXPECT_EQ(Names(lines.begin() + 5, lines.begin() + 7), (Names{"400" + stamp, "400" + stamp}));
    EXPECT_EQ(Names(lines.begin() + 7, lines.end()),
              (Names{"DATA", "ONE.TXT", "SETUP.INF", "SETUPMN.ARV", "TWO.TXT"}));
    EXPECT_EQ(LeftInWindows(), Names{});
  }
  EXPECT_EQ(fat_image::Bytes(images[1]), before);
}

TEST_F(SetupFromImageSet, TheFirstDiskWinsAConflictAndItIsNamed) {
  const auto images = Images();
  MakeSet(images, kReadingInstaller);
  Put(images[2], "ONE.TXT", "another one\n");
  Put(images[1], "DATA", "a file where disk 3 has a directory");
  const ProgramRun run = Run({}, Settings(images[0].string()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, std::string(kProgressLine) +
                         "Setup: DATA differs on disk 3; the copy of disk 2 is kept.\n"
                         "Setup: ONE.TXT differs on disk 3; the copy of disk 1 is kept.\n");
  const Names lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "one");
  EXPECT_EQ(LeftInWindows(), Names{});
}

TEST_F(SetupFromImageSet, ADamagedOrMissingDiskStopsTheRunBeforeTheInstaller) {
  struct Case {
    const char* what;
    void (*damage)(const fs::path& image);
    std::string why;
  };
  const Case cases[] = {
      {"no FAT volume", [](const fs::path& image) { WriteHostFile(image, std::string(4096, 0)); },
       "Non-DOS disk"},
      // Cut where the data area begins: the directory is sound, TWO.TXT's bytes are gone.
      {"cut short",
       [](const fs::path& image) {
         std::vector<uint8_t> bytes = fat_image::Bytes(image);
         bytes.resize(fat_image::LayoutOf(bytes).data);
         fat_image::Store(image, bytes);
       },
       "Read error"},
      {"missing", [](const fs::path& image) { fs::remove(image); }, "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto images = Images();
    MakeSet(images, kReadingInstaller);
    fs::remove(seen);
    c.damage(images[1]);
    const std::string list =
        images[0].string() + ":" + images[1].string() + ":" + images[2].string();
    const ProgramRun run = Run({}, Settings(list));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, MessageFor("Disk 2 (" + images[1].string() + ") cannot be read: " + c.why));
    EXPECT_FALSE(fs::exists(seen)) << "the installer must not start";
    EXPECT_EQ(LeftInWindows(), Names{});
  }
}

TEST_F(SetupFromImageSet, AMissingNumberedImageEndsTheSet) {
  const auto images = Images();
  MakeSet(images, kReadingInstaller);
  fs::rename(images[2], root / "disk4.img");  // disk 3 is missing: disk 4 is not looked for
  const ProgramRun run = Run({}, Settings(images[0].string()));
  EXPECT_EQ(run.status, 0) << run.err;
  const Names lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Names(lines.begin() + 1, lines.begin() + 3), (Names{"one", "two"}));
  EXPECT_EQ(LeftInWindows(), Names{});
}

TEST_F(SetupFromImageSet, TheDirectoryGoesAfterAFailingInstallerAndAfterAQuitSignal) {
  const auto images = Images();
  MakeSet(images, "#!/bin/sh\npwd -P > \"$SETUP_TEST_OUT\"\nexit 9\n");
  const ProgramRun failed = Run({}, Settings(images[0].string()));
  EXPECT_EQ(failed.status, 9) << failed.err;
  EXPECT_EQ(LeftInWindows(), Names{});

  // The installer asks its parent to stop and runs on; setup wipes the directory and ends.
  MakeSet(images, "#!/bin/sh\necho $$ > \"$SETUP_TEST_OUT\"\nkill -TERM $PPID\nexec sleep 60\n");
  const ProgramRun run = Run({}, Settings(images[0].string()));
  const std::string pid = ReadHostFile(seen);
  ASSERT_FALSE(pid.empty());
  kill(std::stoi(pid), SIGKILL);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(run.err, kProgressLine);
  EXPECT_EQ(LeftInWindows(), Names{});
}

}  // namespace
