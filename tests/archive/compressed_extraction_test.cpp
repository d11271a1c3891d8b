/*
 * Extracts compressed entries from volumes built in memory and compares what comes out with the
 * content that went in. Seeded generators make the content, the encoder packs it into a block, and
 * OpenWith writes the volume and makes its first block current, which has to happen before
 * Extract. Two checks are told apart: the CRC over the compressed bytes, which a caller may
 * ignore, and the recorded unpacked size, which holds either way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/extract_matching.h"
#include "archive_builder.h"
#include "archive_fixture.h"
#include "producer/encoder.h"

namespace testarchive {
namespace {

// A small vocabulary makes the text compressible, and the fixed seed gives the same bytes on each
// run. The last word is cut off where size falls.
std::string Text(size_t size) {
  static const char* const kWords[] = {"setup ",  "archive ", "disk ", "volume ", "entry ",
                                       "window ", "file ",    "\r\n",  "copy ",   "the "};
  std::mt19937 random(3);
  std::string s;
  while (s.size() < size) s += kWords[random() % 10];
  s.resize(size);
  return s;
}

// Random bytes hardly compress, so they keep a stream long: 20000 of them alone need several reads
// of 8192 bytes.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::string Compress(const std::string& data) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeBuffer(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                           EncodeLevel::Fast, out)
                  .ok);
  return std::string(out.begin(), out.end());
}

// A compressed entry in one block: the CRC covers the compressed bytes.
Block Compressed(std::string name, const std::string& content,
                 uint32_t flags = PosOnly | MethodCompressed) {
  Block b = Stored(std::move(name), Compress(content), flags);
  // The block's data is the compressed stream, so the size after decoding has to be recorded
  // separately.
  b.unpackedSize = static_cast<int32_t>(content.size());
  return b;
}

class CompressedExtraction : public ArchiveDrive {
 protected:
  void TearDown() override {
    // Closed before the base class unmounts drive T, where the archive file lies.
    CloseArchive(archive);
    ArchiveDrive::TearDown();
  }
  void OpenWith(const std::vector<Block>& blocks) {
    // Closing first lets one test open several volumes in turn, each written over the same host
    // file.
    CloseArchive(archive);
    Put("a.arv", Volume(blocks));
    ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
    BlockHeader header;
    ASSERT_EQ(FirstBlock(archive, header), 0);
  }
  uint16_t Extract(bool ignoreChecksum = false) {
    return ExtractEntry(archive, "T:\\OUT.BIN", ignoreChecksum, RecordingCallback, 0);
  }
  ArchiveState* archive = nullptr;
};

TEST_F(CompressedExtraction, DecodesAndChecksTheCompressedBytes) {
  std::string content = Text(60000) + Noise(20000, 1);
  // With both method bits set the entry is still decoded as compressed.
  for (uint32_t method : {MethodCompressed, MethodCompressed | MethodStored}) {
    SCOPED_TRACE(method);
    Block b = Compressed("BIG.TXT", content, PosOnly | method);
    ASSERT_GT(b.data.size(), 8192u);  // more than one read
    OpenWith({b});
    script.calls.clear();
    EXPECT_EQ(Extract(), 0);
    EXPECT_TRUE(SameBytes(Get("out.bin"), content));
    std::string read;
    size_t output = 0;
    for (const Call& c : script.calls) {
      if (c.code == ProgressRead) read += c.data;
      if (c.code == ProgressOutput) output += c.count;
    }
    EXPECT_EQ(read, b.data);  // what the CRC ran over
    EXPECT_EQ(output, content.size());
  }
}

TEST_F(CompressedExtraction, AlteredDataOfTheRightSizeFailsTheChecksum) {
  std::string original = Text(30000);
  std::string altered = original;
  // No word of Text contains '#', so this byte differs for certain, while b.crc still belongs to
  // the stream of the original.
  altered[12345] = '#';
  Block b = Compressed("F.TXT", original);
  b.data = Compress(altered);  // still decodes to unpackedSize bytes
  b.dataSize.reset();
  OpenWith({b});
  EXPECT_EQ(Extract(), ErrChecksum);
  EXPECT_FALSE(Exists("out.bin"));
  OpenWith({b});
  EXPECT_EQ(Extract(true), 0);
  EXPECT_TRUE(SameBytes(Get("out.bin"), altered));
}

TEST_F(CompressedExtraction, SizeDifferenceFailsEvenWithoutTheChecksum) {
  Block b = Compressed("F.TXT", Text(5000));
  // 5000 bytes are decoded against 4999 recorded; ignoring the checksum does not switch this
  // comparison off.
  b.unpackedSize = 4999;
  OpenWith({b});
  EXPECT_EQ(Extract(true), ErrCorrupted);
  EXPECT_FALSE(Exists("out.bin"));
}

TEST_F(CompressedExtraction, DecoderStartsAfreshAfterABrokenStream) {
  std::string first = Text(40000);
  std::string second = Noise(3000, 2) + Text(3000);
  Block broken = Compressed("BROKEN.TXT", first);
  broken.data.resize(broken.data.size() / 2);  // the stream breaks off in the middle
  // The CRC is made to fit the half stream, so that the failure comes from the decoding.
  broken.crc = CrcOf(broken.data);
  broken.dataSize.reset();
  Put("a.arv", Volume({broken, Compressed("GOOD.TXT", second)}));
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "*.*", "T:\\OUT", false, RecordingCallback, 0),
            ErrCorrupted);  // the broken entry's, reported once the good one is out too
  EXPECT_FALSE(Exists("out/broken.txt"));
  EXPECT_TRUE(SameBytes(Get("out/good.txt"), second));
}

TEST_F(CompressedExtraction, StreamCutAcrossPieces) {
  std::string content = Text(25000) + Noise(5000, 4);
  std::string stream = Compress(content);
  // One byte in the first piece, one byte more than a full read of 8192, and one byte in the last
  // piece. The stream must have at least 8193 bytes, or substr throws.
  for (size_t cut : {size_t{1}, size_t{8193}, stream.size() - 1}) {
    SCOPED_TRACE(cut);
    Block one = Stored("SPLIT.BIN", stream.substr(0, cut), PosFirst | MethodCompressed);
    Block two = Stored("SPLIT.BIN", stream.substr(cut), PosLast | MethodCompressed);
    one.unpackedSize = two.unpackedSize = static_cast<int32_t>(content.size());
    // The CRC runs on across the pieces, so the last one records it for the whole stream.
    two.crc = CrcOf(stream);
    OpenWith({one, two});
    EXPECT_EQ(Extract(), 0);
    EXPECT_TRUE(SameBytes(Get("out.bin"), content));
  }
}

TEST_F(CompressedExtraction, AnExpandingStreamNeverGrowsPastTheRecordedSize) {
  std::string content(2'000'000, 'A');
  Block b = Compressed("BOMB.TXT", content);
  ASSERT_LT(b.data.size(), 100'000u);
  b.unpackedSize = 10000;
  OpenWith({b});
  script.onData = [&](const Call& c) {
    if (c.code == ProgressOutput) {
      // The callback comes before the write, so the size on disk plus count is the size the file
      // is about to have.
      EXPECT_LE(SizeOf("out.bin") + c.count, 10000u);
    }
    return true;
  };
  EXPECT_EQ(Extract(true), ErrCorrupted);
  size_t offered = 0;
  for (uint16_t n : script.Counts(ProgressOutput)) offered += n;
  EXPECT_LE(offered, 10000u);
  EXPECT_FALSE(Exists("out.bin"));
}

}  // namespace
}  // namespace testarchive
