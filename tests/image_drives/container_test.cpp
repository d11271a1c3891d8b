// Disks kept in containers (ImageDisk, Teledisk stored and compressed, zip, gzip, xz, 7z) made
// at test time from mkfs.fat images: the same files as from the raw image, the sectors the
// container lacks known as bad, and damaged containers refused with a reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos/disk_containers.h"
#include "platform/dos/image_facts.h"
#include "platform/dos/td0_lzhuf.h"
#include "support/disk_containers.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using containers::Bytes;
using containers::Geometry;
using containers::Place;

namespace {

// Makes noise that is the same for the same size and seed, so a test can compute the expected
// content again instead of keeping it. The unsigned arithmetic wraps on purpose.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after a few steps and
    // would make the noise compressible.
    text[i] = static_cast<char>(x >> 16);
  }
  return text;
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Every file under a drive's root: DOS path -> contents, or the error that ended its read.
std::map<std::string, std::string> DriveFiles(const std::string& directory = "A:\\") {
  std::map<std::string, std::string> files;
  dos::FindData data{};
  // The listing is completed before a file is opened or a subdirectory entered, so no nested
  // search runs in the middle of this one.
  std::vector<std::pair<std::string, uint8_t>> found;
  // 0x16 asks for hidden, system and directory entries besides the plain files. The volume label
  // (08h) is not asked for, so it does not turn up as a file.
  for (dos::Reply r = dos::FindFirst((directory + "*.*").c_str(), 0x16, &data); r.ok;
       r = dos::FindNext(&data)) {
    const std::string name = data.name;
    // Following "." or ".." would recurse without end.
    if (name != "." && name != "..") found.emplace_back(directory + name, data.attribute);
  }
  for (const auto& [path, attribute] : found) {
    if (attribute & 0x10) {
      // Keys carry the full path, so the merged maps cannot collide. An empty directory leaves no
      // trace in the result.
      files.merge(DriveFiles(path + "\\"));
      continue;
    }
    std::string content;
    const dos::Reply open = dos::OpenFile(path.c_str(), 0);
    if (!open.ok) {
      // A failure is stored as the file's content, so comparing two maps also compares which files
      // failed and with what error.
      files[path] = "<open failed: " + std::to_string(open.error) + ">";
      continue;
    }
    const auto handle = static_cast<uint16_t>(open.value);
    char buffer[4096];
    while (true) {
      const dos::Reply read = dos::ReadFile(handle, buffer, sizeof buffer);
      if (!read.ok) {
        // The text read before the error stays in front of this mark. A result that is the mark
        // alone means the very first read failed.
        content += "<read failed: " + std::to_string(read.error) + ">";
        break;
      }
      // A successful read of zero bytes is the end of the file.
      if (read.value == 0) break;
      content.append(buffer, read.value);
    }
    dos::CloseFile(handle);
    files[path] = content;
  }
  return files;
}

// Fixture that builds FAT floppies with host tools and reads them back through drive A:. RawFiles
// gives the reference content from the plain image, and each container made from the same bytes
// must then yield an equal map. Mounts belong to the whole process, so they are cleared before and
// after a test.
class Containers : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so hosts without the tools
    // report a skip and not a failure.
    if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    dos::UnmountAll();
  }
  void TearDown() override { dos::UnmountAll(); }

  // A floppy of `kilobytes` with files of every kind of content: noise, zeros, repeated text,
  // a file in a directory.
  Bytes MakeDisk(unsigned kilobytes) {
    // The size is part of the file name, and the damaged-container test packs the image by that
    // name, raw360.img.
    const fs::path image = dir / ("raw" + std::to_string(kilobytes) + ".img");
    // The size in kilobytes also seeds the noise, so disks of different sizes differ in content.
    WriteHostFile(dir / "in/noise.bin", Pattern(70000, kilobytes));
    WriteHostFile(dir / "in/zeros.bin", std::string(9000, '\0'));
    WriteHostFile(dir / "in/text.txt", Repeated("Insert disk 2 and press Enter.\r\n", 400));
    WriteHostFile(dir / "in/nested.txt", "nested");
    // The chain stops at the first step that fails. It is EXPECT and not ASSERT because a fatal
    // assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(fat_image::Make(image, kilobytes, "CONTAIN") &&
                fat_image::Copy(image, dir / "in/noise.bin", "NOISE.BIN") &&
                fat_image::Copy(image, dir / "in/zeros.bin", "ZEROS.BIN") &&
                fat_image::Copy(image, dir / "in/text.txt", "TEXT.TXT") &&
                fat_image::MakeDirectory(image, "SUB") &&
                fat_image::Copy(image, dir / "in/nested.txt", "SUB/NESTED.TXT"));
    return fat_image::Bytes(image);
  }

  // The files of the raw image, as the drive serves them.
  std::map<std::string, std::string> RawFiles(const Bytes& raw) {
    const fs::path image = dir / "compare.img";
    fat_image::Store(image, raw);
    // Mounted on A: like the containers later, since the letter is part of each key in the map.
    EXPECT_EQ(dos::MountImage('A', image.string()), 0);
    auto files = DriveFiles();
    dos::UnmountDrive('A');
    return files;
  }

  fs::path Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir / name;
    fat_image::Store(path, bytes);
    return path;
  }

  // The sector holding the first byte of NOISE.BIN.
  static Place NoisePlace(const Bytes& raw, const Geometry& g, std::size_t* offset = nullptr) {
    const fat_image::Layout l = fat_image::LayoutOf(raw);
    // Directory entries hold the name padded with spaces to 8 + 3 characters and without the dot.
    const std::size_t entry = fat_image::EntryAt(raw, l.root, "NOISE   BIN", l.rootEntries);
    // The word at offset 26 of an entry is the file's first cluster. Clusters are numbered from 2,
    // so cluster 2 lies right at the start of the data area.
    const std::size_t at = l.data + (fat_image::Word(raw, entry + 26) - 2) * l.clusterBytes;
    if (offset != nullptr) *offset = at;
    // Converts a byte offset to cylinder, head and sector, where only sectors count from 1. With 2
    // heads and 9 sectors, sector index 20 is on track 2, which gives cylinder 1, head 0, sector
    // 3.
    const std::size_t sector = at / g.sectorBytes;
    const std::size_t track = sector / g.sectors;
    return {static_cast<unsigned>(track / g.heads), static_cast<unsigned>(track % g.heads),
            static_cast<unsigned>(sector % g.sectors + 1)};
  }

  TempDir dir;
};

// A host tool run in `directory`.
bool RunIn(const fs::path& directory, std::vector<std::string> command) {
  // The command is taken by value so that its first word can be replaced by the tool's path. An
  // empty path means the tool was not found, and nothing is run.
  command[0] = fat_image::Tool(command[0]);
  if (command[0].empty()) return false;
  // The working directory belongs to the whole process, so it is put back whether or not the tool
  // succeeded. Running inside the directory lets the archives be given bare member names.
  const fs::path here = fs::current_path();
  fs::current_path(directory);
  const bool ok = fat_image::Run(command);
  fs::current_path(here);
  return ok;
}

TEST_F(Containers, GiveTheSameFilesAsTheRawImage) {
  const Geometry floppy360{2, 9, 512}, floppy1440{2, 18, 512};
  const Bytes small = MakeDisk(360);
  const auto expected = RawFiles(small);
  // NOISE.BIN, ZEROS.BIN, TEXT.TXT and SUB\NESTED.TXT.
  ASSERT_EQ(expected.size(), 4u);
  // Checks the reference itself against known content. Without this, a fault in reading the raw
  // image could hide behind equal but wrong maps.
  ASSERT_EQ(expected.at("A:\\NOISE.BIN"), Pattern(70000, 360));

  fat_image::Store(dir / "disk.img", small);
  containers::ImdOptions mapped;
  mapped.interleave = mapped.maps = true;
  // Sectors marked as deleted still carry their data, so the files must come out unchanged.
  mapped.deleted = {{0, 0, 1}, {1, 1, 4}};
  containers::Td0Options commented;
  // The literal has a zero byte between its two lines, so the length is given: 11 + 1 + 14 = 26.
  // Without it the string would end after the first line.
  commented.comment = std::string("Disk 1 of 1\0made by a test", 26);
  containers::Td0Options advanced = commented;
  advanced.advanced = true;
  containers::Td0Options runs;
  // Stores all nine sectors of the first track as runs; the others keep the builder's usual form.
  for (unsigned s = 1; s <= 9; ++s) runs.runs.insert({0, 0, s});
  ASSERT_TRUE(RunIn(dir.path(), {"zip", "-q", "disk.zip", "disk.img"}));
  // The same bytes under another extension.
  fs::copy_file(dir / "disk.zip", dir / "disk.imz");
  // -k keeps disk.img, which the xz and 7z steps below still need.
  ASSERT_TRUE(RunIn(dir.path(), {"gzip", "-k", "-n", "disk.img"}));
  ASSERT_TRUE(RunIn(dir.path(), {"xz", "-k", "disk.img"}));
  // Named by content alone: none of these has its usual extension.
  struct Case {
    std::string name;
    fs::path file;
  };
  std::vector<Case> cases = {
      {"ImageDisk", Write("a.dat", containers::ImageDisk(small, floppy360))},
      {"ImageDisk with maps, interleave and deleted data",
       Write("b.dat", containers::ImageDisk(small, floppy360, mapped))},
      {"Teledisk with a comment",
       Write("c.dat", containers::Teledisk(small, floppy360, commented))},
      {"Teledisk as runs", Write("d.dat", containers::Teledisk(small, floppy360, runs))},
      {"Teledisk compressed", Write("e.dat", containers::Teledisk(small, floppy360, advanced))},
      {"zip", dir / "disk.zip"},
      {"imz", dir / "disk.imz"},
      {"gzip", dir / "disk.img.gz"},
      {"xz", dir / "disk.img.xz"},
  };
  // One container inside another: the zip must be unpacked and the ImageDisk file found in it
  // decoded in turn.
  fat_image::Store(dir / "DISK.IMD", containers::ImageDisk(small, floppy360));
  WriteHostFile(dir / "README.TXT", "two files: the image is the one named as one");
  ASSERT_TRUE(RunIn(dir.path(), {"zip", "-q", "imd.zip", "DISK.IMD", "README.TXT"}));
  cases.push_back({"ImageDisk in a zip beside a text", dir / "imd.zip"});
  // 7z is optional on the host; the case is left out without it.
  if (!fat_image::Tool("7z").empty()) {
    ASSERT_TRUE(RunIn(dir.path(), {"7z", "a", "-bso0", "-bsp0", "disk.7z", "disk.img"}));
    cases.push_back({"7z", dir / "disk.7z"});
  }
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    ASSERT_EQ(dos::MountImage('A', one.file.string()), 0) << dos::ImageProblem();
    EXPECT_EQ(DriveFiles(), expected);
    // Frees the letter, so the next case cannot be answered from this one's disk.
    dos::UnmountDrive('A');
  }

  // A high-density disk, compressed: long enough for the adaptive tree to be rebuilt.
  const Bytes large = MakeDisk(1440);
  const auto largeFiles = RawFiles(large);
  const fs::path td0 = Write("large.td0", containers::Teledisk(large, floppy1440, advanced));
  // Proves that the file really is compressed; a stored copy of the disk would pass the comparison
  // below just as well.
  EXPECT_LT(fs::file_size(td0), large.size() / 4);
  ASSERT_EQ(dos::MountImage('A', td0.string()), 0) << dos::ImageProblem();
  EXPECT_EQ(DriveFiles(), largeFiles);
}

TEST_F(Containers, AreMountedFromTheEnvironmentToo) {
  const Bytes raw = MakeDisk(360);
  const fs::path imd = Write("disk1.imd", containers::ImageDisk(raw, {2, 9, 512}));
  setenv("SETUP_DRIVE_A", imd.c_str(), 1);
  dos::MountFromEnvironment();
  // Removed at once, so that a later mount from the environment does not pick up this image.
  unsetenv("SETUP_DRIVE_A");
  EXPECT_TRUE(dos::IsImageDrive('A'));
  // Indexing a missing key gives an empty string, so an absent file fails the comparison instead
  // of throwing.
  EXPECT_EQ(DriveFiles()["A:\\SUB\\NESTED.TXT"], "nested");
}

TEST_F(Containers, SectorsTheContainerLacksAreBad) {
  const Geometry g{2, 9, 512};
  const Bytes raw = MakeDisk(360);
  const auto expected = RawFiles(raw);
  std::size_t offset = 0;
  const Place noise = NoisePlace(raw, g, &offset);
  // 360 KB is 40 cylinders x 2 heads x 9 sectors x 512 bytes, which makes cylinder 39, head 1,
  // sector 9 the last one.
  const Place spare{39, 1, 9};  // the last sector: no file there
  // Ranges include their begin and exclude their end, and they are expected in ascending order.
  const std::vector<dos::detail::ByteRange> bad = {{offset, offset + 512},
                                                   {raw.size() - 512, raw.size()}};

  containers::ImdOptions unavailable, readError;
  unavailable.unavailable = {noise, spare};
  readError.readErrors = {noise, spare};
  // The spare sector is both deleted and read with an error. The error decides, so it must still
  // count as bad.
  readError.deleted = {spare};
  containers::Td0Options noData, crcError;
  noData.noData = {noise, spare};
  crcError.readErrors = {noise, spare};
  crcError.advanced = true;
  const struct {
    const char* name;
    Bytes container;
  } cases[] = {
      {"ImageDisk: unavailable", containers::ImageDisk(raw, g, unavailable)},
      {"ImageDisk: read with an error", containers::ImageDisk(raw, g, readError)},
      {"Teledisk: no data", containers::Teledisk(raw, g, noData)},
      {"Teledisk: read with an error", containers::Teledisk(raw, g, crcError)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Recognition gets the bytes alone, with no file name to go by.
    const dos::detail::ContainerKind* kind =
        dos::detail::RecogniseContainer(c.container.data(), c.container.size());
    ASSERT_NE(kind, nullptr);
    dos::detail::DecodedDisk disk;
    // An empty string means success; otherwise the text is the reason.
    ASSERT_EQ(kind->decode(c.container, disk), "");
    // Sectors without data still take up their room, or everything behind them would move to a
    // wrong offset.
    ASSERT_EQ(disk.bytes.size(), raw.size());
    ASSERT_EQ(disk.bad.size(), bad.size());
    for (std::size_t i = 0; i < bad.size(); ++i) {
      EXPECT_EQ(disk.bad[i].begin, bad[i].begin);
      EXPECT_EQ(disk.bad[i].end, bad[i].end);
    }
    // As the volume sees them: within its size, and a larger size missing at the end.
    auto source = dos::detail::MemorySource(disk, {1, 2});
    char byte = 0;
    // The last byte of the bad sector fails and the one after it reads, which fixes the edge of
    // the range to the byte.
    EXPECT_FALSE(source->Read(offset + 511, &byte, 1));
    EXPECT_TRUE(source->Read(offset + 512, &byte, 1));
    // Asks about a volume 1024 bytes larger than the disk. The missing tail touches the bad last
    // sector, so the two join into one range and the count stays at 2.
    const auto unreadable = source->Unreadable(raw.size() + 1024);
    ASSERT_EQ(unreadable.size(), 2u);
    EXPECT_EQ(unreadable[1].begin, raw.size() - 512);
    EXPECT_EQ(unreadable[1].end, raw.size() + 1024);

    // The drive: the file on the bad sector fails with a read fault, every other file reads.
    const fs::path file = Write("bad.dat", c.container);
    ASSERT_EQ(dos::MountImage('A', file.string()), 0) << dos::ImageProblem();
    auto files = DriveFiles();
    // The bad sector is the first of the file, so no content comes before the error mark.
    EXPECT_EQ(files["A:\\NOISE.BIN"], "<read failed: 30>");
    // With the one expected difference put right, a single comparison covers all other files.
    files["A:\\NOISE.BIN"] = expected.at("A:\\NOISE.BIN");
    EXPECT_EQ(files, expected);
    dos::UnmountDrive('A');
  }
}

// A track with sectors of three sizes, numbered out of order, and a track lacking its sector 2.
TEST(ImageDiskLayout, MixedSizesAndGapsLieInSectorOrder) {
  // The header is a text that ends at the byte 1Ah; the track records start right behind it.
  std::string text = "IMD 1.18: 01/01/1990 00:00:00\r\n";
  Bytes imd(text.begin(), text.end());
  imd.push_back(0x1A);
  // Track 0: sectors 3, 1, 2 of 512, 128 and 256 bytes; 3 whole, 1 filled, 2 whole.
  for (uint8_t b : {0, 0, 0, 3, 0xFF, 3, 1, 2, 0x00, 0x02, 0x80, 0x00, 0x00, 0x01})
    imd.push_back(b);
  // Records come in the order of the number map, here 3, 1, 2, each with its kind first: 1 is
  // followed by the whole sector, 2 by one byte that fills it. The size code FFh above announces a
  // table of sizes, low byte first, so 00 02 is 512.
  imd.push_back(1);
  imd.insert(imd.end(), 512, '3');
  imd.push_back(2);
  imd.push_back('1');
  imd.push_back(1);
  imd.insert(imd.end(), 256, '2');
  // Track 1 (head 1): sectors 1 and 3 of 128 bytes, filled.
  for (int b : {0, 0, 1, 2, 0, 1, 3, 2, int{'a'}, 2, int{'c'}})
    imd.push_back(static_cast<uint8_t>(b));
  dos::detail::DecodedDisk disk;
  ASSERT_EQ(dos::detail::DecodeImageDisk(imd, disk), "");
  // Sectors lie by number and not by their order in the file: 128 + 256 + 512 bytes for track 0,
  // then a, the gap, and c for track 1. The absent sector takes the size of its track, 128 bytes
  // of zeros.
  const std::string expected = std::string(128, '1') + std::string(256, '2') +
                               std::string(512, '3') + std::string(128, 'a') +
                               std::string(128, '\0') + std::string(128, 'c');
  EXPECT_EQ(std::string(disk.bytes.begin(), disk.bytes.end()), expected);
  ASSERT_EQ(disk.bad.size(), 1u);
  // Track 0 ends at 896 and sector 1 of the next track at 1024, which is where the gap begins.
  EXPECT_EQ(disk.bad[0].begin, 1024u);
  EXPECT_EQ(disk.bad[0].end, 1152u);
}

// Packs data with the test's own compressor and expects the decoder to give it back. The `matches`
// flag demands that the packed form really contains back references, since a stream of plain
// literals would leave that half of the decoder untried.
TEST(AdvancedCompression, RoundTripsThroughRealMatches) {
  const struct {
    const char* name;
    Bytes data;
    bool matches;
  } cases[] = {
      {"empty", {}, false},
      {"one byte", {'x'}, false},
      {"text",
       [] {
         const std::string t = Repeated("The quick brown fox. ", 3000);
         return Bytes(t.begin(), t.end());
       }(),
       true},
      {"noise",
       [] {
         const std::string t = Pattern(100000, 7);
         return Bytes(t.begin(), t.end());
       }(),
       false},
      {"zeros, past many rebuilds of the tree", Bytes(400000, 0), true},
      {"a distance of the longest code",
       [] {
         // Noise has hardly any repeats of its own, so the 200 bytes added at the end have to be
         // found 3990 bytes back.
         std::string t = Pattern(3990, 3);
         t += t.substr(0, 200);
         return Bytes(t.begin(), t.end());
       }(),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t matches = 0;
    const Bytes packed = containers::Compress(c.data, &matches);
    // A false flag demands nothing, as noise may hold a short match by chance.
    if (c.matches) {
      EXPECT_GT(matches, 0u);
    }
    Bytes unpacked;
    // The limit of 1048576 bytes is well above the largest case, 400000, so it plays no part here.
    ASSERT_EQ(dos::detail::lzhuf::Decode(packed.data(), packed.size(), 1 << 20, unpacked), "");
    EXPECT_EQ(unpacked, c.data);
  }
  // More than the limit is refused, never grown without end.
  const Bytes zeros = containers::Compress(Bytes(300000, 0));
  Bytes unpacked;
  // 300000 zeros against a limit of 131072: the decoder must give a reason, and what it wrote
  // until then must stay within the limit too.
  EXPECT_NE(dos::detail::lzhuf::Decode(zeros.data(), zeros.size(), 1 << 17, unpacked), "");
  EXPECT_LE(unpacked.size(), 1u << 17);
}

// Each case damages one spot of a good container and looks for a part of the reason. Two results
// are told apart: kInvalidFormat for a container that was recognised but cannot be read, and
// kUnknownMedia for a file that is not recognised at all.
TEST_F(Containers, DamagedOnesAreRefusedWithTheReason) {
  const Geometry g{2, 9, 512};
  const Bytes raw = MakeDisk(360);
  const Bytes imd = containers::ImageDisk(raw, g);
  containers::Td0Options commented;
  // The offsets below count on these nine characters: the track header is at 12 + 10 + 9 = 31 and
  // the sector data at 41, the numbers named in the expected reasons. Another text would move
  // both.
  commented.comment = "a comment";
  const Bytes td0 = containers::Teledisk(raw, g, commented);
  containers::Td0Options packed = commented;
  packed.advanced = true;
  const Bytes td0Packed = containers::Teledisk(raw, g, packed);
  // The first byte after the 1Ah that ends the comment.
  const std::size_t firstTrack =
      static_cast<std::size_t>(std::find(imd.begin(), imd.end(), 0x1A) - imd.begin()) + 1;
  const std::size_t firstSector = firstTrack + 5 + 9;  // after the track record and its map
  // Teledisk: header, comment header and text, track header, sector header; then the block.
  const std::size_t td0Block = 12 + 10 + 9 + 4 + 6;
  // Works on a copy and overwrites in place, so the size stays the same and the good container can
  // serve further cases.
  auto changed = [](Bytes bytes, std::size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<long>(at));
    return bytes;
  };
  auto cut = [](Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  // Sets the version in byte 4 and renews the check over the first ten bytes, stored low byte
  // first. Without the new check the header would no longer be recognised, and the version would
  // not be looked at.
  auto withHeader = [](Bytes bytes, uint8_t version) {
    bytes[4] = version;
    const uint16_t crc = dos::detail::TelediskCrc(bytes.data(), 10);
    bytes[10] = static_cast<uint8_t>(crc);
    bytes[11] = static_cast<uint8_t>(crc >> 8);
    return bytes;
  };
  ASSERT_TRUE(RunIn(dir.path(), {"zip", "-q", "two.zip", "raw360.img"}));
  fat_image::Store(dir / "copy.img", raw);
  // Running zip on an existing archive adds to it, so two.zip now holds two images.
  ASSERT_TRUE(RunIn(dir.path(), {"zip", "-q", "two.zip", "copy.img"}));
  WriteHostFile(dir / "a.txt", "a");
  WriteHostFile(dir / "b.txt", "b");
  ASSERT_TRUE(RunIn(dir.path(), {"zip", "-q", "texts.zip", "a.txt", "b.txt"}));
  fat_image::Store(dir / "empty.img", {});
  ASSERT_TRUE(RunIn(dir.path(), {"zip", "-q", "empty.zip", "empty.img"}));
  fat_image::Store(dir / "d.img", raw);
  // Without -k gzip replaces d.img by d.img.gz.
  ASSERT_TRUE(RunIn(dir.path(), {"gzip", "-n", "d.img"}));
  const Bytes gz = fat_image::Bytes(dir / "d.img.gz");

  const struct {
    const char* name;
    Bytes container;
    std::string reason;  // empty: no container at all
  } cases[] = {
      {"ImageDisk without the end of its comment", cut(imd, firstTrack - 1),
       "ImageDisk image: the comment has no end (1Ah)"},
      {"ImageDisk cut in a track record", cut(imd, firstTrack + 3),
       "ImageDisk image: cut short in the track record at byte"},
      {"ImageDisk cut in its maps", cut(imd, firstTrack + 8),
       "ImageDisk image: cut short in the sector maps"},
      {"ImageDisk cut in a sector", cut(imd, imd.size() - 100), "ImageDisk image: cut short"},
      {"ImageDisk with an unknown mode", changed(imd, firstTrack, {9}),
       "ImageDisk image: track record at byte " + std::to_string(firstTrack) + ": unknown mode 9"},
      {"ImageDisk with an unknown size code", changed(imd, firstTrack + 4, {7}),
       "unknown sector size code 7"},
      {"ImageDisk with a third head", changed(imd, firstTrack + 2, {2}), "bad head byte 2"},
      {"ImageDisk with a sector record of an unknown kind", changed(imd, firstSector, {9}),
       "ImageDisk image: sector record at byte " + std::to_string(firstSector) +
           ": unknown kind 9"},
      {"ImageDisk without a sector", cut(imd, firstTrack),
       "ImageDisk image: no sector in the image"},
      {"Teledisk with a changed header", changed(td0, 9, {3}), ""},
      {"Teledisk cut before its end", cut(td0, td0.size() - 1),
       "Teledisk image: cut short before the track header"},
      {"Teledisk cut in a sector", cut(td0, td0.size() - 300), "Teledisk image: "},
      {"Teledisk with a damaged track header", changed(td0, 12 + 10 + 9 + 1, {77}),
       "Teledisk image: the track header at byte 31 fails its check"},
      {"Teledisk with a block longer than the data", changed(td0, td0Block, {0xFF, 0xFF}),
       "Teledisk image: sector data at byte 41: runs of the wrong length"},
      {"Teledisk with an unknown encoding", changed(td0, td0Block + 2, {7}),
       "Teledisk image: sector data at byte 41: unknown data encoding 7"},
      {"Teledisk compressed, cut short", cut(td0Packed, td0Packed.size() / 2),
       "Teledisk image: cut short"},
      {"Teledisk compressed as version 1.x did", withHeader(td0Packed, 15),
       "compressed the way of version 1.x"},
      {"zip of two images", fat_image::Bytes(dir / "two.zip"),
       "packed disk image: 2 files named as a disk image; one alone is read"},
      {"zip of two texts", fat_image::Bytes(dir / "texts.zip"),
       "packed disk image: no file named as a disk image (.img, .ima, .vfd, .dsk, .flp, .imd, "
       ".td0, .bin) among its 2 files"},
      {"gzip cut short", cut(gz, gz.size() / 2), "packed disk image: "},
      {"zip of an empty image", fat_image::Bytes(dir / "empty.zip"),
       "packed disk image: empty.img is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Write("damaged.dat", c.container);
    const uint16_t mounted = dos::MountImage('A', file.string());
    if (c.reason.empty()) {
      // A header that fails its check is no Teledisk header: the file is no disk at all.
      EXPECT_EQ(mounted, dos::kUnknownMedia);
      continue;
    }
    ASSERT_EQ(mounted, dos::kInvalidFormat);
    // The reason may stand anywhere in the message, so cases can give just the part that matters,
    // such as "bad head byte 2".
    EXPECT_NE(dos::ImageProblem().find(c.reason), std::string::npos) << dos::ImageProblem();
  }
}

TEST_F(Containers, AMemberOverTheLimitIsRefused) {
  // 65 MiB of zeros, gzip'd by the host to a small file.
  const fs::path big = dir / "big.img";
  {
    // The inner block closes the stream, so that the whole file is on disk before gzip reads it.
    std::ofstream out(big, std::ios::binary);
    const std::string mib(1 << 20, '\0');
    // 65 pieces of 1 MiB are one more than the limit named in the message, and memory use stays at
    // a single piece.
    for (int i = 0; i < 65; ++i) out << mib;
  }
  ASSERT_TRUE(RunIn(dir.path(), {"gzip", "-n", "-1", "big.img"}));
  EXPECT_EQ(dos::MountImage('A', (dir / "big.img.gz").string()), dos::kInvalidFormat);
  EXPECT_NE(dos::ImageProblem().find("larger than 64 MiB"), std::string::npos)
      << dos::ImageProblem();
}

// identify describes an image and reads the files of its root from one decoding of it.
TEST_F(Containers, AreDescribedAndMountedFromOneDecoding) {
  const Geometry floppy360{2, 9, 512};
  const Bytes small = MakeDisk(360);
  const auto expected = RawFiles(small);
  containers::Td0Options advanced;
  advanced.advanced = true;
  const struct {
    const char* container;
    fs::path file;
  } cases[] = {
      {"raw", Write("disk.img", small)},
      {"imd", Write("a.dat", containers::ImageDisk(small, floppy360))},
      {"td0", Write("b.dat", containers::Teledisk(small, floppy360, advanced))},
  };
  // In the order in which MakeDisk copied them. The directory SUB and the file in it are not
  // listed.
  const std::vector<std::string> rootFiles = {"NOISE.BIN", "ZEROS.BIN", "TEXT.TXT"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.container);
    dos::ImageFacts facts;
    // Starts as false, so the true expected below must come from the call.
    bool mounted = false;
    ASSERT_EQ(dos::DescribeAndMountImage('A', c.file.string(), facts, mounted), 0);
    EXPECT_TRUE(mounted);
    EXPECT_EQ(facts.container, c.container);
    EXPECT_EQ(facts.label, "CONTAIN");
    EXPECT_EQ(facts.rootFiles, rootFiles);
    EXPECT_EQ(DriveFiles(), expected);
    dos::UnmountDrive('A');
    // No letter to mount it on: described all the same.
    ASSERT_EQ(dos::DescribeAndMountImage('#', c.file.string(), facts, mounted), 0);
    EXPECT_FALSE(mounted);
    EXPECT_EQ(facts.rootFiles, rootFiles);
  }
  const Bytes imd = containers::ImageDisk(small, floppy360);
  // The first 2000 bytes are enough to recognise the format but not to decode the disk.
  const fs::path cut = Write("cut.dat", Bytes(imd.begin(), imd.begin() + 2000));
  dos::ImageFacts facts;
  // Starts as true this time, to show that a failing call clears it.
  bool mounted = true;
  EXPECT_EQ(dos::DescribeAndMountImage('A', cut.string(), facts, mounted), dos::kInvalidFormat);
  EXPECT_FALSE(mounted);
  // The kind of container is told even though the decoding failed.
  EXPECT_EQ(facts.container, "imd");
  EXPECT_FALSE(dos::IsImageDrive('A'));
}

// A zip whose recorded size is not what its data unpacks to: the library's reason, which ends
// in a line end of its own, is told as one line.
TEST_F(Containers, AReasonOfThePackingLibraryIsOneLine) {
  // 66054 bytes are 518 more than the 65536 recorded below.
  WriteHostFile(dir / "a.img", Pattern(66054, 7));
  ASSERT_TRUE(RunIn(dir.path(), {"zip", "-q", "wrong.zip", "a.img"}));
  Bytes zip = fat_image::Bytes(dir / "wrong.zip");
  // Writes 65536 low byte first, as zip stores numbers: 00 00 01 00. The lambda holds `zip` by
  // reference, so the bytes are changed in place.
  auto recordSize = [&zip](std::size_t at) {
    ASSERT_LE(at + 4, zip.size());
    zip[at] = 0x00, zip[at + 1] = 0x00, zip[at + 2] = 0x01, zip[at + 3] = 0x00;  // 65536
  };
  recordSize(22);  // the local header's unpacked size
  // The signature that starts an entry of the zip's central directory, which lies behind the
  // packed data.
  const std::string central = "PK\1\2";
  const auto entry = std::search(zip.begin(), zip.end(), central.begin(), central.end());
  ASSERT_NE(entry, zip.end());
  // The size is recorded a second time, 24 bytes into the central entry. Both copies are changed,
  // so that they agree with each other and only the data contradicts them.
  recordSize(static_cast<std::size_t>(entry - zip.begin()) + 24);
  const fs::path file = Write("wrong.dat", zip);
  ASSERT_EQ(dos::MountImage('A', file.string()), dos::kInvalidFormat);
  const std::string problem = dos::ImageProblem();
  // The reason is led by the name of the member it is about.
  EXPECT_NE(problem.find("a.img: "), std::string::npos) << problem;
  EXPECT_EQ(problem.find_first_of("\r\n"), std::string::npos) << problem;
  // The line end must be gone altogether, not turned into a space at the end.
  EXPECT_NE(problem.back(), ' ') << problem;
}

}  // namespace
