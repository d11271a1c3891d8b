// `arv identify` on archive volumes, programs with an archive appended, disk images of common and
// odd geometries, damaged and unrelated files; and checksums (`identify --hashes`,
// `test --hashes`) checked by the host's own sha256sum and md5sum.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/fat_image.h"
#include "support/program_images.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  // A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, while an empty
  // line in the middle is kept. The line counts checked below depend on this.
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    // Without a newline `end` is npos and the length is huge, but substr stops at the end of the
    // text.
    lines.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

// The tool runs inside `directory`, so the relative names in a checksum list are looked up there.
support::ChildRun RunTool(const std::string& tool, const std::vector<std::string>& arguments,
                          const fs::path& directory) {
  support::ChildOptions options;
  options.directory = directory;
  return support::RunProgram(fat_image::Tool(tool), arguments, options);
}

// SetUp builds the same three entries twice, as one volume and as three, and writes nothing to
// disk. Each test writes the form it needs, through Image when it has to sit inside a disk image.
class Identify : public ::testing::Test {
 protected:
  void SetUp() override {
    entries = {
        Entry("SETUP.EXE", Repeated("Setup program\r\n", 300), EntryMethod::Compress),
        Entry("DATA\\BIG.DAT", Pattern(9000, 5)),
        Entry("README.TXT", "Read me.\r\n", EntryMethod::Store, 0x21),
    };
    single = Build(entries);
    spanned = Build(entries, 4000);
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(spanned.size(), 3u);
  }

  // An image of `kilobytes` with the volume on it as SETUPMN.ARV; extra mkfs.fat options.
  fs::path Image(const std::string& name, unsigned kilobytes, const std::vector<uint8_t>& volume,
                 std::vector<std::string> options = {}) {
    const fs::path image = dir / name;
    // The volume needs a host file only for the copy. It is removed again, so that just the image
    // remains and the next call can use the same name.
    const fs::path host = dir / "volume.tmp";
    WriteHostFile(host, Text(volume));
    EXPECT_TRUE(fat_image::Make(image, kilobytes, "INSTALL", options));
    EXPECT_TRUE(fat_image::Copy(image, host, "SETUPMN.ARV"));
    fs::remove(host);
    return image;
  }

  // `arv identify --json FILE`: its one line.
  std::string JsonOf(const fs::path& file) {
    ArvRun run = RunArv({"identify", "--json", file.string()});
    // A fatal assertion works only in a function returning void, so this one lets the caller go on
    // with whatever was printed. Files for which identify fails need a direct RunArv call.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  TempDir dir;
  std::vector<ArchiveEntry> entries;
  std::vector<std::vector<uint8_t>> single, spanned;
};

TEST_F(Identify, ArchiveVolumesTellTheirDiskPlaceAndEntries) {
  WriteHostFile(dir / "SETUPMN.ARV", Text(single[0]));
  // WriteDisks returns the path of disk 1's volume, which is why `first` is expected to be in
  // first position.
  const fs::path first = WriteDisks(dir / "set", "SETUPMN.ARV", spanned);
  // BIG.DAT is cut at both disk changes: disk 1 continues it, disk 2 is continued from it, and on
  // disk 3 nothing continues. JSON doubles the backslash in its name, and the C++ literal doubles
  // it once more.
  struct Case {
    fs::path file;
    std::vector<std::string> parts;
  } cases[] = {
      {dir / "SETUPMN.ARV",
       {"\"kind\":\"volume\"", "\"offset\":0,\"disk\":1,\"position\":\"only\",\"entries\":3",
        "\"continued_from\":null,\"continues\":null,\"damage\":null"}},
      {first, {"\"disk\":1,\"position\":\"first\"", "\"continues\":\"DATA\\\\BIG.DAT\""}},
      {dir / "set/disk2/SETUPMN.ARV",
       {"\"disk\":2,\"position\":\"middle\"", "\"continued_from\":\"DATA\\\\BIG.DAT\""}},
      {dir / "set/disk3/SETUPMN.ARV", {"\"disk\":3,\"position\":\"last\"", "\"continues\":null"}},
  };
  for (const Case& c : cases) {
    const std::string line = JsonOf(c.file);
    for (const std::string& part : c.parts) EXPECT_TRUE(Has(line, part)) << line << "\n" << part;
  }
  ArvRun text = RunArv({"identify", (dir / "SETUPMN.ARV").string()});
  EXPECT_EQ(text.out, (dir / "SETUPMN.ARV").string() +
                          ": archive volume, disk 1 (only), 3 entries begin on it\n");
}

TEST_F(Identify, ProgramsWithAnArchiveAppended) {
  using program_images::AsText;
  // `offset` is the length of the program, since the archive is appended right behind it. The JSON
  // gives it in decimal: 0x60 is printed as 96 and 0x200 as 512.
  struct Case {
    std::string name;
    std::string program;
    std::string word;
    std::size_t offset;
  } cases[] = {
      {"DOSPROG.EXE", AsText(program_images::DosProgram()), "dos", 0x60},
      {"WINPROG.EXE", AsText(program_images::PeProgram(0x10B)), "win32", 0x200},
  };
  for (const Case& c : cases) {
    WriteHostFile(dir / c.name, c.program + Text(single[0]));
    const std::string line = JsonOf(dir / c.name);
    EXPECT_TRUE(Has(line, "\"kind\":\"program\",\"program\":\"" + c.word +
                              "\",\"offset\":" + std::to_string(c.offset) + ",\"disk\":1"))
        << line;
    // The offset identify names is where list finds the archive by itself.
    EXPECT_EQ(RunArv({"list", (dir / c.name).string()}).status, 0);
  }
  WriteHostFile(dir / "PLAIN.EXE", AsText(program_images::DosProgram()));
  // The closing brace is part of the match, so no offset or disk may follow when a program carries
  // no archive.
  EXPECT_TRUE(Has(JsonOf(dir / "PLAIN.EXE"), "\"kind\":\"other\",\"program\":\"dos\"}"));
}

TEST_F(Identify, DiskImagesNameTheirGeometryLabelAndArchives) {
  if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  // A kilobyte is two sectors of 512 bytes, so 1440 gives 2880 and 1680 gives 3360. With -g as
  // sides/sectors per track, 3360 / (2 * 21) is 80 tracks. The 1600 KB image also has 80 tracks,
  // but 20 sectors on each, a geometry without a name, so its format is null.
  struct Case {
    std::string name;
    unsigned kilobytes;
    std::vector<std::string> options;
    std::string format;
    std::string fat;
  } cases[] = {
      {"std144.img", 1440, {}, "\"format\":\"1.44M\",\"sectors\":2880", "FAT12"},
      {"dmf.img",
       1680,
       {"-g", "2/21", "-s", "4", "-r", "16"},
       "\"format\":\"DMF 1.68M\",\"sectors\":3360",
       "FAT12"},
      {"odd.img", 1600, {"-g", "2/20"}, "\"format\":null,\"sectors\":3200", "FAT12"},
      {"big.img", 16384, {"-F", "16"}, "\"format\":null", "FAT16"},
  };
  for (const Case& c : cases) {
    const fs::path image = Image(c.name, c.kilobytes, single[0], c.options);
    const std::string line = JsonOf(image);
    EXPECT_TRUE(Has(line, "\"kind\":\"image\",\"container\":\"raw\",\"fat\":\"" + c.fat + "\""))
        << line;
    EXPECT_TRUE(Has(line, c.format)) << line;
    EXPECT_TRUE(Has(line, "\"label\":\"INSTALL\"")) << line;
    EXPECT_TRUE(Has(line,
                    "\"archives\":[{\"name\":\"SETUPMN.ARV\",\"offset\":0,\"disk\":1,"
                    "\"position\":\"only\",\"entries\":3"))
        << line;
  }
  // The loop left dmf.img in place, so the text form is checked on the same image as the JSON.
  ArvRun text = RunArv({"identify", (dir / "dmf.img").string()});
  EXPECT_TRUE(Has(text.out,
                  "disk image (raw, FAT12, DMF 1.68M: 3360 sectors of 512 bytes, 21 a "
                  "track, 2 sides), label INSTALL; SETUPMN.ARV: disk 1 (only)"))
      << text.out;
}

TEST_F(Identify, DamagedUnrelatedAndUnreadableFilesAreToldAndTheRunGoesOn) {
  std::string cut = Text(single[0]);
  // The last 100 bytes hold all of README.TXT and the end of BIG.DAT's data, so the damage is
  // reported for BIG.DAT, the entry the volume now ends in.
  cut.resize(cut.size() - 100);
  WriteHostFile(dir / "CUT.ARV", cut);
  WriteHostFile(dir / "notes.txt", "just some text\n");
  WriteHostFile(dir / "broken.img.gz", "\x1F\x8B\x08\x00garbage that is no gzip stream");
  WriteHostFile(dir / "empty", "");
  fs::create_directory(dir / "folder");
  // One call gets all six files, and each must give one line in argument order, as the indexes
  // below assume. The missing file comes second, so the lines after it show that the run went on.
  ArvRun run =
      RunArv({"identify", "--json", (dir / "CUT.ARV").string(), (dir / "missing.img").string(),
              (dir / "notes.txt").string(), (dir / "broken.img.gz").string(),
              (dir / "empty").string(), (dir / "folder").string()});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Lines(run.out);
  // This has to be fatal, as lines[0] to lines[5] are read next.
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_TRUE(Has(lines[0], "\"kind\":\"volume\"")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "\"damage\":\"byte 295: the volume ends inside DATA\\\\BIG.DAT\"}"))
      << lines[0];
  EXPECT_TRUE(Has(lines[1], "\"kind\":\"unreadable\",\"error\":\"No such file or directory\""));
  // The whole line is compared, so an unrelated file must bring no further fields.
  EXPECT_EQ(lines[2], "{\"file\":" + std::string("\"") + (dir / "notes.txt").string() +
                          "\",\"kind\":\"other\"}");
  EXPECT_TRUE(Has(lines[3], "\"kind\":\"image\",\"container\":\"gzip\",\"damage\":")) << lines[3];
  EXPECT_TRUE(Has(lines[4], "\"kind\":\"other\"")) << lines[4];
  EXPECT_TRUE(Has(lines[5], "\"kind\":\"unreadable\",\"error\":\"not a regular file\""));
}

TEST_F(Identify, WholeFileChecksumsAreThoseOfTheHostTools) {
  WriteHostFile(dir / "SETUPMN.ARV", Text(single[0]));
  // The host tools mark a name containing a backslash by escaping it and starting the line with a
  // backslash. They find this file only if identify writes its line in the same way.
  WriteHostFile(dir / "with\\slash.bin", "odd name\n");
  for (const std::string kinds : {"sha256", "md5,sha256,sha1,crc32"}) {
    ArvRun run =
        RunArv({"identify", "--hashes=" + kinds, "SETUPMN.ARV", "with\\slash.bin"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    WriteHostFile(dir / "SUMS", run.out);
    // With several kinds in one list, each tool has to pick out its own lines and pass over the
    // others. No tool here checks the crc32 lines; that value is compared with zlib's below.
    for (const std::string tool : {"sha256sum", "md5sum", "sha1sum"}) {
      // A list with sha256 lines only has nothing for md5sum or sha1sum to check, and they would
      // fail on it.
      if (kinds == "sha256" && tool != "sha256sum") continue;
      support::ChildRun check = RunTool(tool, {"-c", "SUMS"}, dir.path());
      EXPECT_EQ(check.ExitStatus(), 0) << tool << "\n" << run.out << check.out << check.err;
      EXPECT_TRUE(Has(check.out, "SETUPMN.ARV: OK")) << check.out;
      EXPECT_TRUE(Has(check.out, "with\\slash.bin: OK")) << check.out;
    }
  }
  const std::string data = Text(single[0]);
  // Eight hexadecimal digits and the terminating zero; %08lx keeps leading zeros, which the JSON
  // value must have too.
  char crc[9];
  std::snprintf(
      crc, sizeof crc, "%08lx",
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  ArvRun json = RunArv({"identify", "--json", "--hashes=crc32", "SETUPMN.ARV"}, dir.path());
  EXPECT_TRUE(Has(json.out, ",\"hashes\":{\"crc32\":\"" + std::string(crc) + "\"}}")) << json.out;
  ArvRun bad = RunArv({"identify", "--hashes=sha3", "SETUPMN.ARV"}, dir.path());
  // An unknown checksum name is a usage error with status 2, not the 1 given for a file that
  // cannot be read.
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Has(bad.err, "no such checksum: \"sha3\"")) << bad.err;
}

TEST_F(Identify, TestChecksumsCheckAnExtractedTreeWithTheHostTools) {
  const fs::path first = WriteDisks(dir / "set", "SETUPMN.ARV", spanned);
  // The tree is extracted first, then `test` computes checksums from the archive alone, and the
  // host tools compare the two. An error in either command shows up as a mismatch.
  ASSERT_EQ(RunArv({"extract", "-q", "-d", (dir / "out").string(), first.string()}).status, 0);
  for (const std::string kinds : {"sha256", "md5", "md5,sha256"}) {
    ArvRun run = RunArv({"test", "-q", "--hashes=" + kinds, first.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // One line per entry and kind: three entries give 3 lines, or 6 for "md5,sha256". BIG.DAT
    // counts once although it is spread over the disks.
    EXPECT_EQ(Lines(run.out).size(), entries.size() * (kinds == "md5,sha256" ? 2 : 1)) << run.out;
    // The list is written into the extracted tree because its names are relative to that
    // directory.
    WriteHostFile(dir / "out" / "SUMS", run.out);
    for (const std::string tool : {"sha256sum", "md5sum"}) {
      // Cutting off "sum" turns the tool's name into the kind, sha256sum into sha256, so a tool
      // without lines in this list is left out.
      if (!Has(kinds, tool.substr(0, tool.size() - 3))) continue;
      support::ChildRun check = RunTool(tool, {"-c", "SUMS"}, dir / "out");
      EXPECT_EQ(check.ExitStatus(), 0) << run.out << check.out << check.err;
      // The stored name DATA\BIG.DAT must be printed with a forward slash, or the host tool would
      // not find the file.
      EXPECT_TRUE(Has(check.out, "DATA/BIG.DAT: OK")) << check.out;
    }
  }
  // The summary moves to standard error, so that the output is the checksum lines alone.
  ArvRun loud = RunArv({"test", "--hashes=sha1", first.string()});
  EXPECT_TRUE(Has(loud.err, "3 entries tested, all OK")) << loud.err;
  EXPECT_FALSE(Has(loud.out, "tested")) << loud.out;

  // In the JSON document, a whole entry carries its checksums and a damaged one none.
  std::vector<uint8_t> damaged = single[0];
  // README.TXT is stored uncompressed, so its text can be found in the volume. Changing its first
  // byte leaves BIG.DAT whole, and that entry's checksum is still expected below.
  const std::size_t readme = Text(damaged).find("Read me.");
  damaged[readme] ^= 0xFF;
  WriteHostFile(dir / "DAMAGED.ARV", Text(damaged));
  ArvRun json = RunArv({"test", "--json", "--hashes=crc32", (dir / "DAMAGED.ARV").string()});
  EXPECT_EQ(json.status, 1);
  const std::string big = Pattern(9000, 5);
  char crc[9];
  std::snprintf(
      crc, sizeof crc, "%08lx",
      crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
  EXPECT_TRUE(Has(json.out, "\"hashes\": {\"crc32\":\"" + std::string(crc) + "\"}")) << json.out;
  // The check goes line by line and so relies on the document keeping an entry's name and its
  // checksums on the same line.
  for (const std::string& line : Lines(json.out)) {
    if (Has(line, "README.TXT")) {
      EXPECT_FALSE(Has(line, "hashes")) << line;
    }
  }
}

}  // namespace
