// `arv scan` over a shelf made at test time: sets in numbered folders, numbered and "(Disk N of
// M)" images, incomplete sets, singles in every container, damaged and unrelated files. The JSON
// lines are compared whole; -j 1 and -j 2 agree; --shard parts add up to the whole; grouping by
// names alone is checked on its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/disk_containers.h"
#include "support/fat_image.h"
#include "support/program_images.h"
#include "tools/arv/shelf/disk_grouping.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

// A newline ends a line and does not begin another, so "a\nb\n" gives two lines and empty text
// gives none. The sharding test needs the latter, as a shard may print nothing. A last line
// without a newline is kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the shelf is made, and GoogleTest then leaves out the
    // test body as well.
    if (!fat_image::HaveTools() || fat_image::Tool("zip").empty() ||
        fat_image::Tool("gzip").empty()) {
      GTEST_SKIP() << "mkfs.fat, mtools, zip and gzip are needed";
    }
    entries = {
        Entry("SETUP.EXE", Repeated("Setup program\r\n", 300), EntryMethod::Compress),
        Entry("DATA\\BIG.DAT", Pattern(9000, 5)),
        Entry("README.TXT", "Read me.\r\n", EntryMethod::Store, 0x21),
    };
    single = Build(entries);
    spanned = Build(entries, 4000);
    // MakeShelf indexes the volumes for disks 1 to 3, so another count has to stop the test here.
    ASSERT_EQ(spanned.size(), 3u);
    MakeShelf();
  }

  // The shelf is a folder inside the temporary directory, which leaves room beside it for scratch
  // files and output that a scan of the shelf must not meet.
  fs::path Shelf() const { return dir / "shelf"; }

  void File(const std::string& path, const std::string& bytes) {
    WriteHostFile(Shelf() / path, bytes);
  }

  // An image at `path` (1.44M unless told) with `volume` on it as SETUPMN.ARV (none when empty).
  void Image(const std::string& path, const std::vector<uint8_t>& volume, unsigned kilobytes = 1440,
             const std::vector<std::string>& options = {}) {
    const fs::path image = Shelf() / path;
    // The image is made by an outside tool, so its folder has to exist beforehand.
    fs::create_directories(image.parent_path());
    ASSERT_TRUE(fat_image::Make(image, kilobytes, "SHELF", options));
    if (volume.empty()) return;
    // One scratch file serves every image and is written anew each time. It lies outside the
    // shelf, or the scan would list it.
    WriteHostFile(dir / "volume.tmp", Text(volume));
    ASSERT_TRUE(fat_image::Copy(image, dir / "volume.tmp", "SETUPMN.ARV"));
  }

  void MakeShelf() {
    for (int disk = 1; disk <= 3; ++disk) {
      const std::string n = std::to_string(disk);
      File("sets/folders/disk" + n + "/SETUPMN.ARV", Text(spanned[disk - 1]));
      Image("sets/images/disk" + n + ".img", spanned[disk - 1]);
      Image("sets/named/Game (Disk " + n + " of 3).img", spanned[disk - 1]);
      // Disk 2 is missing here, leaving a hole between 1 and 3. The next set lacks disk 1 and so
      // begins in the middle of the archive.
      if (disk != 2) File("sets/gap/disk" + n + "/SETUPMN.ARV", Text(spanned[disk - 1]));
      if (disk != 1) File("sets/later/disk" + n + "/SETUPMN.ARV", Text(spanned[disk - 1]));
      // Numbered folders whose volumes are each a whole archive: no set.
      File("sets/apart/disk" + n + "/SETUPMN.ARV", Text(single[0]));
    }
    File("singles/ONE.ARV", Text(single[0]));
    // This image has to come first: the zip, gzip, ImageDisk and Teledisk files below are all made
    // from it.
    Image("singles/one.img", single[0]);
    ASSERT_TRUE(
        fat_image::Run({fat_image::Tool("zip"), "-j", "-q", (Shelf() / "singles/one.imz").string(),
                        (Shelf() / "singles/one.img").string()}));
    // gzip replaces its input with the packed file. It therefore works on a copy outside the
    // shelf, and only the result is moved in, so that one.img stays.
    fs::copy_file(Shelf() / "singles/one.img", dir / "packed.img");
    ASSERT_TRUE(fat_image::Run({fat_image::Tool("gzip"), (dir / "packed.img").string()}));
    fs::rename(dir / "packed.img.gz", Shelf() / "singles/packed.img.gz");
    File("singles/one.imd",
         Text(containers::ImageDisk(fat_image::Bytes(Shelf() / "singles/one.img"),
                                    containers::Geometry{2, 18, 512})));
    File("singles/one.td0", Text(containers::Teledisk(fat_image::Bytes(Shelf() / "singles/one.img"),
                                                      containers::Geometry{2, 18, 512})));
    // The larger format has 21 sectors on a track: 80 tracks x 2 sides x 21 x 512 bytes are 1680
    // KiB, where the 18 sectors of the ordinary format give 1440.
    Image("singles/dmf.img", single[0], 1680, {"-g", "2/21", "-s", "4", "-r", "16"});
    Image("singles/big.img", single[0], 16384, {"-F", "16"});
    // The archive follows a DOS program, so it does not begin at the start of the file and has to
    // be found inside it.
    File("singles/SETUP.EXE",
         program_images::AsText(program_images::DosProgram()) + Text(single[0]));

    // Works on a copy, as the sound volume is still needed below. README.TXT is stored, not
    // compressed, so its text can be found in the volume, and one changed byte breaks its
    // checksum.
    std::vector<uint8_t> bad = single[0];
    bad[Text(bad).find("Read me.")] ^= 0xFF;
    File("damaged/CRC.ARV", Text(bad));
    File("damaged/CUT.ARV", Text(single[0]).substr(0, single[0].size() - 100));
    // The length is given because the header contains zero bytes, and a string made from the
    // literal alone would end at the first one.
    File("damaged/VERSION.ARV", std::string("ARCV\x01\x02\x0E\x00\x01\x00\x00\x00\x01\x00", 14));
    File("damaged/broken.img.gz", "\x1F\x8B\x08\x00garbage that is no gzip stream");
    Image("damaged/cut.img", single[0]);
    // The file system inside still states 1440 KiB, while the file now ends after 600.
    fs::resize_file(Shelf() / "damaged/cut.img", 600 * 1024);

    File("other/notes.txt", "just some text\n");
    File("other/photo1.jpg", "\xFF\xD8\xFF\xE0 not really");
    File("other/photo2.jpg", "\xFF\xD8\xFF\xE0 not really either");
    File("other/empty", "");
    File("other/disk1.txt", "numbered, but no disk of a set\n");
    File("other/disk2.txt", "nor this one\n");
    File("other/PLAIN.EXE", program_images::AsText(program_images::DosProgram()));
    Image("other/blank.img", {});
    // Both links lead out of the shelf. The second may be made before its target exists; the
    // target is written next, with a good archive in it, so a scan that followed the link would
    // have something to find.
    fs::create_symlink("/etc/passwd", Shelf() / "other/outside");
    fs::create_directory_symlink(dir / "elsewhere", Shelf() / "other/elsewhere");
    File("../elsewhere/SETUPMN.ARV", Text(single[0]));
  }

  TempDir dir;
  std::vector<ArchiveEntry> entries;
  std::vector<std::vector<uint8_t>> single, spanned;
};

TEST_F(Scan, TellsEveryItemOfAMixedShelf) {
  ArvRun run = RunArv({"scan", "--json", "-j", "2", Shelf().string()});
  // Status 1 comes from the damaged and incomplete items. They are told in the JSON lines, so
  // standard error stays empty.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> expected = {
#include "scan_golden.inc"
  };
  const std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(lines.size(), expected.size()) << run.out;
  // The size check above does not stop the test, so the loop keeps to the shorter list and still
  // shows which lines differ.
  for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) {
    EXPECT_EQ(lines[i], expected[i]);
  }
}

TEST_F(Scan, OneWorkerAndTwoGiveTheSameLines) {
  for (const char* format : {"--json", "--hashes=md5"}) {
    ArvRun one = RunArv({"scan", format, "-j", "1", Shelf().string()});
    ArvRun two = RunArv({"scan", format, "-j", "2", Shelf().string()});
    EXPECT_EQ(one.status, two.status);
    EXPECT_EQ(one.out, two.out);
    // The fixed count keeps two empty or equally shortened outputs from passing as agreement.
    EXPECT_EQ(Lines(one.out).size(), 30u) << one.out;
  }
}

TEST_F(Scan, ShardsAddUpToTheWhole) {
  const ArvRun whole = RunArv({"scan", "--json", Shelf().string()});
  for (unsigned parts : {2u, 3u, 7u}) {
    std::vector<std::string> joined;
    for (unsigned part = 1; part <= parts; ++part) {
      ArvRun run = RunArv({"scan", "--json", "--shard",
                           std::to_string(part) + "/" + std::to_string(parts), Shelf().string()});
      for (const std::string& line : Lines(run.out)) joined.push_back(line);
    }
    // Shards come out one after another, not in the order of the whole run, so both sides are
    // sorted. Duplicates survive sorting: an item taken by two shards fails the comparison just as
    // a lost one does.
    std::sort(joined.begin(), joined.end());
    std::vector<std::string> all = Lines(whole.out);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(joined, all) << parts;
  }
  // Parts count from 1, so 0/2 and 3/2 fall outside the range. The others have no parts, no
  // number, or one number too many.
  for (const char* shard : {"0/2", "3/2", "1/0", "x/2", "1/2/3"}) {
    EXPECT_EQ(RunArv({"scan", "--shard", shard, Shelf().string()}).status, 2) << shard;
  }
}

TEST_F(Scan, ExtractToGivesEachSetItsOwnFolder) {
  const fs::path out = dir / "out";
  ArvRun run = RunArv({"scan", "--extract-to", out.string(), (Shelf() / "sets").string()});
  EXPECT_EQ(run.status, 1) << run.err;  // the incomplete sets
  // The folder of a set is named after its first disk, by the path relative to the folder scanned.
  // BIG.DAT has 9000 bytes in volumes of 4000, so it comes out right only when the disks are
  // joined in order.
  for (const char* item :
       {"folders/disk1/SETUPMN.ARV", "images/disk1.img", "named/Game (Disk 1 of 3).img"}) {
    EXPECT_EQ(ReadHostFile(out / item / "DATA/BIG.DAT"), Pattern(9000, 5)) << item;
    EXPECT_EQ(ReadHostFile(out / item / "README.TXT"), "Read me.\r\n") << item;
  }
  // What the disks present hold of a set with a gap is taken too.
  EXPECT_EQ(ReadHostFile(out / "gap/disk1/SETUPMN.ARV/README.TXT"), "Read me.\r\n");
}

TEST_F(Scan, AFolderThatIsNoneIsRefused) {
  ArvRun run = RunArv({"scan", (Shelf() / "singles/ONE.ARV").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("not a directory"), std::string::npos) << run.err;
}

TEST(DiskGrouping, SetsAreFoundByTheirNames) {
  struct Case {
    // The paths go in unsorted and need not exist, since grouping looks at names alone. The
    // expected items fix both the order of the items and the order of disks within each: disk10
    // comes after disk2, by number and not by text.
    std::vector<std::string> files;
    std::vector<std::vector<std::string>> items;
  } cases[] = {
      {{"a/disk2/SETUPMN.ARV", "a/disk1/SETUPMN.ARV", "a/disk10/SETUPMN.ARV"},
       {{"a/disk1/SETUPMN.ARV", "a/disk2/SETUPMN.ARV", "a/disk10/SETUPMN.ARV"}}},
      {{"DISK2.IMA", "disk1.ima", "disk1.img"}, {{"disk1.ima", "DISK2.IMA"}, {"disk1.img"}}},
      {{"SETUPMN.002", "SETUPMN.001", "OTHER.001"},
       {{"OTHER.001"}, {"SETUPMN.001", "SETUPMN.002"}}},
      {{"x/Title (Disk 2 of 3).img", "x/Title (disk 1 of 3).img", "x/Title (Disk 3 of 4).img"},
       {{"x/Title (Disk 3 of 4).img"}, {"x/Title (disk 1 of 3).img", "x/Title (Disk 2 of 3).img"}}},
      {{"notes.txt", "a/b.txt"}, {{"a/b.txt"}, {"notes.txt"}}},
      // A folder or stem that is a number and nothing else names no disk of a set.
      {{"1995/README", "1996/README", "1.img", "2.img"},
       {{"1.img"}, {"1995/README"}, {"1996/README"}, {"2.img"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> items;
    for (const arv::ShelfItem& item : arv::GroupDisks(c.files)) items.push_back(item.files);
    // The first path names the failing case in the message.
    EXPECT_EQ(items, c.items) << c.files.front();
  }
}

TEST(DiskGrouping, EveryPathFallsToExactlyOneShard) {
  for (const std::string path : {"a", "disk1/SETUPMN.ARV", "x/Title (Disk 1 of 3).img", ""}) {
    for (unsigned parts : {1u, 2u, 5u}) {
      unsigned taken = 0;
      // Each true adds 1, so the sum is the number of shards that claim the path. A sum of 0 would
      // mean an item that no run scans, and 2 one that is scanned twice.
      for (unsigned part = 1; part <= parts; ++part) taken += arv::InShard(path, part, parts);
      EXPECT_EQ(taken, 1u) << path << " " << parts;
    }
  }
}

}  // namespace
