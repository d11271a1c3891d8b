// A destination that holds a symlink where an output file or directory will be: nothing is
// written through it, wherever it points (a file beyond the drive, one that does not exist yet,
// a file of the drive beside the destination, a directory beyond the drive). The link stays as
// it was; the entries that do not meet a link come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/extract_matching.h"
#include "fault_drive.h"
#include "platform/dos.h"

namespace faults {
namespace {

class Symlinks : public FaultDrive {
 protected:
  void SetUp() override {
    FaultDrive::SetUp();
    ASSERT_TRUE(MakeArchive(entries).ok);
    WriteHostFile(outside / "target.txt", "not to be overwritten\n");
    fs::create_directories(outside / "dir");
    fs::create_directories(drive / "DEST");
  }

  std::string Content(std::size_t entry) const {
    return std::string(entries[entry].data.begin(), entries[entry].data.end());
  }

  const std::vector<ArchiveEntry> entries = {
      Entry("SETUP.EXE", Noise(500, 1), EntryMethod::Store),
      Entry("SUB\\README.TXT", Text(300), EntryMethod::Compress),
      Entry("OTHER.TXT", Text(50), EntryMethod::Store),
  };
};

TEST_F(Symlinks, OutputIsNeverWrittenThroughALink) {
  const struct {
    const char* what;
    const char* link;  // below the destination
    fs::path target;
  } cases[] = {
      {"file beyond the drive", "SETUP.EXE", outside / "target.txt"},
      {"file that does not exist yet", "SETUP.EXE", outside / "new.txt"},
      {"file beside the destination", "SETUP.EXE", drive / "keep.txt"},
      {"relative link to a file beside the destination", "SETUP.EXE", "../keep.txt"},
      {"directory beyond the drive", "SUB", outside / "dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearDestination();
    fs::create_directories(drive / "DEST");
    fs::create_symlink(c.target, drive / "DEST" / c.link);
    const Tree before = Outside();

    // The entry that would go through the link is refused, and that is reported.
    EXPECT_EQ(ExtractMatching(kArchivePath, 0, "*.*", kDestination, true, UserCallback, 0),
              dos::kAccessDenied);

    EXPECT_EQ(Outside(), before) << "written through the link";
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    const Tree got = Extracted();
    EXPECT_EQ(got.at("other.txt"), AsFile(Content(2)));
    if (std::string(c.link) == "SETUP.EXE") {
      EXPECT_EQ(got.at("setup.exe"), "link to " + c.target.string());
      EXPECT_EQ(got.at("sub/readme.txt"), AsFile(Content(1)));
    } else {
      EXPECT_EQ(got.at("setup.exe"), AsFile(Content(0)));
      EXPECT_EQ(Snapshot(drive / "DEST").at("sub"), "link to " + c.target.string());
      EXPECT_EQ(got.count("sub/readme.txt"), 0u);
    }
  }
}

// The entry that meets the link fails as an output file that cannot be made: code 5, and no
// callback is made for it.
TEST_F(Symlinks, EntryMeetingALinkFailsWith5) {
  fs::create_symlink(outside / "new.txt", drive / "DEST" / "SETUP.EXE");
  std::vector<uint16_t> codes;
  script.observe = [&](const BlockHeader*, uint16_t code, uint16_t) { codes.push_back(code); };
  ArchiveState* archive = nullptr;
  ASSERT_EQ(OpenArchive(kArchivePath, &archive, true, 0), 0);
  BlockHeader header;
  ASSERT_EQ(FirstBlock(archive, header), 0);
  EXPECT_EQ(ExtractEntry(archive, "T:\\DEST\\SETUP.EXE", false, UserCallback, 0),
            dos::kAccessDenied);
  CloseArchive(archive);
  EXPECT_TRUE(codes.empty());
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_TRUE(fs::is_symlink(drive / "DEST" / "SETUP.EXE"));
}

}  // namespace
}  // namespace faults
