// Options people expect from archivers they know: extract -n keeps what exists and still
// succeeds, test -v names each entry with its verdict, ls-image shows the long names an image
// carries.
#include <gtest/gtest.h>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/fat_image.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every test gets a fresh one-volume archive written as SET.ARV in a temporary directory, and arv
// runs with that directory as its working directory, which is why the arguments are relative
// names. The entries and the volume bytes stay in memory, so that a test can compare extracted
// files with them or write a damaged copy.
class EverydayOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    entries = {Entry("ONE.TXT", "one\r\n"), Entry("SUB\\TWO.TXT", Pattern(5000, 7)),
               Entry("THREE.TXT", Repeated("three\r\n", 100), EntryMethod::Compress)};
    volumes = Build(entries);
    // A fatal failure in SetUp keeps the test body from running, and it also guards the volumes[0]
    // just below.
    ASSERT_EQ(volumes.size(), 1u);
    WriteHostFile(dir / "SET.ARV", Text(volumes[0]));
  }
  TempDir dir;
  std::vector<ArchiveEntry> entries;
  std::vector<std::vector<uint8_t>> volumes;
};

TEST_F(EverydayOptions, SkipExistingNeverReplacesAndStillSucceeds) {
  struct Case {
    std::vector<std::string> options;
    int status;
    bool replaced;
  } cases[] = {
      {{"-n"}, 0, false},
      {{"--skip-existing", "-v"}, 0, false},
      {{}, 1, false},  // without it a kept file is a skipped entry
      {{"--overwrite"}, 0, true},
  };
  for (const Case& c : cases) {
    // Each case must start from the same two files. THREE.TXT left by the case before would count
    // as a third existing file and spoil "1 entry extracted, 2 kept".
    fs::remove_all(dir / "out");
    WriteHostFile(dir / "out/ONE.TXT", "mine");
    WriteHostFile(dir / "out/SUB/TWO.TXT", "mine too");
    std::vector<std::string> arguments = {"extract", "-d", "out"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("SET.ARV");
    ArvRun run = RunArv(arguments, dir.path());
    const std::string shown = c.options.empty() ? "(none)" : c.options[0];
    EXPECT_EQ(run.status, c.status) << shown << run.err;
    // Both sides are truth values: with replaced false the file must still read "mine", with
    // replaced true it must not.
    EXPECT_EQ(ReadHostFile(dir / "out/ONE.TXT") == "mine", !c.replaced) << shown;
    EXPECT_EQ(ReadHostFile(dir / "out/SUB/TWO.TXT") == "mine too", !c.replaced) << shown;
    EXPECT_TRUE(ReadHostFile(dir / "out/THREE.TXT") == Text(entries[2].data)) << shown;
    // Only the two skip-existing cases come in here. The case without options also keeps the
    // files, but as skipped entries with status 1.
    if (c.status == 0 && !c.replaced) {
      EXPECT_TRUE(Has(run.out, "1 entry extracted, 2 kept (they exist)")) << run.out;
      EXPECT_EQ(run.err, "") << shown;
    }
  }
  // This runs on the tree the --overwrite case left behind, where all three files exist.
  ArvRun verbose = RunArv({"extract", "-n", "-v", "-d", "out", "SET.ARV"}, dir.path());
  EXPECT_TRUE(Has(verbose.out, "kept: out/SUB/TWO.TXT (it exists)")) << verbose.out;

  ArvRun both = RunArv({"extract", "-n", "--overwrite", "SET.ARV"}, dir.path());
  EXPECT_EQ(both.status, 2);
  EXPECT_TRUE(Has(both.err, "excludes")) << both.err;
}

TEST_F(EverydayOptions, VerboseTestNamesEachEntryWithItsVerdict) {
  ArvRun whole = RunArv({"test", "-v", "SET.ARV"}, dir.path());
  EXPECT_EQ(whole.status, 0) << whole.err;
  // One search for the joined lines also checks their order and that nothing is printed between
  // them.
  EXPECT_TRUE(Has(whole.out, "ONE.TXT: OK\nSUB\\TWO.TXT: OK\nTHREE.TXT: OK\n")) << whole.out;

  // One byte of TWO.TXT's stored data changed: its CRC no longer holds.
  std::string damaged = Text(volumes[0]);
  // The pattern's first 64 bytes can be found because the data is stored as it is. Offset 100 is
  // inside the 5000 bytes, so no header changes, and a XOR with a nonzero value is sure to alter
  // the byte.
  const std::size_t at = damaged.find(Pattern(5000, 7).substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  damaged[at + 100] = static_cast<char>(damaged[at + 100] ^ 0x55);
  WriteHostFile(dir / "BAD.ARV", damaged);
  ArvRun bad = RunArv({"test", "-v", "BAD.ARV"}, dir.path());
  EXPECT_EQ(bad.status, 1) << bad.err;
  EXPECT_TRUE(Has(bad.out, "ONE.TXT: OK\nSUB\\TWO.TXT: FAILED\nTHREE.TXT: OK\n")) << bad.out;
  EXPECT_TRUE(Has(bad.err, "SUB\\TWO.TXT: Incorrect file checksum")) << bad.err;
}

TEST(ImageLongNames, LsImageShowsTheLongNamesBesideTheShortOnes) {
  if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TempDir dir;
  WriteHostFile(dir / "a", "long\r\n");
  WriteHostFile(dir / "b", "plain\r\n");
  const fs::path image = dir / "disk1.img";
  ASSERT_TRUE(fat_image::Make(image, 1440, "LONG"));
  ASSERT_TRUE(fat_image::MakeDirectory(image, "Program Files"));
  // The short name drops the blanks, keeps six letters and adds a number: "Read me first.txt"
  // becomes README~1.TXT.
  ASSERT_TRUE(fat_image::Copy(image, dir / "a", "Program Files/Read me first.txt"));
  ASSERT_TRUE(fat_image::Copy(image, dir / "b", "PLAIN.TXT"));
  ArvRun run = RunArv({"ls-image", image.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "  PROGRA~1\\  Program Files\\\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "  PROGRA~1\\README~1.TXT  Program Files\\Read me first.txt\n"))
      << run.out;
  // A name that is its own 8.3 form shows once.
  EXPECT_TRUE(Has(run.out, "  PLAIN.TXT\n")) << run.out;
}

}  // namespace
