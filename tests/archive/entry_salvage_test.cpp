// The salvaging walk and transfer on archives laid out byte by byte: sizes that disagree with
// the data, chains of pieces that break off, pieces whose entry was lost, unknown methods.
#include "archive/entry_salvage.h"

#include <gtest/gtest.h>

#include "archive/archive_codes.h"
#include "archive/entry_walk.h"
#include "archive_builder.h"
#include "archive_fixture.h"
#include "fileservices/file_primitives.h"
#include "producer/encoder.h"

namespace testarchive {
namespace {

// What the walk handed over for one entry. The file is kept as a DOS path such as T:\0.OUT,
// because the output is not named after the entry.
struct Salvaged {
  std::string name;
  SalvageOutcome outcome;
  std::string file;
};

// The result of a whole walk: the entries in archive order, the stretches that were passed over,
// and the code that ended it.
struct Walked {
  std::vector<Salvaged> entries;
  std::vector<SalvageGap> gaps;
  uint16_t code = 0;
};

// Where SalvageToFile puts its results. Walk sets it just for the time of the walk; the visitor
// dereferences it without a check, so it must not run outside that time.
std::vector<Salvaged>* into = nullptr;

Block Compressed(std::string name, const std::string& content) {
  std::vector<uint8_t> packed;
  EXPECT_TRUE(EncodeBuffer(reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                           EncodeLevel::Fast, packed)
                  .ok);
  Block b = Stored(std::move(name), std::string(packed.begin(), packed.end()),
                   PosOnly | MethodCompressed);
  // The block holds the packed bytes, so the length of the content has to be recorded here.
  b.unpackedSize = static_cast<int32_t>(content.size());
  return b;
}

// The visitor that the walk calls for an entry. Files are numbered by the results so far
// (T:\0.OUT, T:\1.OUT), so a repeated or damaged entry name cannot collide. The outcome's code
// goes back to the walk, which carries on after a damaged entry.
uint16_t SalvageToFile(SalvageCursor& cursor, const BlockHeader& header, void*) {
  const std::string path = "T:\\" + std::to_string(into->size()) + ".OUT";
  int16_t output = FileCreate(path);
  EXPECT_NE(output, -1);
  Salvaged salvaged{header.name, {}, path};
  SalvageEntryTo(cursor, output, salvaged.outcome);
  // Closed before the result is recorded, so the whole file can be read back afterwards.
  FileClose(output);
  into->push_back(salvaged);
  return salvaged.outcome.code;
}

class SalvageWalkTest : public ArchiveDrive {
 protected:
  // Writes the volume, opens it and lets the walk run to its end, copying gaps and code out before
  // the archive is closed. The walk starts from the freshly opened archive, with no FirstBlock
  // before it. Because this returns a value it cannot use ASSERT, hence the check for null.
  Walked Walk(const std::string& volume) {
    Put("a.arv", volume);
    ArchiveState* archive = nullptr;
    Walked walked;
    EXPECT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
    if (archive == nullptr) return walked;
    into = &walked.entries;
    BlockHeader header{};
    SalvageWalk walk =
        WalkForSalvage(archive, header, SalvageToFile, nullptr, RecordingCallback, 0);
    into = nullptr;
    walked.gaps = walk.gaps;
    walked.code = walk.code;
    CloseArchive(archive);
    return walked;
  }
  // Get adds the drive itself, so the first three characters are dropped: T:\0.OUT becomes 0.OUT.
  std::string Output(const Salvaged& salvaged) { return Get(salvaged.file.substr(3)); }
};

TEST_F(SalvageWalkTest, SizesThatDisagreeWithTheDataAreNeverWhole) {
  // The recorded size is larger than the data, whose own CRC is recorded.
  Block longer = Stored("LONGER.TXT", "short");
  longer.unpackedSize = 9;
  // Two pieces giving 8 bytes, the last recording 6.
  Block first = Stored("CUT.TXT", "abcd", PosFirst | MethodStored);
  Block last = Stored("CUT.TXT", "efgh", PosLast | MethodStored);
  last.unpackedSize = 6;
  // The CRC fits all 8 bytes, so the size is the one thing wrong with this entry.
  last.crc = CrcOf("abcdefgh");
  Walked walked = Walk(Volume({longer, first, last, Stored("FINE.TXT", "fine")}));
  EXPECT_EQ(walked.code, ErrEndOfArchive);
  ASSERT_EQ(walked.entries.size(), 3u);

  const SalvageOutcome& a = walked.entries[0].outcome;
  EXPECT_EQ(a.code, ErrCorrupted);
  EXPECT_EQ(a.status, SalvageStatus::Damaged);
  // The 4 bytes that are lacking are filled with zeros up to the recorded 9, and listed as missing
  // from offset 5. The explicit length is needed because the literal contains zeros.
  EXPECT_EQ(Output(walked.entries[0]), std::string("short\0\0\0\0", 9));
  ASSERT_EQ(a.missing.size(), 1u);
  EXPECT_EQ(a.missing[0].offset, 5);
  EXPECT_EQ(a.missing[0].length, 4);

  const SalvageOutcome& b = walked.entries[1].outcome;
  EXPECT_EQ(b.code, ErrCorrupted);
  EXPECT_EQ(b.written, 6);
  EXPECT_EQ(Output(walked.entries[1]), "abcdef");  // never more than the recorded size
  EXPECT_TRUE(b.suspect);

  EXPECT_EQ(walked.entries[2].outcome.status, SalvageStatus::Whole);
  EXPECT_EQ(Output(walked.entries[2]), "fine");
}

TEST_F(SalvageWalkTest, DecodingPastTheRecordedSizeKeepsWhatCameBeforeIt) {
  // More than one chunk of output, recorded as 10000 bytes.
  std::string text;
  while (text.size() < 30000) text += "A line of text that repeats, " + std::to_string(text.size());
  Block longer = Compressed("LONGER.TXT", text);
  longer.unpackedSize = 10000;
  Walked walked = Walk(Volume({longer}));
  ASSERT_EQ(walked.entries.size(), 1u);
  const SalvageOutcome& outcome = walked.entries[0].outcome;
  EXPECT_EQ(outcome.code, ErrCorrupted);
  EXPECT_EQ(outcome.written, 10000);
  // The first bad position is the end of the file: all 10000 bytes match the original, yet the
  // entry stays suspect because more followed.
  EXPECT_EQ(outcome.firstBad, 10000);
  EXPECT_TRUE(outcome.suspect);
  EXPECT_EQ(Output(walked.entries[0]), text.substr(0, 10000));
}

TEST_F(SalvageWalkTest, AMethodThatChangesWithinAnEntryStopsItThere) {
  // A stored piece continued by a compressed one, and the other way round: the file holds what
  // came before the change, never decoded bytes laid over stored ones.
  const std::string text(3000, 'q');
  Block storedFirst = Stored("MIXED1.TXT", "stored bytes", PosFirst | MethodStored);
  // 12 stored bytes and 3000 decoded ones. Both pieces record the sum, so the size gives no reason
  // to stop and the change of method has to.
  storedFirst.unpackedSize = 12 + 3000;
  Block compressedLast = Compressed("MIXED1.TXT", text);
  compressedLast.flags = PosLast | MethodCompressed;
  compressedLast.unpackedSize = 12 + 3000;
  Block compressedFirst = Compressed("MIXED2.TXT", text);
  compressedFirst.flags = PosFirst | MethodCompressed;
  compressedFirst.unpackedSize = 3000 + 4;
  Block storedLast = Stored("MIXED2.TXT", "tail", PosLast | MethodStored);
  storedLast.unpackedSize = 3000 + 4;
  Walked walked = Walk(Volume({storedFirst, compressedLast, compressedFirst, storedLast}));
  ASSERT_EQ(walked.entries.size(), 2u);
  for (const Salvaged& salvaged : walked.entries) {
    SCOPED_TRACE(salvaged.name);
    const SalvageOutcome& outcome = salvaged.outcome;
    EXPECT_EQ(outcome.status, SalvageStatus::Damaged);
    // The length of the file is compared with the outcome's own count, whatever is put after the
    // change; the lines below fix the part before it.
    EXPECT_EQ(static_cast<int64_t>(Output(salvaged).size()), outcome.written);
  }
  EXPECT_EQ(Output(walked.entries[0]).substr(0, 12), "stored bytes");
  EXPECT_EQ(walked.entries[0].outcome.firstBad, 12);
  EXPECT_EQ(Output(walked.entries[1]).substr(0, 3000), text);
  EXPECT_EQ(walked.entries[1].outcome.firstBad, 3000);
}

TEST_F(SalvageWalkTest, BrokenChainsAndLostStartsArePassedOver) {
  // A first piece whose continuation never comes, then a piece whose entry never began.
  Block open = Stored("OPEN.TXT", "head", PosFirst | MethodStored);
  // 4 of 10 bytes are there. The next block begins another entry, which shows that the chain is
  // broken.
  open.unpackedSize = 10;
  Block orphan = Stored("ORPHAN.TXT", "tail", PosLast | MethodStored);
  Block unknown = Stored("ODD.TXT", "odd", PosOnly);
  Walked walked =
      Walk(Volume({open, Stored("NEXT.TXT", "next"), orphan, unknown, Stored("LAST.TXT", "last")}));
  EXPECT_EQ(walked.code, ErrEndOfArchive);
  // Five blocks give four entries: the orphan is skipped without a call to the visitor, while the
  // entry with an unknown method is still handed over and reports its code.
  ASSERT_EQ(walked.entries.size(), 4u);
  EXPECT_EQ(walked.entries[0].name, "OPEN.TXT");
  EXPECT_EQ(walked.entries[0].outcome.status, SalvageStatus::Damaged);
  // The 4 bytes of the piece are kept and 6 zeros fill the file up to the recorded size.
  EXPECT_EQ(Output(walked.entries[0]), std::string("head\0\0\0\0\0\0", 10));
  EXPECT_EQ(walked.entries[0].outcome.firstBad, 4);
  EXPECT_FALSE(walked.entries[0].outcome.finalSeen);
  EXPECT_EQ(walked.entries[1].name, "NEXT.TXT");
  EXPECT_EQ(walked.entries[1].outcome.status, SalvageStatus::Whole);
  EXPECT_EQ(walked.entries[2].name, "ODD.TXT");
  EXPECT_EQ(walked.entries[2].outcome.code, ErrUnknownMethod);
  EXPECT_EQ(walked.entries[3].name, "LAST.TXT");
  EXPECT_EQ(Output(walked.entries[3]), "last");
  // A gap stands for bytes where no block could be read. The orphan's header is sound, so skipping
  // it leaves none.
  EXPECT_TRUE(walked.gaps.empty());
}

TEST_F(SalvageWalkTest, ASearchTakesNoMagicInsideDataForABlock) {
  // Behind a zeroed header, entry data that spells the block magic is passed over.
  const std::string decoy = "xxBLCKyyyy" + std::string(60, 'z');
  std::string volume =
      Volume({Stored("A.TXT", "aaaa"), Stored("DECOY.BIN", decoy), Stored("B.TXT", "bbbb")});
  // The name begins 17 bytes into a block header, so this is where the decoy's header starts.
  // Zeroing its first 8 bytes makes the walk search for the next block.
  const std::size_t header = volume.find("DECOY.BIN") - 17;
  std::fill(volume.begin() + static_cast<long>(header),
            volume.begin() + static_cast<long>(header) + 8, '\0');
  Walked walked = Walk(volume);
  ASSERT_EQ(walked.entries.size(), 2u);
  EXPECT_EQ(walked.entries[1].name, "B.TXT");
  EXPECT_EQ(Output(walked.entries[1]), "bbbb");
  ASSERT_EQ(walked.gaps.size(), 1u);
  EXPECT_EQ(walked.gaps[0].bytes.offset, static_cast<int64_t>(header));
  // The gap reaches to the header of B.TXT: 54 bytes of header and name plus 70 of data, 124 in
  // all, starting at offset 68.
  EXPECT_EQ(walked.gaps[0].bytes.length, static_cast<int64_t>(volume.find("B.TXT") - 17 - header));
}

}  // namespace
}  // namespace testarchive
