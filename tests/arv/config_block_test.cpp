// Finding the bootstrap's configuration block by its signatures and reserved fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/arv/sources/config_block.h"

namespace {

using namespace arv;

// Builds 148-byte configuration blocks in memory and checks that the search reports each with its
// position and two offsets, and passes over near misses. Block lays out the bytes, Find hands them
// to the in-memory search, and the last test writes them to a temporary file for the file search.
std::string Block(uint32_t self = 0, uint32_t archive = 0) {
  std::string b = "\x53\x7e\x53\x7e";
  for (uint32_t v : {self, archive}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  }
  b.append(8, '\0');
  b.append(128, '\xaa');
  return b;
}

std::vector<FoundConfigBlock> Find(const std::string& bytes) {
  return FindConfigBlocks(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ConfigBlock, FoundOnlyWithSignaturesAndFill) {
  std::string code(300, 'x');
  EXPECT_EQ(Find(code).size(), 0u);

  std::string one = code + Block(18704, 0) + code;
  auto found = Find(one);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].position, 300u);
  EXPECT_EQ(found[0].selfOffset, 18704u);
  EXPECT_EQ(found[0].archiveOffset, 0u);

  // Byte 100 lies in the fill, which runs from 20 to 147, and byte 2 begins the second signature,
  // so each damaged copy differs from a good block in one byte.
  std::string brokenFill = Block();
  brokenFill[100] = '\0';
  EXPECT_EQ(Find(code + brokenFill).size(), 0u);
  std::string oneSignature = Block();
  oneSignature[2] = 0;
  EXPECT_EQ(Find(code + oneSignature).size(), 0u);
  EXPECT_EQ(Find(Block().substr(0, 147)).size(), 0u);  // cut short by the file's end

  EXPECT_EQ(Find(Block() + code + Block()).size(), 2u);
}

TEST(ConfigBlock, OffsetsAreWrittenLittleEndian) {
  std::string b = Block();
  WriteConfigOffsets(reinterpret_cast<uint8_t*>(b.data()), 0x00004910, 0x01020304);
  // The length 8 is needed because the expected bytes contain zeros, at which a plain literal
  // would end.
  EXPECT_EQ(b.substr(4, 8), std::string("\x10\x49\x00\x00\x04\x03\x02\x01", 8));
  EXPECT_TRUE(IsConfigBlock(reinterpret_cast<const uint8_t*>(b.data())));
}

TEST(ConfigBlock, FileSearchSeesABlockAcrossItsReadPieces) {
  TempDir dir;
  // The file is read a mebibyte at a time; put one block across that seam, one at the end.
  std::string bytes((1 << 20) - 70, 'z');
  // 70 bytes of this block lie before the seam and 78 after it, so neither piece holds it whole.
  bytes += Block(1, 2);
  bytes += std::string(5000, 'y');
  bytes += Block(3, 4);
  WriteHostFile(dir / "boot.exe", bytes);
  std::vector<FoundConfigBlock> blocks;
  std::string why;
  ASSERT_TRUE(FindConfigBlocksInFile((dir / "boot.exe").string(), blocks, why)) << why;
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].position, (1u << 20) - 70);
  EXPECT_EQ(blocks[0].selfOffset, 1u);
  EXPECT_EQ(blocks[1].position, (1u << 20) - 70 + 148 + 5000);
  EXPECT_FALSE(FindConfigBlocksInFile((dir / "missing").string(), blocks, why));
}

}  // namespace
