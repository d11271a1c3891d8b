// A disk that fills up during extraction, played by a file size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored) in a child process: a write past it falls short or fails as on a full disk.
// The entry that meets it fails with 903 and leaves no file, stored or compressed, split over
// disks or not; entries that fit come out; nothing beside the destination changes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/extract_matching.h"
#include "fault_drive.h"

namespace faults {
namespace {

void LimitFileSize(rlim_t size) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = size;
  setrlimit(RLIMIT_FSIZE, &limit);
}

class FullDisk : public FaultDrive {
 protected:
  // Disk 1 back in the drive, an empty destination.
  void Restart() {
    ReplaceWithCopy(archiveHost, Disk(1));
    script.answered = 0;
    ClearDestination();
  }

  std::string Content(std::size_t entry) const {
    return std::string(entries[entry].data.begin(), entries[entry].data.end());
  }

  // Every entry extracted on its own, in a child under the limit: "NAME=code " for each, and
  // the code that ended the walk. An entry split over disks whose transfer failed in an early
  // piece leaves the walk at that piece, so its later pieces come by as entries of their own
  // (and fail alike); such runs of one name are folded into one item here.
  std::string CodesUnderLimit(rlim_t limit) {
    auto codes = InChild([&] {
      LimitFileSize(limit);
      std::string out;
      ArchiveState* archive = nullptr;
      if (OpenArchive(kArchivePath, &archive, true, 0) != 0) return std::string("no archive");
      BlockHeader header;
      uint16_t walk = FirstBlock(archive, header);
      while (walk == 0) {
        const std::string name = header.name;
        const uint16_t code =
            ExtractEntry(archive, ("T:\\DEST\\" + name).c_str(), false, UserCallback, 0);
        out += name + "=" + std::to_string(code) + " ";
        walk = NextBlock(archive, header, UserCallback, 0);
      }
      CloseArchive(archive);
      return out + "end=" + std::to_string(walk);
    });
    if (!codes) return "child died";
    std::string folded;
    std::string last;
    std::size_t at = 0;
    while (at < codes->size()) {
      std::size_t end = codes->find(' ', at);
      if (end == std::string::npos) end = codes->size();
      const std::string item = codes->substr(at, end - at);
      if (item != last) folded += (folded.empty() ? "" : " ") + item;
      last = item;
      at = end + 1;
    }
    return folded;
  }

  uint16_t MatchingUnderLimit(rlim_t limit) {
    auto code = InChild([&] {
      LimitFileSize(limit);
      return std::to_string(
          ExtractMatching(kArchivePath, 0, "*.*", kDestination, false, UserCallback, 0));
    });
    return code ? static_cast<uint16_t>(std::stoi(*code)) : 0xFFFF;
  }

  const std::vector<ArchiveEntry> entries = {
      Entry("SMALL.TXT", Text(500), EntryMethod::Store),
      Entry("BIG.BIN", Noise(30000, 1), EntryMethod::Store),
      Entry("BIGC.BIN", Noise(30000, 2), EntryMethod::Compress),
      Entry("TEXT.TXT", Text(9000), EntryMethod::Compress),
      Entry("EMPTY.DAT", "", EntryMethod::Store),
  };
};

TEST_F(FullDisk, EntriesThatDoNotFitFailAndLeaveNothing) {
  // A write that fell short is a write error (29). Spanned, the later piece of an entry that
  // failed comes by alone and falls short of the recorded size (903).
  const struct {
    const char* what;
    int64_t volumeSize;
    const char* codes;
  } layouts[] = {
      {"one volume", 0, "SMALL.TXT=0 BIG.BIN=29 BIGC.BIN=29 TEXT.TXT=0 EMPTY.DAT=0 end=908"},
      {"spanned", 12000,
       "SMALL.TXT=0 BIG.BIN=29 BIG.BIN=903 BIGC.BIN=29 BIGC.BIN=903 TEXT.TXT=0 EMPTY.DAT=0 "
       "end=908"}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.what);
    ArchiveOptions options;
    options.volumeSize = layout.volumeSize;
    const ArchiveResult made = MakeArchive(entries, options);
    ASSERT_TRUE(made.ok);
    for (uint16_t n = 2; n <= made.volumePaths.size(); ++n) script.inserts.push_back(Disk(n));
    const Tree before = Outside();

    // Room for 10000 bytes per file: the big entries run out of it in their second chunk.
    Restart();
    // Every entry is tried; the first that did not fit is reported at the end.
    EXPECT_EQ(MatchingUnderLimit(10000), dos::kWriteFault);
    EXPECT_EQ(Extracted(), (Tree{{"small.txt", AsFile(Content(0))},
                                 {"text.txt", AsFile(Content(3))},
                                 {"empty.dat", AsFile("")}}));

    Restart();
    EXPECT_EQ(CodesUnderLimit(10000), layout.codes);

    // A disk full from the start: only the empty entry comes out.
    Restart();
    EXPECT_EQ(CodesUnderLimit(0),
              "SMALL.TXT=29 BIG.BIN=29 BIGC.BIN=29 TEXT.TXT=29 EMPTY.DAT=0 end=908");
    EXPECT_EQ(Extracted(), (Tree{{"empty.dat", AsFile("")}}));

    // The volume in the drive is whichever was inserted last; the rest is as it was.
    Tree after = Outside();
    after["drive/src/setup.arv"] = before.at("drive/src/setup.arv");
    EXPECT_EQ(after, before);
    Restart();
    script.inserts.clear();
  }
}

}  // namespace
}  // namespace faults
