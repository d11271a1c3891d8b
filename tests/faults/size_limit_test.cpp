// An entry whose data holds more than its recorded unpackedSize: a damaged header, or a small
// hostile archive that would fill the disk before any size check. The output never grows past
// the recorded size, no more than that is offered to the callback as output, and the entry
// fails with 903 and leaves no file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/extract_matching.h"
#include "fault_drive.h"

namespace faults {
namespace {

class SizeLimit : public FaultDrive {
 protected:
  // Writes the archive, then sets the recorded unpackedSize of its one block.
  void MakeWithRecordedSize(const ArchiveEntry& entry, int32_t recorded) {
    const ArchiveResult layout = MakeArchive({entry});
    ASSERT_TRUE(layout.ok);
    ASSERT_EQ(layout.pieces.size(), 1u);
    std::string bytes = ReadHostFile(archiveHost);
    const std::size_t at =
        static_cast<std::size_t>(layout.pieces[0].headerOffset) + 17 + entry.name.size();
    for (int i = 0; i < 4; ++i) {
      bytes[at + static_cast<std::size_t>(i)] =
          static_cast<char>((static_cast<uint32_t>(recorded) >> (8 * i)) & 0xFF);
    }
    Replace(archiveHost, bytes);
  }

  // Size of the output file as it stands, found in the destination whatever its case.
  int64_t OutputSize() const {
    std::error_code ec;
    for (const auto& dir : fs::directory_iterator(drive, ec)) {
      if (Lower(dir.path().filename().string()) != "dest") continue;
      for (const auto& file : fs::directory_iterator(dir.path(), ec)) {
        struct stat info {};
        if (lstat(file.path().c_str(), &info) == 0) return info.st_size;
      }
    }
    return -1;
  }
};

TEST_F(SizeLimit, OutputStopsAtTheRecordedSize) {
  const struct {
    const char* what;
    ArchiveEntry entry;
    int32_t recorded;
  } cases[] = {
      {"stored, 20000 bytes for 100", Entry("BIG.BIN", Noise(20000, 1), EntryMethod::Store), 100},
      {"stored, 20000 bytes for 8192", Entry("BIG.BIN", Noise(20000, 1), EntryMethod::Store), 8192},
      {"stored, bytes for none", Entry("BIG.BIN", Text(10), EntryMethod::Store), 0},
      {"compressed, 4 MB of zeros for 1000",
       Entry("BOMB.BIN", std::string(4 << 20, '\0'), EntryMethod::Compress), 1000},
      {"compressed, one byte short", Entry("TEXT.TXT", Text(30000), EntryMethod::Compress), 29999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeWithRecordedSize(c.entry, c.recorded);
    ClearDestination();
    int64_t largestFile = 0;
    int64_t offered = 0;
    bool finished = false;
    script.observe = [&](const BlockHeader*, uint16_t code, uint16_t count) {
      largestFile = std::max(largestFile, OutputSize());
      if (code == ProgressOutput) offered += count;
      if (code == ProgressFinish) finished = true;
    };

    ArchiveState* archive = nullptr;
    ASSERT_EQ(OpenArchive(kArchivePath, &archive, true, 0), 0);
    BlockHeader header;
    ASSERT_EQ(FirstBlock(archive, header), 0);
    EXPECT_EQ(ExtractEntry(archive, "T:\\DEST\\OUT.BIN", false, UserCallback, 0), ErrCorrupted);
    CloseArchive(archive);
    EXPECT_TRUE(finished);
    EXPECT_LE(largestFile, c.recorded) << "the output grew past the recorded size";
    EXPECT_LE(offered, c.recorded);
    EXPECT_TRUE(Extracted().empty()) << "the failed entry's file stayed";
  }
}

}  // namespace
}  // namespace faults
