// Split entries whose earlier pieces record a size other than the whole entry's (only the last
// piece's counts), and the guard that holds output to a bound no valid archive exceeds: the
// last piece's size where it lies ahead in the same volume, else what the data read can give.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/extract_matching.h"
#include "archive_builder.h"
#include "archive_fixture.h"

namespace testarchive {
namespace {

using SplitEntries = ArchiveDrive;

// The entry as two stored pieces in one volume, the first recording `firstSize`.
std::vector<Block> TwoPieces(const std::string& name, const std::string& data, std::size_t cut,
                             int32_t firstSize) {
  Block last = Stored(name, data, PosLast | MethodStored);
  last.data = data.substr(cut);
  Block first = last;
  first.flags = PosFirst | MethodStored;
  first.unpackedSize = firstSize;
  first.crc = 0;
  first.data = data.substr(0, cut);
  return {first, last};
}

std::size_t OfferedOutput(const CallbackScript& script) {
  std::vector<uint16_t> counts = script.Counts(ProgressOutput);
  return std::accumulate(counts.begin(), counts.end(), std::size_t{0});
}

TEST_F(SplitEntries, EarlierPiecesMayRecordAnySize) {
  const std::string data(30000, 'x');
  for (int32_t firstSize : {0, 1, 12000, 30000, 0x7FFFFFFF}) {
    SCOPED_TRACE(firstSize);
    Put("a.arv", Volume(TwoPieces("SETUPMN.EXE", data, 12000, firstSize)));
    ArchiveState* archive = nullptr;
    ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
    EXPECT_EQ(ExtractEntryTo(archive, -1, nullptr, 0), 0);
    CloseArchive(archive);
    // The path of the setup program: extraction by pattern, without directories.
    EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "SETUP*.*", "T:\\TMP", false, nullptr, 0), 0);
    EXPECT_TRUE(SameBytes(Get("tmp/setupmn.exe"), data));
  }
}

TEST_F(SplitEntries, OutputPastTheLastPiecesSizeIsNeverOffered) {
  // The first piece holds 100000 bytes; the last piece says the whole entry is 10.
  std::vector<Block> pieces = TwoPieces("BOMB.BIN", std::string(100010, 'b'), 100000, 0);
  pieces[1].unpackedSize = 10;
  Put("a.arv", Volume(pieces));
  ArchiveState* archive = nullptr;
  ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
  EXPECT_EQ(ExtractEntry(archive, "T:\\BOMB.BIN", false, RecordingCallback, 0), ErrCorrupted);
  CloseArchive(archive);
  EXPECT_LE(OfferedOutput(script), 10u);
  EXPECT_FALSE(Exists("bomb.bin"));
}

// With the last piece on the next disk, the piece in sight is bounded by what its data can give,
// not by the size it records.
TEST_F(SplitEntries, WithTheLastPieceOnTheNextDiskAPieceIsNotCutShort) {
  std::vector<Block> pieces = TwoPieces("BOMB.BIN", std::string(20010, 'b'), 20000, 0);
  VolumeHeader first;
  first.flags = PosFirst;
  Put("a.arv", Volume(first, {pieces[0]}));
  ArchiveState* archive = nullptr;
  ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
  // The next disk is refused: the piece in sight is all there is.
  EXPECT_EQ(ExtractEntry(archive, "T:\\BOMB.BIN", false, RecordingCallback, 0), ErrDiskAccess);
  CloseArchive(archive);
  EXPECT_EQ(OfferedOutput(script), 20000u);
  EXPECT_FALSE(Exists("bomb.bin"));
}

TEST_F(SplitEntries, FlatExtractionTakesTheNameAfterEitherSeparator) {
  Put("a.arv", Volume({Stored("SUB/SETUP.INF", "inf"), Stored("A\\B/SETUP.LST", "lst")}));
  ASSERT_TRUE(std::filesystem::create_directories(dir / "TMP" / "SUB"));
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "*.*", "T:\\TMP", false, nullptr, 0), 0);
  EXPECT_EQ(Get("tmp/setup.inf"), "inf");
  EXPECT_EQ(Get("tmp/setup.lst"), "lst");
  EXPECT_FALSE(Exists("tmp/sub/setup.inf"));
}

}  // namespace
}  // namespace testarchive
