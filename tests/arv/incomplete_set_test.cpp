// Sets read without all their disks: --skip-missing-disks past a disk that is not there,
// --from-here on a later disk; and `ls-image --damage` on an image cut short. The expected
// entries come from the volumes' own bytes, read here block by block.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/fat_image.h"
#include "tools/arv/sources/disk_changer.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

// Reads four bytes with the low word first: the bytes 10 27 00 00 in hexadecimal give 0x2710,
// which is 10000.
uint32_t Dword(const std::vector<uint8_t>& b, std::size_t at) {
  return fat_image::Word(b, at) | fat_image::Word(b, at + 2) << 16;
}

// One piece of an entry as it lies in a volume. The offset is that of the header, counted from the
// start of the volume, so the data begins at offset + headerSize and the next block at offset +
// headerSize + dataSize.
struct Block {
  std::string name;
  uint32_t flags;
  std::size_t offset, headerSize, dataSize;
};

// The blocks of one volume, in order.
std::vector<Block> Blocks(const std::vector<uint8_t>& volume) {
  std::vector<Block> blocks;
  // The first block starts at byte 14, and a header is read just when 45 bytes are left for it, so
  // a shorter tail ends the walk. The volume must be well formed: the name length and both sizes
  // are taken from it as they stand, and they decide where the next block is looked for.
  for (std::size_t at = 14; at + 45 <= volume.size();) {
    Block block{std::string(reinterpret_cast<const char*>(&volume[at + 17]), volume[at + 16]),
                Dword(volume, at + 8), at, fat_image::Word(volume, at + 6), Dword(volume, at + 12)};
    blocks.push_back(block);
    at += block.headerSize + block.dataSize;
  }
  return blocks;
}

// Each entry's first and last disk, in the order of the set.
struct Span {
  std::string name;
  std::size_t first, last;
};

std::vector<Span> Spans(const std::vector<std::vector<uint8_t>>& volumes) {
  // The flag open outlives the inner loop on purpose. When the last block of disk 1 is not a final
  // piece, the first block of disk 2 finds open still set, adds no new span and moves the end of
  // the old one, giving {name, 1, 2}. An entry over three disks ends up as {name, 1, 3} in the
  // same way.
  std::vector<Span> spans;
  bool open = false;
  for (std::size_t disk = 1; disk <= volumes.size(); ++disk) {
    for (const Block& block : Blocks(volumes[disk - 1])) {
      if (!open) spans.push_back({block.name, disk, disk});
      spans.back().last = disk;
      open = (block.flags & 0x09) == 0;  // neither the only nor the last piece
    }
  }
  return spans;
}

// The newline at the end of the text yields no empty last line, so the result can be compared with
// a plain list of the expected messages.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file under a directory: relative path (with \) -> contents.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  // An extraction that wrote nothing may not have made its directory, and the iterator would throw
  // on it; an empty map lets the comparison go on.
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), root).string();
    for (char& c : name) c = c == '/' ? '\\' : c;
    files[name] = ReadHostFile(entry.path());
  }
  return files;
}

// The names in a listing table, between its heading and its rule.
std::vector<std::string> ListedNames(const std::string& table) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(table)) {
    // rfind with position 0 tests whether the line starts with the text. The heading is passed
    // over, and the rule under the rows ends the table, so the totals behind it are not taken for
    // a name.
    if (line.rfind("Method", 0) == 0) continue;
    if (line.rfind("-----", 0) == 0) break;
    // The name is the last column, and what follows the last pair of spaces is taken as the name;
    // it works for names that have no two spaces in a row.
    names.push_back(line.substr(line.rfind("  ") + 2));
  }
  return names;
}

// Fixture with a set of three disks and, worked out from the bytes of its volumes, the span of
// disks that each entry covers. Whole and Cut turn these spans into what arv should extract or
// complain about for a given choice of disks, so the tests hold no fixed lists of names.
class IncompleteSet : public ::testing::Test {
 protected:
  void SetUp() override {
    entries = {
        Entry("FIRST.TXT", Pattern(1400, 1)),
        Entry("SETUP.EXE", Repeated("Setup program line\r\n", 60), EntryMethod::Compress),
        Entry("DATA\\ONE2TWO.DAT", Pattern(2600, 2)),  // runs from disk 1 onto disk 2
        Entry("ON2.TXT", Pattern(700, 3)),             // wholly on disk 2
        Entry("DATA\\TWO2THR.DAT", Pattern(3000, 4)),  // from disk 2 onto disk 3
        Entry("LAST.TXT", Pattern(900, 5)),
        Entry("SUB\\PACKED.TXT", Repeated("packed text\r\n", 40), EntryMethod::Compress),
    };
    volumes = Build(entries, 4000);
    ASSERT_EQ(volumes.size(), 3u);
    spans = Spans(volumes);
    // The set has every shape the cases need.
    std::set<std::pair<std::size_t, std::size_t>> shapes;
    for (const Span& span : spans) shapes.insert({span.first, span.last});
    for (auto shape : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}})
      ASSERT_TRUE(shapes.count(shape)) << shape.first << "-" << shape.second;
    // Each volume gets a directory of its own, disk1 to disk3, and first is the path of the
    // archive on disk 1, from which the commands start.
    first = WriteDisks(dir.path(), "SETUPMN.ARV", volumes);
  }

  // Entries that lie wholly on the disks present: name -> data.
  std::map<std::string, std::string> Whole(const std::set<std::size_t>& present,
                                           std::size_t from = 1) const {
    std::map<std::string, std::string> files;
    for (const Span& span : spans) {
      // An entry that begins before the disk named by from is out at once, even when its disks are
      // all present: with from 3, an entry on disks 2 and 3 is not counted. Otherwise each disk of
      // its span must be present, as count gives 0 for a missing one and clears the flag.
      bool whole = span.first >= from;
      for (std::size_t disk = span.first; disk <= span.last; ++disk) whole &= present.count(disk);
      if (!whole) continue;
      for (const ArchiveEntry& entry : entries) {
        if (entry.name == span.name) files[span.name] = Text(entry.data);
      }
    }
    return files;
  }

  // Names of the entries that lie partly on the disks present and partly on a missing one.
  std::vector<std::string> Cut(const std::set<std::size_t>& present) const {
    std::vector<std::string> names;
    for (const Span& span : spans) {
      // With disks 1 and 3 present, an entry on disks 1 and 2 has one piece here of two and is
      // cut. One that lies wholly on disk 2 has none and is lost, not cut, so it is not named. The
      // names come in the order of the set, which is the order the messages are compared in.
      std::size_t here = 0;
      for (std::size_t disk = span.first; disk <= span.last; ++disk) here += present.count(disk);
      if (here > 0 && here < span.last - span.first + 1) names.push_back(span.name);
    }
    return names;
  }

  TempDir dir;
  std::vector<ArchiveEntry> entries;
  std::vector<std::vector<uint8_t>> volumes;
  std::vector<Span> spans;
  fs::path first;
};

TEST_F(IncompleteSet, SkipsAMissingMiddleDiskAndNamesTheEntriesItCuts) {
  // The new name has no number, so the disk is neither the next sibling nor a later one.
  fs::rename(dir / "disk2", dir / "lost");
  const std::set<std::size_t> present{1, 3};
  const auto whole = Whole(present);
  const auto cut = Cut(present);
  ASSERT_EQ(cut.size(), 2u);
  const std::string archive = first.string();
  // One line for the disk itself, then one for each entry it cuts. What lay wholly on the missing
  // disk is not named, since nothing on the other disks tells of it.
  std::vector<std::string> expectedErr{"arv: " + archive +
                                       ": disk 2 is missing: the entries that lie wholly on it "
                                       "are lost"};
  for (const std::string& name : cut) {
    expectedErr.push_back("arv: " + archive + ": " + name +
                          ": missing a piece (disk 2 is not there)");
  }

  // Found as the numbered sibling after the gap, or given by hand.
  const std::vector<std::vector<std::string>> ways{{}, {"--disk", (dir / "disk3").string()}};
  int n = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.empty() ? "sibling" : "given");
    const fs::path out = dir / ("out" + std::to_string(++n));
    std::vector<std::string> extract{"extract", "--skip-missing-disks", archive, "-d",
                                     out.string()};
    extract.insert(extract.end(), way.begin(), way.end());
    ArvRun run = RunArv(extract);
    // Status 1 tells that the run went through to the end with something missing; the strict run
    // below, which has to stop, gives 2.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(Tree(out), whole);
    EXPECT_EQ(Lines(run.err), expectedErr);
    EXPECT_EQ(run.out, std::to_string(whole.size()) + " entries extracted, 2 missing a piece\n");
  }

  ArvRun tested = RunArv({"test", "--skip-missing-disks", archive});
  EXPECT_EQ(tested.status, 1);
  EXPECT_EQ(Lines(tested.err), expectedErr);
  EXPECT_EQ(tested.out,
            std::to_string(whole.size()) + " entries tested, all OK; 2 missing a piece\n");

  ArvRun listed = RunArv({"list", "--skip-missing-disks", archive});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(Lines(listed.err), expectedErr);
  std::vector<std::string> names;
  // The map hands out its keys sorted, while the listing follows the set, so the shown names are
  // sorted before the two are compared.
  for (const auto& [name, data] : whole) names.push_back(name);
  std::vector<std::string> shown = ListedNames(listed.out);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, names);

  // A pattern narrows what is named too.
  ArvRun narrowed = RunArv({"test", "--skip-missing-disks", archive, "ONE2TWO.DAT", "LAST.TXT"});
  EXPECT_EQ(narrowed.status, 1);
  EXPECT_EQ(Lines(narrowed.err), (std::vector<std::string>{expectedErr[0], expectedErr[1]}));
  EXPECT_EQ(narrowed.out, "1 entry tested, all OK; 1 missing a piece\n");

  // Without the option nothing changes: the walk stops where disk 2 is wanted.
  ArvRun strict = RunArv({"extract", archive, "-d", (dir / "strict").string()});
  EXPECT_EQ(strict.status, 2);
  EXPECT_NE(strict.err.find("no directory for disk 2"), std::string::npos) << strict.err;
  // The entries that end on disk 1 were written before the walk came to the missing disk, and they
  // are kept.
  EXPECT_EQ(Tree(dir / "strict"), Whole({1}));
}

TEST_F(IncompleteSet, MissingLastDisksEndTheSetWithExitStatusOne) {
  // Both later disks go, so there is no disk to go on with after the gap. One message then covers
  // the rest of the set, and the sole entry with a piece at hand is the one that runs from disk 1
  // onto disk 2.
  fs::rename(dir / "disk2", dir / "lost2");
  fs::rename(dir / "disk3", dir / "lost3");
  const std::string archive = first.string();
  ArvRun run = RunArv({"extract", "--skip-missing-disks", archive, "-d", (dir / "out").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Tree(dir / "out"), Whole({1}));
  EXPECT_EQ(
      Lines(run.err),
      (std::vector<std::string>{
          "arv: " + archive +
              ": disk 2 is missing and no later disk was found: what lies on it and after "
              "it is lost",
          "arv: " + archive + ": " + Cut({1})[0] + ": missing a piece (disk 2 is not there)"}));
}

TEST_F(IncompleteSet, ImagesBesideAMissingOneAreFound) {
  if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  // No image is made for disk 2, though the directory disk2 with its volume still stands beside
  // the images. A set begun on an image goes on over images, so the disk has to be reported as
  // missing all the same.
  for (std::size_t disk : {1, 3}) {
    const fs::path image = dir / ("disk" + std::to_string(disk) + ".img");
    ASSERT_TRUE(fat_image::Make(image, 1440, ""));
    ASSERT_TRUE(fat_image::Copy(image, dir / ("disk" + std::to_string(disk)) / "SETUPMN.ARV",
                                "SETUPMN.ARV"));
  }
  ArvRun run = RunArv({"extract", "-q", "--skip-missing-disks", (dir / "disk1.img").string(), "-d",
                       (dir / "out").string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Tree(dir / "out"), Whole({1, 3}));
  EXPECT_NE(run.err.find("disk 2 is missing"), std::string::npos) << run.err;
}

TEST_F(IncompleteSet, FromHereBeginsWithTheFirstEntryThatBeginsOnTheDisk) {
  const std::string third = (dir / "disk3" / "SETUPMN.ARV").string();
  std::string continued;
  // The entry that began on disk 2 has its last piece on disk 3, and it is the one that a start on
  // disk 3 must leave out.
  for (const Span& span : spans) {
    if (span.first == 2 && span.last == 3) continued = span.name;
  }
  const std::string leftOut = "arv: " + third + ": " + continued +
                              ": begins on an earlier disk: left out (its pieces here were "
                              "passed over)";
  const auto fromThree = Whole({1, 2, 3}, 3);
  ASSERT_FALSE(fromThree.empty());

  ArvRun listed = RunArv({"list", "--from-here", third});
  // Leaving out an entry that begins earlier is what was asked for, so it is told on standard
  // error but the status stays 0, unlike the 1 for a missing disk.
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(Lines(listed.err), std::vector<std::string>{leftOut});
  std::vector<std::string> names;
  for (const auto& [name, data] : fromThree) names.push_back(name);
  std::vector<std::string> shown = ListedNames(listed.out);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, names);

  ArvRun tested = RunArv({"test", "--from-here", third});
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_EQ(tested.out, std::to_string(fromThree.size()) + " entries tested, all OK\n");

  ArvRun extracted = RunArv({"extract", "-q", "--from-here", third, "-d", (dir / "out").string()});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(Tree(dir / "out"), fromThree);

  // From disk 2 the walk goes on to disk 3 as usual.
  ArvRun second = RunArv({"extract", "-q", "--from-here", (dir / "disk2" / "SETUPMN.ARV").string(),
                          "-d", (dir / "out2").string()});
  EXPECT_EQ(second.status, 0) << second.err;
  // The entry on disks 2 and 3 is in this time, because it begins on the disk the walk starts
  // from; the one from disk 1 onto disk 2 is left out.
  EXPECT_EQ(Tree(dir / "out2"), Whole({1, 2, 3}, 2));

  // Without the option a later disk is refused, as before.
  const std::vector<std::vector<std::string>> commands{
      {"list", third}, {"test", third}, {"extract", third, "-d", (dir / "no").string()}};
  for (const auto& command : commands) {
    ArvRun refused = RunArv(command);
    EXPECT_EQ(refused.status, 2) << command[0];
    EXPECT_EQ(refused.err, "arv: " + third + ": disk 3 of a spanned archive: start from disk 1\n");
  }
  // The refusal comes before the output directory is made.
  EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(IncompleteSet, SalvageKeepsWhatTheDisksPresentHold) {
  fs::rename(dir / "disk2", dir / "lost");
  const std::string archive = first.string();
  const fs::path out = dir / "out";
  ArvRun run =
      RunArv({"extract", "-q", "--salvage", "--skip-missing-disks", archive, "-d", out.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("disk 2 is missing"), std::string::npos) << run.err;

  // The entry that runs onto the missing disk keeps the bytes its piece on disk 1 holds.
  std::string runsOn;
  // Picks the entry whose beginning is on hand. The one from disk 2 onto disk 3 is left out of the
  // expected tree, since its beginning is gone and no file is to be written for it.
  for (const Span& span : spans) {
    if (span.first == 1 && span.last == 2) runsOn = span.name;
  }
  std::string original;
  for (const ArchiveEntry& entry : entries) {
    if (entry.name == runsOn) original = Text(entry.data);
  }
  // The piece that runs on is the last block of its volume, so its data size is the number of
  // bytes that can be saved.
  const std::size_t onDisk1 = Blocks(volumes[0]).back().dataSize;
  ASSERT_LT(onDisk1, original.size());
  auto expected = Whole({1, 3});
  // The file keeps its full length: the bytes at hand come first and zeros stand for the missing
  // rest, under a name ending in .damaged so that it is not taken for the whole file.
  expected[runsOn + ".damaged"] =
      original.substr(0, onDisk1) + std::string(original.size() - onDisk1, '\0');
  auto tree = Tree(out);
  // The report lies in the same directory as the files, so it is taken out of the map before the
  // tree is compared with the entries.
  const std::string report = tree["arv-salvage.json"];
  tree.erase("arv-salvage.json");
  EXPECT_EQ(tree, expected);
  EXPECT_NE(report.find("\"status\": \"damaged\""), std::string::npos) << report;

  // Testing the same way names every entry of the disks present.
  ArvRun tested = RunArv({"test", "--json", "--skip-missing-disks", archive});
  EXPECT_EQ(tested.status, 1) << tested.err;
  std::size_t wholeRows = 0;
  // Counts the rows by searching for the status text. The step of at past the start of a match
  // keeps the next search from finding the same one again.
  for (std::size_t at = 0; (at = tested.out.find("\"status\": \"whole\"", at)) != std::string::npos;
       ++at) {
    ++wholeRows;
  }
  EXPECT_EQ(wholeRows, Whole({1, 3}).size()) << tested.out;
}

// An image cut inside its archive: the sectors from the cut on, the archive file and the file
// behind it, the entry whose data the cut falls into, and the block header that cannot be read.
TEST(ImageDamage, ACutImageNamesItsFilesAndEntries) {
  if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TempDir dir;
  const auto volumes = Build({Entry("A.TXT", Pattern(3000, 1)), Entry("B.DAT", Pattern(9000, 2)),
                              Entry("C.DAT", Pattern(9000, 3)), Entry("D.TXT", Pattern(500, 4))});
  ASSERT_EQ(volumes.size(), 1u);
  WriteHostFile(dir / "SETUPMN.ARV", Text(volumes[0]));
  WriteHostFile(dir / "after.txt", Pattern(3000, 5));
  const fs::path image = dir / "disk1.img";
  ASSERT_TRUE(fat_image::Make(image, 1440, "CUT"));
  ASSERT_TRUE(fat_image::Copy(image, dir / "SETUPMN.ARV", "SETUPMN.ARV"));
  ASSERT_TRUE(fat_image::Copy(image, dir / "after.txt", "AFTER.TXT"));
  std::vector<uint8_t> bytes = fat_image::Bytes(image);
  const fat_image::Layout layout = fat_image::LayoutOf(bytes);
  // With both at 512 bytes a cluster is one sector, and the sums below pass from one to the other
  // by a plain shift. A larger cluster would make the expected sector numbers wrong.
  ASSERT_EQ(layout.sectorBytes, 512u);
  ASSERT_EQ(layout.clusterBytes, 512u);
  ArvRun whole = RunArv({"ls-image", "--damage", image.string()});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, "No unreadable sectors\n0 files damaged\n");

  // Where each file's clusters lie, from the FAT.
  auto clustersOf = [&](const std::string& fields) {
    const std::size_t entry = fat_image::EntryAt(bytes, layout.root, fields);
    std::vector<uint32_t> chain;
    for (uint32_t c = fat_image::Word(bytes, entry + 26); c >= 2 && c < 0xFF8;
         c = fat_image::GetFat(bytes, c)) {
      chain.push_back(c);
    }
    return chain;
  };
  const std::vector<uint32_t> archive = clustersOf("SETUPMN ARV");
  const std::vector<uint32_t> after = clustersOf("AFTER   TXT");
  auto sectorOf = [&](uint32_t cluster) { return (layout.data / 512) + cluster - 2; };
  // Cut 14000 bytes into the archive, on a sector's start.
  const std::size_t cutCluster = archive[14000 / 512];
  const std::size_t cutSector = sectorOf(static_cast<uint32_t>(cutCluster));
  // Taken from the complete copy. The message must name sectors up to the end of the disk, which
  // the length of the cut file cannot tell.
  const std::size_t totalSectors = bytes.size() / 512;
  fat_image::Store(image, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cutSector * 512));
  // The expected text gives one range of clusters and one of sectors, and that is right just when
  // the archive is not fragmented. With after.txt directly behind it, the cut also takes that file
  // completely.
  for (std::size_t i = 14000 / 512; i < archive.size(); ++i) {
    ASSERT_EQ(archive[i], cutCluster + i - 14000 / 512) << "the archive lies in one run";
  }
  ASSERT_EQ(after.front(), archive.back() + 1);

  const std::size_t badFrom = (14000 / 512) * 512;
  const auto blocks = Blocks(volumes[0]);
  std::string cutEntry;
  std::vector<std::string> expected{
      "Unreadable sectors " + std::to_string(cutSector) + "-" + std::to_string(totalSectors - 1) +
          " (of 0-" + std::to_string(totalSectors - 1) + ", 512 bytes each)",
      "SETUPMN.ARV: bytes " + std::to_string(badFrom) + "-" +
          std::to_string(volumes[0].size() - 1) + " of " + std::to_string(volumes[0].size()) +
          "; clusters " + std::to_string(cutCluster) + "-" + std::to_string(archive.back()) +
          ", sectors " + std::to_string(cutSector) + "-" +
          std::to_string(sectorOf(archive.back()))};
  // Builds the entry lines from the blocks. Blocks that end before the cut give no line. The one
  // whose data crosses it is named with its lost bytes, counted within its own data: if that data
  // began at byte 12100, the first lost one would be 13824 - 12100 = 1724. A header at or past the
  // cut ends the loop, since without it neither a name nor a next block is known.
  for (const Block& block : blocks) {
    const std::size_t data = block.offset + block.headerSize;
    if (block.offset >= badFrom) {
      expected.push_back("  the block header at byte " + std::to_string(block.offset) +
                         " cannot be read: the entries from there on cannot be named");
      break;
    }
    if (data + block.dataSize > badFrom) {
      cutEntry = block.name;
      expected.push_back("  entry " + block.name + ": data bytes " +
                         std::to_string(badFrom - data) + "-" + std::to_string(block.dataSize - 1) +
                         " of the " + std::to_string(block.dataSize) + " here");
    }
  }
  ASSERT_EQ(expected.size(), 4u) << "the cut falls inside one entry's data, before another";
  expected.push_back("AFTER.TXT: bytes 0-2999 of 3000; clusters " + std::to_string(after.front()) +
                     "-" + std::to_string(after.back()) + ", sectors " +
                     std::to_string(sectorOf(after.front())) + "-" +
                     std::to_string(sectorOf(after.back())));
  expected.push_back("2 files damaged");
  ArvRun run = RunArv({"ls-image", "--damage", image.string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Lines(run.out), expected);

  // A sector cut short keeps its first bytes: they are read, and not called lost.
  fat_image::Store(image,
                   std::vector<uint8_t>(bytes.begin(), bytes.begin() + cutSector * 512 + 100));
  ArvRun partial = RunArv({"ls-image", "--damage", image.string()});
  EXPECT_EQ(partial.status, 1) << partial.err;
  ASSERT_GE(Lines(partial.out).size(), 2u);
  // The 100 bytes left do not make the sector a whole one, so it still counts among the unreadable
  // ones while the bytes of the file start later.
  EXPECT_EQ(Lines(partial.out)[0], expected[0]);
  // The first lost byte moves from 13824 to 13924. The compared start of the line has 25
  // characters: 19 up to the number, five digits and the dash, which proves that the number ends
  // there.
  EXPECT_EQ(Lines(partial.out)[1].substr(0, 25),
            "SETUPMN.ARV: bytes " + std::to_string(badFrom + 100) + "-");
  // Puts back the cut on the sector's start, which the run below relies on for its sector range.
  fat_image::Store(image, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cutSector * 512));

  // A read that fails on the image says where the damage is.
  ArvRun tested = RunArv({"test", image.string()});
  EXPECT_NE(tested.status, 0);
  // The message has to join both views of the damage: the entry that could not be read, and the
  // sectors of the disk that are the cause.
  EXPECT_NE(tested.err.find(": " + cutEntry + ": "), std::string::npos) << tested.err;
  EXPECT_NE(tested.err.find("sectors " + std::to_string(cutSector) + "-" +
                            std::to_string(totalSectors - 1) + " cannot be read"),
            std::string::npos)
      << tested.err;
}

TEST(MissingDisks, TheNextDiskPresentIsTheNextGreaterNumber) {
  TempDir dir;
  // Among the right names stand some that look alike: diskette7 has another stem and disk11.ima
  // another extension, and neither may be taken for the next disk.
  for (const char* name : {"disk1", "disk4", "disk12", "diskette7", "disk3.img", "disk9.img",
                           "disk10.img", "disk11.ima", "SETUPMN.001", "setupmn.004"}) {
    // A name without a dot becomes a directory, as for a set kept in directories; the others
    // become files, as for images and numbered volumes.
    if (std::string(name).find('.') == std::string::npos) {
      fs::create_directory(dir / name);
    } else {
      WriteHostFile(dir / name, "");
    }
  }
  WriteHostFile(dir / "disk2", "a file, not a disk's directory");
  // Numbers are compared as numbers, so disk9.img is followed by disk10.img, and gaps are stepped
  // over. From disk1 the answer is disk4, because disk2 is a file where a directory is wanted.
  // Letter case does not matter, as SETUPMN.001 leads to setupmn.004, and the current disk need
  // not exist, as with disk1.img.
  struct Case {
    const char* current;
    bool images;
    const char* next;  // nullptr: none
  } cases[] = {
      {"disk1", false, "disk4"},
      {"disk4", false, "disk12"},
      {"disk12", false, nullptr},
      {"disk1.img", true, "disk3.img"},
      {"disk3.img", true, "disk9.img"},
      {"disk9.img", true, "disk10.img"},
      {"disk10.img", true, nullptr},
      {"floppy", false, nullptr},
      {"SETUPMN.001", true, "setupmn.004"},
      {"setupmn.004", true, nullptr},
  };
  for (const Case& c : cases) {
    auto next = arv::NextPresentDisk(dir / c.current, c.images);
    if (c.next == nullptr) {
      EXPECT_FALSE(next.has_value()) << c.current;
    } else {
      ASSERT_TRUE(next.has_value()) << c.current;
      // The answer is a full path in the directory of the current disk, with the name spelled as
      // it is found there.
      EXPECT_EQ(*next, dir / c.next);
    }
  }
}

}  // namespace
