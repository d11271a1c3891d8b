// Spanned archives kept as numbered files in one folder (SETUPMN.001, SETUPMN.002, ...), as
// people copy every floppy of a set: read as one set by list, test and extract, and volumes given
// one by one as files with --disk.
#include <gtest/gtest.h>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FlatSet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each entry larger than a volume, so that every disk change cuts an entry.
    entries = {Entry("ONE.DAT", Pattern(150000, 41)), Entry("TWO.DAT", Pattern(150000, 42)),
               Entry("SUB\\THREE.DAT", Pattern(90000, 43))};
    volumes = Build(entries, 140000);
    ASSERT_EQ(volumes.size(), 3u);
  }
  void WriteVolumes(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!names[i].empty()) WriteHostFile(dir / "set" / names[i], Text(volumes[i]));
    }
  }
  void ExpectExtracted(const fs::path& out) {
    EXPECT_TRUE(ReadHostFile(out / "ONE.DAT") == Text(entries[0].data));
    EXPECT_TRUE(ReadHostFile(out / "TWO.DAT") == Text(entries[1].data));
    EXPECT_TRUE(ReadHostFile(out / "SUB/THREE.DAT") == Text(entries[2].data));
  }
  TempDir dir;
  std::vector<ArchiveEntry> entries;
  std::vector<std::vector<uint8_t>> volumes;
};

TEST_F(FlatSet, NumberedFilesInOneFolderAreReadAsOneSet) {
  const std::vector<std::vector<std::string>> namings = {
      {"SETUPMN.001", "SETUPMN.002", "SETUPMN.003"},
      {"disk1.arv", "disk2.arv", "disk3.arv"},
      {"DISK1.ARV", "disk2.arv", "Disk3.Arv"},        // copied by hand, in any case
      {"setupmn.009", "SETUPMN.010", "setupmn.011"},  // the number grows a digit
  };
  for (const auto& names : namings) {
    fs::remove_all(dir / "set");
    fs::remove_all(dir / "out");
    WriteVolumes(names);
    const std::string first = "set/" + names[0];
    ArvRun listed = RunArv({"list", first}, dir.path());
    EXPECT_EQ(listed.status, 0) << names[0] << listed.err;
    EXPECT_TRUE(Has(listed.out, "SUB\\THREE.DAT")) << listed.out;
    ArvRun tested = RunArv({"test", first}, dir.path());
    EXPECT_EQ(tested.status, 0) << names[0] << tested.err;
    EXPECT_TRUE(Has(tested.out, "3 entries tested, all OK")) << tested.out;
    ArvRun extracted = RunArv({"extract", "-d", "out", first}, dir.path());
    EXPECT_EQ(extracted.status, 0) << names[0] << extracted.err;
    ExpectExtracted(dir / "out");
  }
}

TEST_F(FlatSet, DiskTakesVolumeFilesOfAnyName) {
  WriteHostFile(dir / "floppy/SETUPMN.ARV", Text(volumes[0]));
  WriteHostFile(dir / "later/second.bin", Text(volumes[1]));
  WriteHostFile(dir / "later/third", Text(volumes[2]));
  ArvRun run = RunArv({"extract", "-d", "out", "--disk", "later/second.bin", "--disk",
                       "later/third", "floppy/SETUPMN.ARV"},
                      dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectExtracted(dir / "out");
}

// Without a terminal a disk that cannot be had, or that is not the one asked for, ends the walk
// with a message that names it; nothing of the cut entry is left.
TEST_F(FlatSet, AMissingOrWrongVolumeIsNamed) {
  // Disk 2 of another archive, whose first entry is not the rest of the one cut on disk 1.
  std::vector<ArchiveEntry> others = {Entry("OTHER.DAT", Pattern(150000, 50)),
                                      Entry("MORE.DAT", Pattern(150000, 51))};
  std::vector<std::vector<uint8_t>> otherVolumes = Build(others, 140000);
  ASSERT_GE(otherVolumes.size(), 2u);
  struct Case {
    std::vector<std::string> names;  // "" leaves the volume out
    bool otherArchive;               // SETUPMN.002 comes from the other archive
    const char* said;
  } cases[] = {
      {{"SETUPMN.001", "", "SETUPMN.003"}, false, "no volume file for disk 2 (SETUPMN.002"},
      {{"disk1.arv", "", ""}, false, "no volume file for disk 2 (disk2.arv"},
      {{"SETUPMN.001", "", "SETUPMN.002"}, false, "holds disk 3 of the archive, not disk 2"},
      {{"SETUPMN.001", "", ""},
       true,
       "holds disk 2 of another archive (it begins with OTHER.DAT, "
       "not with the rest of ONE.DAT)"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "set");
    fs::remove_all(dir / "out");
    WriteVolumes({c.names[0], c.names[1], ""});
    if (!c.names[2].empty()) WriteHostFile(dir / "set" / c.names[2], Text(volumes[2]));
    if (c.otherArchive) WriteHostFile(dir / "set/SETUPMN.002", Text(otherVolumes[1]));
    ArvRun run = RunArv({"extract", "-d", "out", "set/" + c.names[0]}, dir.path());
    EXPECT_EQ(run.status, 2) << c.said << run.err;
    EXPECT_TRUE(Has(run.err, c.said)) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out/ONE.DAT")) << c.said;
    std::size_t left = 0;
    if (fs::exists(dir / "out")) {
      for (auto it = fs::recursive_directory_iterator(dir / "out");
           it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file()) ++left;
      }
    }
    EXPECT_EQ(left, 0u) << c.said;
  }
}

TEST_F(FlatSet, MissingVolumesArePassedOverWhenAskedFor) {
  WriteVolumes({"SETUPMN.001", "", "SETUPMN.003"});
  ArvRun run =
      RunArv({"extract", "--skip-missing-disks", "-d", "out", "set/SETUPMN.001"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Has(run.err, "disk 2 is missing")) << run.err;
  EXPECT_TRUE(fs::exists(dir / "out/SUB/THREE.DAT")) << run.err;
  EXPECT_FALSE(fs::exists(dir / "out/TWO.DAT"));
}

}  // namespace
