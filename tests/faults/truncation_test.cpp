// Archives cut short at every position: inside the volume header, inside each block header, in
// each block's data, and on every block boundary. Whatever is left, nothing crashes, a cut
// inside anything ends in a code, only entries that lie wholly before the cut come out (whole
// and right), and nothing beside the destination changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/extract_matching.h"
#include "fault_drive.h"

namespace faults {
namespace {

// What listing the archive ends with: the walk's last code, 908 turned into 0.
uint16_t Walk() {
  ArchiveState* archive = nullptr;
  uint16_t code = OpenArchive(kArchivePath, &archive, true, 0);
  if (code != 0) return code;
  BlockHeader header;
  code = FirstBlock(archive, header);
  while (code == 0) code = NextBlock(archive, header, UserCallback, 0);
  CloseArchive(archive);
  return code == ErrEndOfArchive ? 0 : code;
}

class Truncation : public FaultDrive {
 protected:
  const std::vector<ArchiveEntry> entries = {
      Entry("SETUP.EXE", Noise(300, 1), EntryMethod::Store),
      Entry("SETUPMN.INF", Text(900), EntryMethod::Compress),
      Entry("EMPTY.DAT", "", EntryMethod::Store),
      Entry("SUB\\README.TXT", Text(120) + Noise(40, 2), EntryMethod::Compress),
  };

  std::string ContentOf(const std::string& storedName) const {
    for (const ArchiveEntry& e : entries) {
      if (e.name == storedName) return std::string(e.data.begin(), e.data.end());
    }
    return "";
  }
  // The destination's name of an entry (keepPaths false, names come out in lower case).
  static std::string OutputName(const std::string& storedName) {
    std::string name = storedName.substr(storedName.rfind('\\') + 1);
    return Lower(name);
  }
};

// The code a cut inside a block gives, by how far into the block it falls: the magic is
// incomplete, then the version, then the block runs past the end of the file.
uint16_t CodeInsideBlock(std::size_t into) {
  if (into < 4) return ErrBlockHeader;
  if (into < 6) return ErrArchiveVersion;
  return ErrCorrupted;
}

TEST_F(Truncation, SingleVolumeCutAtEveryPosition) {
  const ArchiveResult layout = MakeArchive(entries);
  ASSERT_TRUE(layout.ok);
  const std::string whole = ReadHostFile(Disk(1));
  Tree before = Outside();

  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE("archive cut to " + std::to_string(cut) + " of " + std::to_string(whole.size()) +
                 " bytes");
    Replace(archiveHost, whole.substr(0, cut));
    before["drive/src/setup.arv"] = AsFile(whole.substr(0, cut));
    ClearDestination();

    Tree expected;
    uint16_t expectedCode = 0;
    bool insideVolumeHeader = cut < 14;
    for (const PieceLayout& piece : layout.pieces) {
      const std::string& name = entries[piece.entry].name;
      const auto start = static_cast<std::size_t>(piece.headerOffset);
      const std::size_t end = start + 45 + name.size() + static_cast<std::size_t>(piece.dataSize);
      if (end <= cut) {
        expected[OutputName(name)] = AsFile(ContentOf(name));
      } else if (cut > start && expectedCode == 0) {
        expectedCode = CodeInsideBlock(cut - start);
      }
    }

    const uint16_t code =
        ExtractMatching(kArchivePath, 0, "*.*", kDestination, false, UserCallback, 0);
    if (insideVolumeHeader) {
      EXPECT_NE(code, 0) << "a cut volume header passed for an archive";
      EXPECT_EQ(Walk(), code);
    } else {
      EXPECT_EQ(code, expectedCode);
      EXPECT_EQ(Walk(), expectedCode);
    }
    EXPECT_EQ(Extracted(), expected);
    EXPECT_EQ(Outside(), before) << "something beside the destination changed";
    if (HasFailure()) break;  // one position tells; the rest would repeat it
  }
}

// Every volume of a spanned archive cut at every position, the others whole. An entry split
// across the cut must never come out partly; a cut on a block boundary of a volume that is not
// the last cannot be told from a shorter volume, so the walk may go on to the next disk.
TEST_F(Truncation, SpannedVolumesCutAtEveryPosition) {
  ArchiveOptions options;
  options.volumeSize = 300;
  const ArchiveResult layout = MakeArchive(entries, options);
  ASSERT_TRUE(layout.ok);
  const std::size_t volumeCount = layout.volumePaths.size();
  ASSERT_GE(volumeCount, 3u);
  const Tree before = Outside();

  for (std::size_t volume = 1; volume <= volumeCount; ++volume) {
    const std::string whole = ReadHostFile(Disk(static_cast<uint16_t>(volume)));
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE("volume " + std::to_string(volume) + " cut to " + std::to_string(cut) + " of " +
                   std::to_string(whole.size()) + " bytes");
      // The volumes as the user has them: the writer's, one of them replaced by a cut copy.
      const fs::path cutCopy = root / "cut.arv";
      Replace(cutCopy, whole.substr(0, cut));
      std::vector<fs::path> copies;
      for (std::size_t v = 1; v <= volumeCount; ++v) {
        copies.push_back(v == volume ? cutCopy : Disk(static_cast<uint16_t>(v)));
      }
      ReplaceWithCopy(archiveHost, copies[0]);
      script.inserts.assign(copies.begin() + 1, copies.end());
      script.answered = 0;
      ClearDestination();

      // Entries whose pieces all lie in volumes before the cut one, or before the cut.
      Tree complete;
      for (std::size_t e = 0; e < entries.size(); ++e) {
        bool wholeEntry = true;
        for (const PieceLayout& piece : layout.pieces) {
          if (piece.entry != e) continue;
          const std::size_t end = static_cast<std::size_t>(piece.headerOffset) + 45 +
                                  entries[e].name.size() + static_cast<std::size_t>(piece.dataSize);
          if (piece.diskNumber > volume || (piece.diskNumber == volume && end > cut)) {
            wholeEntry = false;
          }
        }
        if (wholeEntry) complete[OutputName(entries[e].name)] = AsFile(ContentOf(entries[e].name));
      }

      const uint16_t code =
          ExtractMatching(kArchivePath, 0, "*.*", kDestination, false, UserCallback, 0);
      EXPECT_TRUE(code == 0 || (code >= ErrNotArchive && code <= ErrDiskAccess)) << code;
      const Tree got = Extracted();
      for (const auto& [name, content] : complete) {
        EXPECT_EQ(got.count(name), 1u) << name << " lies before the cut but did not come out";
      }
      for (const auto& [name, content] : got) {
        bool known = false;
        for (const ArchiveEntry& e : entries) {
          if (OutputName(e.name) == name) {
            known = true;
            EXPECT_EQ(content, AsFile(ContentOf(e.name))) << name << " came out damaged";
          }
        }
        EXPECT_TRUE(known) << "stray output " << name;
      }
      EXPECT_EQ(Outside(), [&] {
        Tree t = before;
        t["cut.arv"] = AsFile(whole.substr(0, cut));
        // The drive holds whichever volume was inserted last, unchanged.
        const fs::path& inDrive =
            script.answered == 0 ? copies[0] : script.inserts[script.answered - 1];
        t["drive/src/setup.arv"] = AsFile(ReadHostFile(inDrive));
        return t;
      }()) << "something beside the destination changed";
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace faults
