// `arv` on disk images made by mkfs.fat and mcopy: the archive found on the image, spanned sets
// over sibling images, the same files as from a directory, and `ls-image`.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/disk_containers.h"
#include "support/fat_image.h"
#include "tools/arv/sources/disk_changer.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file under a directory: relative path -> contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Empty directories leave no trace in the map, so two trees that differ just in those compare
  // equal. The map orders its keys, which makes the comparison independent of the order in which
  // the iterator finds the files.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = ReadHostFile(entry.path());
    }
  }
  return files;
}

// Fixture whose entries, once Build has turned them into volumes, are stored twice by MakeImages:
// as plain files under disk1, disk2 and so on, and on FAT images with the same numbers. A test can
// then run arv over both and compare the two results with each other or with Expected.
class ImageCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp here and keeps the test body from running, so no test sees the
    // fixture with its entries still empty.
    if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    entries = {
        Entry("SETUP.EXE", Repeated("Setup program\r\n", 300), EntryMethod::Compress),
        Entry("DATA\\BIG.DAT", Pattern(9000, 5)),
        Entry("README.TXT", "Read me.\r\n", EntryMethod::Store, 0x21),
        Entry("BBRD1.BMP", Pattern(700, 6)),
    };
  }

  // Volume k as NAME on a fresh image, and beside it in a directory for comparison.
  fs::path MakeImages(const std::vector<std::vector<uint8_t>>& volumes, const std::string& stem,
                      const std::string& extension, unsigned kilobytes = 1440,
                      std::vector<std::string> options = {}) {
    // Volume 0 belongs to disk 1: it goes to disk1/SETUPMN.ARV and, with stem DISK and extension
    // .IMA, to DISK1.IMA. The host paths do not depend on the stem, so a second call rewrites the
    // same host files while its images get names of their own.
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      const std::string number = std::to_string(i + 1);
      const fs::path host = dir / ("disk" + number) / "SETUPMN.ARV";
      WriteHostFile(host, Text(volumes[i]));
      const fs::path image = dir / (stem + number + extension);
      // EXPECT and not ASSERT, because a fatal gtest assertion can stand only in a function that
      // returns void and this one returns a path. A failed format is recorded and the loop goes
      // on.
      EXPECT_TRUE(fat_image::Make(image, kilobytes, "DISK" + number, options));
      EXPECT_TRUE(fat_image::Copy(image, host, "SETUPMN.ARV"));
    }
    // The first image is where a command starts; the others of the set have to be found from it or
    // be given with --disk.
    return dir / (stem + "1" + extension);
  }

  // What Tree must return after a full extraction. Entry names use the archive's backslash, Tree
  // yields host paths, so DATA\BIG.DAT is turned into DATA/BIG.DAT before it becomes a key.
  std::map<std::string, std::string> Expected() const {
    std::map<std::string, std::string> files;
    for (const ArchiveEntry& entry : entries) {
      std::string name = entry.name;  // directories are kept
      for (char& c : name) c = c == '\\' ? '/' : c;
      files[name] = std::string(entry.data.begin(), entry.data.end());
    }
    return files;
  }

  // One directory for the host files, the images and the output of a test. Since gtest builds a
  // new fixture object per test, the names can be repeated from one test to the next.
  TempDir dir;
  std::vector<ArchiveEntry> entries;
};

TEST_F(ImageCommand, ExtractsTheSameFilesFromAnImageAsFromADirectory) {
  struct Format {
    unsigned kilobytes;
    std::vector<std::string> options;
  };
  // The first two are floppy sizes; the third passes -F 16 to mkfs.fat, which forces a FAT16 file
  // system, so both FAT widths are read.
  const Format formats[] = {{1440, {}}, {720, {}}, {32768, {"-F", "16"}}};
  const auto volumes = Build(entries);
  // The comparison below opens disk1/SETUPMN.ARV alone, so the entries have to fit into a single
  // volume.
  ASSERT_EQ(volumes.size(), 1u);
  for (const Format& format : formats) {
    SCOPED_TRACE(format.kilobytes);
    // The dash keeps the disk number apart from the size: fmt1440-1.img is disk 1, while
    // fmt14401.img would read as disk 14401.
    const fs::path image = MakeImages(volumes, "fmt" + std::to_string(format.kilobytes) + "-",
                                      ".img", format.kilobytes, format.options);
    const fs::path fromImage = dir / ("from-image" + std::to_string(format.kilobytes));
    const fs::path fromDirectory = dir / ("from-dir" + std::to_string(format.kilobytes));
    ArvRun a = RunArv({"extract", "-q", image.string(), "-d", fromImage.string()});
    ASSERT_EQ(a.status, 0) << a.err;
    ArvRun b = RunArv(
        {"extract", "-q", (dir / "disk1" / "SETUPMN.ARV").string(), "-d", fromDirectory.string()});
    ASSERT_EQ(b.status, 0) << b.err;
    // The first comparison shows that both sources give the same files, the second that these are
    // the right ones; two extractions that went wrong in the same way would pass the first.
    EXPECT_EQ(Tree(fromImage), Tree(fromDirectory));
    EXPECT_EQ(Tree(fromImage), Expected());
    // The two extractions are compared with each other, so the test needs no expected time and
    // does not depend on the time zone it runs in.
    EXPECT_EQ(fs::last_write_time(fromImage / "README.TXT"),
              fs::last_write_time(fromDirectory / "README.TXT"));

    ArvRun listed = RunArv({"list", image.string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Equal output also means that the listing shows nothing of where the archive was read from.
    EXPECT_EQ(listed.out, RunArv({"list", (dir / "disk1" / "SETUPMN.ARV").string()}).out);
    ArvRun tested = RunArv({"test", "-q", image.string()});
    EXPECT_EQ(tested.status, 0) << tested.err;
  }
}

TEST_F(ImageCommand, SpannedSetContinuesOntoTheNextNumberedImages) {
  // At 4000 bytes a volume, the 9000 bytes of BIG.DAT cannot lie on one disk, so the extraction
  // succeeds just when arv goes from DISK1.IMA to its siblings by itself.
  const auto volumes = Build(entries, 4000);
  ASSERT_EQ(volumes.size(), 3u);
  const fs::path first = MakeImages(volumes, "DISK", ".IMA");
  ArvRun run = RunArv({"extract", "-q", first.string(), "-d", (dir / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(dir / "out"), Expected());

  ArvRun listed = RunArv({"list", first.string()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(Has(listed.out, "BIG.DAT")) << listed.out;

  // Without the third image the split entry fails, and says which image is wanted.
  fs::remove(dir / "DISK3.IMA");
  // A new output directory, so that files left by the complete run above cannot hide what this one
  // did.
  ArvRun missing = RunArv({"extract", "-q", first.string(), "-d", (dir / "short").string()});
  EXPECT_NE(missing.status, 0);
  EXPECT_TRUE(Has(missing.err, "no image for disk 3")) << missing.err;
}

TEST_F(ImageCommand, DisksGivenByHandMayBeImages) {
  const auto volumes = Build(entries, 4000);
  ASSERT_EQ(volumes.size(), 3u);
  MakeImages(volumes, "set-", ".vfd");
  // The new names hold no number and the numbered siblings of set-1.vfd are gone, so the disks can
  // be reached through --disk alone. The options are given in the order of the set.
  fs::rename(dir / "set-2.vfd", dir / "second.vfd");
  fs::rename(dir / "set-3.vfd", dir / "third.vfd");
  ArvRun run = RunArv({"extract", "-q", (dir / "set-1.vfd").string(), "--disk",
                       (dir / "second.vfd").string(), "--disk", (dir / "third.vfd").string(), "-d",
                       (dir / "out").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(dir / "out"), Expected());
}
// Each volume of a floppy size goes onto a freshly formatted disk of that kind and fills it: all
// but the last are the disk's free space to the byte, and the disks read back as the set.
TEST_F(ImageCommand, FloppySizedVolumesFillFreshlyFormattedFloppies) {
  // The free space is the raw size less the boot sector, the FATs and the root directory. For
  // 1.44M that is 1474560 - 16896 = 1457664, where 16896 bytes are 33 sectors of 512. It is a
  // whole number of clusters, so a volume even one byte longer would not fit on the disk.
  const struct {
    const char* size;
    unsigned kilobytes;
    std::uintmax_t free;  // what mkfs.fat leaves for files
  } floppies[] = {
      {"360k", 360, 362496},    {"720k", 720, 730112},    {"1.2M", 1200, 1213952},
      {"1.44M", 1440, 1457664}, {"2.88M", 2880, 2931712},
  };
  // Larger than the largest free space in the table, 2931712 bytes, and packed with --store below,
  // so the 2.88M set needs a second disk as well.
  WriteHostFile(dir / "big.bin", Pattern(3000000, 12));
  for (const auto& floppy : floppies) {
    SCOPED_TRACE(floppy.size);
    const fs::path set = dir / floppy.size;
    ArvRun made = RunArv({"create", "-q", "--store", "--volume-size", floppy.size,
                          (set / "disk1/SETUPMN.ARV").string(), "big.bin"},
                         dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    std::size_t disks = 0;
    while (fs::exists(set / ("disk" + std::to_string(disks + 1)) / "SETUPMN.ARV")) ++disks;
    // With a single disk the check of the full size would not run at all, since it leaves out the
    // last volume.
    ASSERT_GE(disks, 2u);
    for (std::size_t k = 1; k <= disks; ++k) {
      const std::string number = std::to_string(k);
      const fs::path volume = set / ("disk" + number) / "SETUPMN.ARV";
      if (k < disks) {
        // The last volume holds what remains and may be shorter, so its size is not checked.
        EXPECT_EQ(fs::file_size(volume), floppy.free);
      }
      const fs::path image = set / ("disk" + number + ".img");
      ASSERT_TRUE(fat_image::Make(image, floppy.kilobytes, ""));
      // The copy is the real proof that the size is right: mcopy fails when the file does not fit
      // into the free clusters.
      EXPECT_TRUE(fat_image::Copy(image, volume, "SETUPMN.ARV")) << "disk " << k << " is full";
    }
    ArvRun read =
        RunArv({"extract", "-q", "-d", (set / "out").string(), (set / "disk1.img").string()});
    ASSERT_EQ(read.status, 0) << read.err;
    // The file was added as big.bin and comes back in capitals. Comparing inside EXPECT_TRUE keeps
    // a mismatch from printing two strings of three million bytes.
    EXPECT_TRUE(ReadHostFile(set / "out/BIG.BIN") == ReadHostFile(dir / "big.bin"));
  }
}

TEST_F(ImageCommand, FindsTheArchiveOnTheImageOrSaysWhyNot) {
  const auto volumes = Build(entries);
  WriteHostFile(dir / "a.arv", Text(volumes[0]));
  WriteHostFile(dir / "readme.txt", "not an archive");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // host file -> name on the image
    std::vector<std::string> options;
    int status;
    std::string says;
  };
  const std::string archive = (dir / "a.arv").string();
  const std::string text = (dir / "readme.txt").string();
  // The rows follow the order of the choice: --name decides if given, then SETUPMN.ARV wins even
  // beside another *.ARV, then a sole *.ARV is taken. Several candidates or none are errors with
  // status 2. A name may lead into a directory, written with a backslash as in SUB\X.ARV.
  const Case cases[] = {
      {"the usual name", {{archive, "SETUPMN.ARV"}, {archive, "OTHER.ARV"}}, {}, 0, "BIG.DAT"},
      {"the only archive", {{archive, "OTHER.ARV"}, {text, "README.TXT"}}, {}, 0, "BIG.DAT"},
      {"named", {{archive, "ONE.ARV"}, {archive, "TWO.ARV"}}, {"--name", "TWO.ARV"}, 0, "BIG.DAT"},
      {"named in a directory", {{archive, "SUB/X.ARV"}}, {"--name", "SUB\\X.ARV"}, 0, "BIG.DAT"},
      {"several",
       {{archive, "ONE.ARV"}, {archive, "TWO.ARV"}},
       {},
       2,
       "several archives on the disk image (ONE.ARV, TWO.ARV); choose one with --name"},
      {"none", {{text, "README.TXT"}}, {}, 2, "no SETUPMN.ARV and no other *.ARV"},
      {"named but missing",
       {{archive, "SETUPMN.ARV"}},
       {"--name", "NONE.ARV"},
       2,
       "no NONE.ARV on the disk image"},
      {"not an archive", {{text, "SETUPMN.ARV"}}, {}, 2, ""},
  };
  int n = 0;
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    // A new image for each row, case1.img, case2.img and so on, so that files copied for one row
    // cannot be found by the next.
    const fs::path image = dir / ("case" + std::to_string(++n) + ".img");
    ASSERT_TRUE(fat_image::Make(image, 720, ""));
    // Made on each image though a single row copies into it; mcopy needs the directory to be there
    // before SUB/X.ARV can be written.
    ASSERT_TRUE(fat_image::MakeDirectory(image, "SUB"));
    for (const auto& [host, name] : one.files) ASSERT_TRUE(fat_image::Copy(image, host, name));
    std::vector<std::string> arguments{"list"};
    arguments.insert(arguments.end(), one.options.begin(), one.options.end());
    arguments.push_back(image.string());
    ArvRun run = RunArv(arguments);
    EXPECT_EQ(run.status, one.status) << run.err;
    // A listing goes to standard output and a refusal to standard error, so the status the row
    // expects decides which of the two is searched.
    EXPECT_TRUE(Has(one.status == 0 ? run.out : run.err, one.says)) << run.out << run.err;
  }
}

TEST_F(ImageCommand, LsImageShowsTheLabelFilesAndDirectories) {
  WriteHostFile(dir / "setup.inf", "[setup]\r\n");
  WriteHostFile(dir / "nested.txt", "nested");
  const fs::path image = dir / "disk1.img";
  ASSERT_TRUE(fat_image::Make(image, 1440, "INSTALL1"));
  ASSERT_TRUE(fat_image::Copy(image, dir / "setup.inf", "SETUP.INF"));
  ASSERT_TRUE(fat_image::MakeDirectory(image, "SUB"));
  ASSERT_TRUE(fat_image::Copy(image, dir / "nested.txt", "SUB/NESTED.TXT"));

  ArvRun run = RunArv({"ls-image", image.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Volume label INSTALL1\n")) << run.out;
  // The searched text starts behind the date and time, which change from run to run. The size is
  // that of the host file: "[setup]" with CR and LF is 9 bytes, and with the 6 of nested.txt it
  // makes the 15 in the last row.
  EXPECT_TRUE(Has(run.out, "---A-           9  SETUP.INF\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "----D              SUB\\\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "---A-           6  SUB\\NESTED.TXT\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "2 files, 15 bytes\n")) << run.out;
  // list --image is a second way to the same table, and its output has to match to the byte.
  EXPECT_EQ(RunArv({"list", "--image", image.string()}).out, run.out);

  // A directory that holds its own parent is listed once, and the loop is reported.
  ASSERT_TRUE(fat_image::MakeDirectory(image, "SUB/BACK"));
  std::vector<uint8_t> bytes = fat_image::Bytes(image);
  const fat_image::Layout layout = fat_image::LayoutOf(bytes);
  // A directory entry holds its name as eleven characters, eight and three padded with spaces and
  // without the dot, hence the blanks behind SUB.
  const std::size_t sub = fat_image::EntryAt(bytes, layout.root, "SUB        ");
  ASSERT_NE(sub, std::string::npos);
  // The word at offset 26 of a directory entry is its first cluster. Cluster numbers start at 2,
  // so cluster 2 lies right at layout.data and cluster 5 lies three clusters further on.
  const std::size_t subBytes =
      layout.data + (fat_image::Word(bytes, sub + 26) - 2) * layout.clusterBytes;
  const std::size_t back = fat_image::EntryAt(bytes, subBytes, "BACK       ", 16);
  ASSERT_NE(back, std::string::npos);
  bytes[back + 26] = bytes[back + 27] = 0;  // cluster 0: the root
  fat_image::Store(image, bytes);
  ArvRun looped = RunArv({"ls-image", image.string()});
  // Status 1 goes with a listing that was printed but met a problem on the way; the inputs below,
  // from which nothing can be listed, give 2.
  EXPECT_EQ(looped.status, 1);
  EXPECT_TRUE(Has(looped.out, "SUB\\BACK\\\n")) << looped.out;
  EXPECT_TRUE(Has(looped.err, "SUB\\BACK\\: a directory listed already")) << looped.err;

  // What is no image says so.
  WriteHostFile(dir / "notes.txt", std::string(2048, 'x'));
  ArvRun notImage = RunArv({"ls-image", (dir / "notes.txt").string()});
  EXPECT_EQ(notImage.status, 2);
  EXPECT_TRUE(Has(notImage.err, "not a FAT12 or FAT16 disk image")) << notImage.err;
  // The boot sector survives the cut, so the file is still taken for a disk image. On a 1440 KB
  // floppy the root directory starts at byte 9728, behind the boot sector and two FATs of nine
  // sectors, so 4096 bytes end inside the first FAT.
  fat_image::Store(dir / "cut.img", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096));
  ArvRun cut = RunArv({"list", (dir / "cut.img").string()});
  EXPECT_EQ(cut.status, 2);
  EXPECT_TRUE(Has(cut.err, "the disk image ends before its root directory")) << cut.err;
}

// The archive on a disk kept in a container reads as on the raw image; a damaged container is
// named with its reason.
TEST_F(ImageCommand, ReadsTheArchiveOnADiskInAContainer) {
  const auto volumes = Build(entries);
  const fs::path image = MakeImages(volumes, "raw", ".img", 720);
  const std::vector<uint8_t> raw = fat_image::Bytes(image);
  // The three numbers multiply to 9216 bytes, and the 737280 bytes of the 720 KB image are exactly
  // 80 times that, so the containers take it in without a remainder.
  const containers::Geometry g{2, 9, 512};
  containers::Td0Options advanced;
  advanced.advanced = true;
  fat_image::Store(dir / "disk1.imd", containers::ImageDisk(raw, g));
  fat_image::Store(dir / "DISK1.TD0", containers::Teledisk(raw, g, advanced));
  fs::copy_file(image, dir / "disk1.img");
  // With -j, zip stores disk1.img without its host path, so the member lies at the top of the zip
  // file.
  ASSERT_TRUE(fat_image::Run({fat_image::Tool("zip"), "-q", "-j", (dir / "disk1.zip").string(),
                              (dir / "disk1.img").string()}));
  // The raw image gives the reference for both commands, so the containers are held to its output
  // rather than to text written out here.
  const std::string expected = RunArv({"list", image.string()}).out;
  const std::string files = RunArv({"ls-image", image.string()}).out;
  for (const char* name : {"disk1.imd", "DISK1.TD0", "disk1.zip"}) {
    SCOPED_TRACE(name);
    const fs::path container = dir / name;
    ArvRun listed = RunArv({"list", container.string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, expected);
    EXPECT_EQ(RunArv({"ls-image", container.string()}).out, files);
    const fs::path out = dir / (std::string("out-") + name);
    ArvRun extracted = RunArv({"extract", "-q", container.string(), "-d", out.string()});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(Tree(out), Expected());
    EXPECT_EQ(RunArv({"test", "-q", container.string()}).status, 0);
  }

  std::vector<uint8_t> damaged = fat_image::Bytes(dir / "disk1.imd");
  // Losing ten bytes at the end leaves the start of the file as it was: it is still recognised as
  // an ImageDisk file, and the error is about its length and not about an unknown format.
  damaged.resize(damaged.size() - 10);
  fat_image::Store(dir / "cut.imd", damaged);
  // The first element spells out its type because the type of the whole braced list is deduced
  // from it; a bare {"ls-image"} has no type to deduce from.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list"}, {"ls-image"}, {"extract", "-d", (dir / "x").string()}}) {
    std::vector<std::string> arguments = command;
    arguments.push_back((dir / "cut.imd").string());
    ArvRun run = RunArv(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "cut.imd: ImageDisk image: cut short")) << run.err;
  }
}

// A root of many directories and a directory of many files: every row, in the order on the disk,
// each directory's contents after its own row.
TEST_F(ImageCommand, LsImageListsLargeDirectoriesWhole) {
  const fs::path image = dir / "wide.img";
  // The root directory of a FAT12 or FAT16 disk has a fixed size and cannot grow. The 1000
  // directories and the volume label take 1001 entries, so room for 1024 is asked for at
  // formatting.
  ASSERT_TRUE(fat_image::Make(image, 16384, "WIDE", {"-r", "1024"}));
  auto numbered = [](const char* prefix, int number, const char* suffix) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, number, suffix);
    return std::string(name);
  };
  // One mmd call makes the directories in the order of its arguments, which is the order the rows
  // are expected in, and saves starting a program a thousand times.
  std::vector<std::string> makeDirectories{fat_image::Tool("mmd"), "-i", image.string()};
  for (int i = 0; i < 1000; ++i) makeDirectories.push_back("::" + numbered("D", i, ""));
  ASSERT_TRUE(fat_image::Run(makeDirectories));
  std::vector<std::string> copy{fat_image::Tool("mcopy"), "-i", image.string()};
  std::vector<std::string> fileRows;
  uint64_t bytes = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string name = numbered("F", i, ".TXT");
    // File i has i % 97 bytes, so neighbours differ in size and a row paired with the wrong file
    // shows up: F0100.TXT has 3 bytes, while F0000.TXT and F0097.TXT are empty.
    WriteHostFile(dir / "many" / name, std::string(i % 97, 'x'));
    copy.push_back((dir / "many" / name).string());
    char row[64];
    std::snprintf(row, sizeof row, "---A-  %10d  D0007\\%s", i % 97, name.c_str());
    fileRows.push_back(row);
    bytes += i % 97;
  }
  copy.push_back("::D0007/");
  ASSERT_TRUE(fat_image::Run(copy));

  std::vector<std::string> expected{"Volume label WIDE"};
  for (int i = 0; i < 1000; ++i) {
    expected.push_back("----D              " + numbered("D", i, "\\"));
    // The rows of the files stand right behind the row of D0007 and before D0008, the one
    // directory that has contents.
    if (i == 7) expected.insert(expected.end(), fileRows.begin(), fileRows.end());
  }
  expected.push_back("1500 files, " + std::to_string(bytes) + " bytes");

  ArvRun run = RunArv({"ls-image", image.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // Past the date and time, which come from the host files and the clock.
    const bool dated = line.size() > 21 && line[4] == '-' && line[13] == ':';
    rows.push_back(dated ? line.substr(21) : line);
  }
  // Fatal, because the loop below indexes both vectors with one counter. The printed output is
  // held to its first 2000 characters, as there are more than 2500 rows.
  ASSERT_EQ(rows.size(), expected.size()) << run.out.substr(0, 2000);
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], expected[i]) << "row " << i;
}

// Images and volume files share one rule: the number in an all-digit extension, else before it.
TEST(DiskImages, TheNextDiskFileCarriesTheNextNumber) {
  // The width of the number is kept until it overflows: 09 becomes 10 and 099 becomes 100, but 9
  // becomes 10 and 999 becomes 1000. In disk1.a01 the extension is not all digits, so the number
  // before it counts and a01 stays. In disk1.img.bak the part before the last extension ends in a
  // letter, which leaves no number to raise.
  struct Case {
    const char* image;
    const char* next;  // nullptr: none
  } cases[] = {
      {"/m/disk1.img", "/m/disk2.img"},
      {"/m/DISK09.IMA", "/m/DISK10.IMA"},
      {"/m/set-9.vfd", "/m/set-10.vfd"},
      {"/m/disk1", "/m/disk2"},
      {"/m/floppy.img", nullptr},
      {"/m/disk1.img.bak", nullptr},
      {"/m/SETUPMN.001", "/m/SETUPMN.002"},
      {"/m/setupmn.099", "/m/setupmn.100"},
      {"/m/x.999", "/m/x.1000"},
      {"/m/disk1.arv", "/m/disk2.arv"},
      {"/m/SETUPMN.ARV", nullptr},
      {"/m/disk1.a01", "/m/disk2.a01"},
  };
  for (const Case& c : cases) {
    auto next = arv::NextDiskFile(c.image);
    if (c.next == nullptr) {
      EXPECT_FALSE(next.has_value()) << c.image;
    } else {
      ASSERT_TRUE(next.has_value()) << c.image;
      EXPECT_EQ(next->string(), c.next);
    }
  }
}

}  // namespace
