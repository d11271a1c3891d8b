// `arv list`: the table and the JSON document against golden files, over an archive split across
// two disk directories.
#include <gtest/gtest.h>

#include <cstdlib>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;

// SOURCE_DIR in the environment wins over the ARV_SOURCE_DIR compiled in, so a built test can be
// pointed at another source tree without building it again.
std::filesystem::path GoldenPath(const std::string& name) {
  const char* source = std::getenv("SOURCE_DIR");
  std::filesystem::path root = source != nullptr ? source : ARV_SOURCE_DIR;
  return root / "tests" / "arv" / "golden" / name;
}

// Compares with the golden file; ARV_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& name, const std::string& actual) {
  // Only the presence of the variable counts: set to 0 or to nothing, it still rewrites the file.
  // The return skips the comparison, so such a run accepts whatever output it gets.
  if (std::getenv("ARV_UPDATE_GOLDEN") != nullptr) {
    WriteHostFile(GoldenPath(name), actual);
    return;
  }
  EXPECT_EQ(actual, ReadHostFile(GoldenPath(name))) << "golden file " << name;
}

class ListCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto volumes = GoldenVolumes();
    // A failed ASSERT here keeps the test body from running. The tests rely on exactly two
    // volumes, as they name disk1 and disk2 directly.
    ASSERT_EQ(volumes.size(), 2u);
    WriteDisks(dir.path(), "GOLDEN.ARV", volumes);
  }
  TempDir dir;
};

TEST_F(ListCommand, TableMatchesGolden) {
  ArvRun run = RunArv({"list", "disk1/GOLDEN.ARV"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectGolden("list.txt", run.out);
}

TEST_F(ListCommand, JsonMatchesGolden) {
  ArvRun run = RunArv({"list", "--json", "disk1/GOLDEN.ARV"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectGolden("list.json", run.out);
}

TEST_F(ListCommand, ArchiveInsideAnotherFileIsListedFromItsOffset) {
  std::vector<ArchiveEntry> entries = {Entry("A.TXT", "alpha"), Entry("B.TXT", "beta")};
  std::string archive = Text(Build(entries)[0]);
  // The 1000 pattern bytes put the archive's first byte at offset 1000, the value given to
  // --offset below. Without that option the same file must be refused.
  WriteHostFile(dir / "HOST.BIN", Pattern(1000) + archive);
  ArvRun plain = RunArv({"list", "HOST.BIN"}, dir.path());
  EXPECT_EQ(plain.status, 2);
  EXPECT_NE(plain.err.find("HOST.BIN: Not an archive file"), std::string::npos) << plain.err;
  ArvRun placed = RunArv({"list", "--offset", "1000", "HOST.BIN"}, dir.path());
  EXPECT_EQ(placed.status, 0) << placed.err;
  EXPECT_NE(placed.out.find("B.TXT"), std::string::npos);
  EXPECT_NE(placed.out.find("2 entries"), std::string::npos);
}

TEST_F(ListCommand, MissingNextDiskStopsTheWalk) {
  // SetUp has already written both disks, so this leaves a valid first volume whose successor
  // cannot be found.
  std::filesystem::remove_all(dir / "disk2");
  ArvRun run = RunArv({"list", "--json", "disk1/GOLDEN.ARV"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Unable to access required disk"), std::string::npos) << run.err;
  // What was read before the disk change is still reported, with the reason it stopped.
  EXPECT_NE(
      run.out.find("\"error\": {\"code\": 907, \"text\": \"Unable to access required disk\"}"),
      std::string::npos)
      << run.out;
}

TEST_F(ListCommand, ArchiveEndingInsideAnEntryIsMarked) {
  // The second disk holds nothing but its header: BIG.DAT never ends.
  std::string header = ReadHostFile(dir / "disk2" / "GOLDEN.ARV").substr(0, 14);
  // The disk is present this time, so the run gets past the disk change and ends with status 1,
  // not the 2 of a missing disk. The entry is marked in the table and the reason goes to standard
  // error.
  WriteHostFile(dir / "disk2" / "GOLDEN.ARV", header);
  ArvRun run = RunArv({"list", "disk1/GOLDEN.ARV"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("DATA\\BIG.DAT  (incomplete)"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("DATA\\BIG.DAT: the archive ends before the entry's last piece"),
            std::string::npos)
      << run.err;
}

}  // namespace
