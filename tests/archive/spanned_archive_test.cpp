// Archives made by the archive writer, compressed and spanned over several volumes, read back
// through ExtractMatching with a callback that changes the disk in the drive.
#include <gtest/gtest.h>

#include <random>

#include "archive/archive_codes.h"
#include "archive/extract_matching.h"
#include "archive_builder.h"
#include "archive_fixture.h"
#include "producer/archive_writer.h"

namespace testarchive {
namespace {

// Alternates 64-byte runs: bytes 0 to 63 repeat "setup ", bytes 64 to 127 are random, and so on.
// The data therefore compresses only in part and still fills several volumes, and the fixed seed
// gives the same bytes on each run.
std::vector<uint8_t> Sample(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] =
        (i / 64) % 2 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>("setup "[i % 6]);
  }
  return bytes;
}

class Spanned : public ArchiveDrive {
 protected:
  void SetUp() override {
    ArchiveDrive::SetUp();
    entries = {
        {"SETUP.EXE", Sample(30000, 1), 0x20, kSampleDateTime, EntryMethod::Default},
        {"SUB\\SETUP.INI", Sample(500, 2), 0x20, kSampleDateTime, EntryMethod::Store},
        {"DATA\\BBRD1.BMP", Sample(45000, 3), 0x21, kSampleDateTime, EntryMethod::Default},
        {"SETUPMN.EXE", Sample(20000, 4), 0x20, kSampleDateTime, EntryMethod::Default},
    };
    ArchiveOptions options;
    options.volumeSize = 16000;
    layout = BuildArchive(entries, options, volumes);
    ASSERT_TRUE(layout.ok) << layout.error;
    // With three volumes or more, a full extraction has to change disks at least twice, so the
    // order of the requests is tested too.
    ASSERT_GE(volumes.size(), 3u);
    Insert(1);
  }

  // Disks count from 1, so disk 2 is volumes[1]. Callers check the upper bound first. Every volume
  // goes under the same file name, as if the disk in the drive had been swapped.
  void Insert(uint16_t disk) {
    const std::vector<uint8_t>& v = volumes[disk - 1];
    Put("setup.arv", std::string(v.begin(), v.end()));
  }

  std::string Content(size_t entry) const {
    return std::string(entries[entry].data.begin(), entries[entry].data.end());
  }

  std::vector<ArchiveEntry> entries;
  std::vector<std::vector<uint8_t>> volumes;
  ArchiveResult layout;
};

TEST_F(Spanned, EveryEntryComesBackAcrossTheDisks) {
  std::vector<uint16_t> asked;
  // The path arrives in lower case although the archive is named in upper case below.
  script.onDisk = [&](const char* path, uint16_t wanted) {
    EXPECT_STREQ(path, "t:\\setup.arv");
    // Recorded before the bounds check, so a request past the last disk also shows up in the
    // comparison with expected.
    asked.push_back(wanted);
    if (wanted > volumes.size()) return false;
    Insert(wanted);
    return true;
  };
  EXPECT_EQ(ExtractMatching("T:\\SETUP.ARV", 0, "*.*", "T:\\OUT", true, RecordingCallback, 0), 0);
  std::vector<uint16_t> expected;
  // Starts at 2 because SetUp already inserted disk 1; three volumes would give {2, 3}.
  for (uint16_t d = 2; d <= volumes.size(); ++d) expected.push_back(d);
  EXPECT_EQ(asked, expected);  // each disk once, in order
  EXPECT_TRUE(SameBytes(Get("out/setup.exe"), Content(0)));
  EXPECT_TRUE(SameBytes(Get("out/sub/setup.ini"), Content(1)));
  EXPECT_TRUE(SameBytes(Get("out/data/bbrd1.bmp"), Content(2)));
  EXPECT_TRUE(SameBytes(Get("out/setupmn.exe"), Content(3)));
  // The mask keeps the DOS read-only, hidden, system and archive bits; 0x21 is read-only plus
  // archive, as the entry was given.
  EXPECT_EQ(dos::GetAttributes("T:\\OUT\\DATA\\BBRD1.BMP").value & 0x27, 0x21u);
}

TEST_F(Spanned, RefusedSecondDiskKeepsOnlyWholeEntries) {
  // No onDisk answer is set here, so the request for disk 2 is refused and the extraction ends
  // with ErrDiskAccess.
  EXPECT_EQ(ExtractMatching("T:\\SETUP.ARV", 0, "*.*", "T:\\OUT", false, RecordingCallback, 0),
            ErrDiskAccess);
  // The first entry runs onto the second disk: nothing of it may stay behind.
  ASSERT_EQ(layout.pieces[0].entry, 0u);
  // These two checks confirm the layout the test relies on; if the first entry fitted on disk 1,
  // its file would rightly remain.
  ASSERT_EQ(layout.pieces[1].entry, 0u);
  ASSERT_EQ(layout.pieces[1].diskNumber, 2);
  EXPECT_FALSE(Exists("out/setup.exe"));
  EXPECT_FALSE(Exists("out/setupmn.exe"));
}

// The pattern has no directory, yet it selects DATA\BBRD1.BMP. The skipped first entry already
// runs onto disk 2, so disks must be changed even to reach the match.
TEST_F(Spanned, PatternOnlyTakesWhatMatches) {
  script.onDisk = [&](const char*, uint16_t wanted) {
    if (wanted > volumes.size()) return false;
    Insert(wanted);
    return true;
  };
  EXPECT_EQ(
      ExtractMatching("T:\\SETUP.ARV", 0, "BBRD*.BMP", "T:\\OUT", false, RecordingCallback, 0), 0);
  EXPECT_TRUE(SameBytes(Get("out/bbrd1.bmp"), Content(2)));
  EXPECT_FALSE(Exists("out/setup.exe"));
  EXPECT_FALSE(Exists("out/setupmn.exe"));
}

}  // namespace
}  // namespace testarchive
