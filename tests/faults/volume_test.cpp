// A spanned archive whose next disk does not come: refused, missing from the drive, the same
// disk again, or a wrong one. The entry that runs onto that disk fails with 907 and leaves no
// output; the entries of the first disk come out; nothing else changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/extract_matching.h"
#include "fault_drive.h"

namespace faults {
namespace {

class Volumes : public FaultDrive {
 public:
  fs::path VolumeFile(uint16_t n) const { return Disk(n); }
  std::string Content(std::size_t entry) const {
    return std::string(entries[entry].data.begin(), entries[entry].data.end());
  }

 protected:
  void SetUp() override {
    FaultDrive::SetUp();
    ArchiveOptions options;
    options.method = EntryMethod::Store;
    options.volumeSize = 1000;
    layout = MakeArchive(entries, options);
    ASSERT_TRUE(layout.ok);
    ASSERT_EQ(layout.volumePaths.size(), 3u);
    // The layout the cases rely on: two entries on disk 1, the third runs onto disk 2.
    ASSERT_EQ(layout.pieces[0].diskNumber, 1);
    ASSERT_EQ(layout.pieces[1].diskNumber, 1);
    ASSERT_EQ(layout.pieces[2].entry, 2u);
    ASSERT_EQ(layout.pieces[2].diskNumber, 1);
    ASSERT_EQ(layout.pieces[3].entry, 2u);
    ASSERT_EQ(layout.pieces[3].diskNumber, 2);
  }

  const std::vector<ArchiveEntry> entries = {
      Entry("SETUP.EXE", Noise(300, 1)),
      Entry("SETUPMN.INF", Text(200)),
      Entry("SPLIT.BIN", Noise(1200, 2)),
      Entry("LAST.TXT", Text(100)),
  };
  ArchiveResult layout;
};

struct DiskCase {
  const char* what;
  std::function<std::vector<fs::path>(const Volumes&)> inserts;
};

TEST_F(Volumes, NextDiskThatDoesNotComeFailsWith907) {
  auto disk = [](uint16_t n) {
    return [n](const Volumes& v) { return std::vector<fs::path>{v.VolumeFile(n)}; };
  };
  const DiskCase cases[] = {
      {"refused", [](const Volumes&) { return std::vector<fs::path>{}; }},
      {"not in the drive", [](const Volumes&) { return std::vector<fs::path>{fs::path()}; }},
      {"the first disk again", disk(1)},
      {"the third disk instead of the second", disk(3)},
  };
  const Tree before = Outside();
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceWithCopy(archiveHost, Disk(1));
    ClearDestination();
    script = DiskScript{c.inserts(*this), archiveHost, {}, 0, {}};

    EXPECT_EQ(ExtractMatching(kArchivePath, 0, "*.*", kDestination, false, UserCallback, 0),
              ErrDiskAccess);
    EXPECT_EQ(script.wanted, (std::vector<uint16_t>{2}));
    EXPECT_EQ(Extracted(),
              (Tree{{"setup.exe", AsFile(Content(0))}, {"setupmn.inf", AsFile(Content(1))}}));
    Tree expectedOutside = before;
    if (!script.inserts.empty() && script.inserts[0].empty()) {
      expectedOutside.erase("drive/src/setup.arv");
    } else if (!script.inserts.empty()) {
      expectedOutside["drive/src/setup.arv"] = AsFile(ReadHostFile(script.inserts[0]));
    }
    EXPECT_EQ(Outside(), expectedOutside);
  }
}

// The split entry on its own: the code comes back from ExtractEntry, and the part of the file
// written from the first disk is gone.
TEST_F(Volumes, SplitEntryLeavesNoPartialFile) {
  const fs::path wrongDisk = VolumeFile(3);
  script.inserts = {wrongDisk};
  ArchiveState* archive = nullptr;
  ASSERT_EQ(OpenArchive(kArchivePath, &archive, true, 0), 0);
  BlockHeader header;
  ASSERT_EQ(FirstBlock(archive, header), 0);
  ASSERT_EQ(NextBlock(archive, header, UserCallback, 0), 0);
  ASSERT_EQ(NextBlock(archive, header, UserCallback, 0), 0);
  ASSERT_STREQ(header.name, "SPLIT.BIN");

  std::vector<uint16_t> codes;
  script.observe = [&](const BlockHeader*, uint16_t code, uint16_t) { codes.push_back(code); };
  EXPECT_EQ(ExtractEntry(archive, "T:\\DEST\\SPLIT.BIN", false, UserCallback, 0), ErrDiskAccess);
  CloseArchive(archive);
  EXPECT_EQ(codes.front(), ProgressStart);  // the file was made and written to
  EXPECT_EQ(codes.back(), ProgressFinish);
  EXPECT_TRUE(Extracted().empty());
}

TEST_F(Volumes, TheRightDisksExtractEverything) {
  script.inserts = {VolumeFile(2), VolumeFile(3)};
  EXPECT_EQ(ExtractMatching(kArchivePath, 0, "*.*", kDestination, false, UserCallback, 0), 0);
  EXPECT_EQ(script.wanted, (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(Extracted(), (Tree{{"setup.exe", AsFile(Content(0))},
                               {"setupmn.inf", AsFile(Content(1))},
                               {"split.bin", AsFile(Content(2))},
                               {"last.txt", AsFile(Content(3))}}));
}

}  // namespace
}  // namespace faults
