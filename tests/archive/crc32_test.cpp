/*
 * Checks the CRC-32 register update against a known value, against itself in chunks, and against a
 * plain table-driven version kept here as the reference. The caller holds the register and passes
 * it by reference from call to call, starting at the preset and inverting at the end if the common
 * CRC-32 is wanted.
 */
#include "archive/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(Crc32Update, CheckValueOfTheRegister) {
  uint32_t reg = kCrcPreset;
  Crc32Update(reg, "123456789", 9);
  EXPECT_EQ(reg, 0x340BC6D9u);
  EXPECT_EQ(~reg, 0xCBF43926u);  // the common CRC-32 of the same bytes
}

TEST(Crc32Update, NoBytesLeaveTheRegisterUnchanged) {
  for (uint32_t start : {kCrcPreset, 0u, 0x12345678u}) {
    uint32_t reg = start;
    // With a count of 0 the pointer must not be read, so null is allowed.
    Crc32Update(reg, nullptr, 0);
    EXPECT_EQ(reg, start);
    Crc32Update(reg, "x", 0);
    EXPECT_EQ(reg, start);
  }
}

TEST(Crc32Update, ChunkedEqualsWhole) {
  std::vector<uint8_t> data(70000);
  std::mt19937 random(7);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());

  uint32_t whole = kCrcPreset;
  // The count is 16 bits wide, so 70000 bytes need two calls: 65535 and 4465.
  Crc32Update(whole, data.data(), 65535);
  Crc32Update(whole, data.data() + 65535, static_cast<uint16_t>(data.size() - 65535));

  for (size_t chunk : {1u, 3u, 8192u, 8193u}) {
    uint32_t reg = kCrcPreset;
    for (size_t at = 0; at < data.size(); at += chunk) {
      // The last chunk is shorter: with 8192, eight full chunks cover 65536 bytes and 4464 remain.
      Crc32Update(reg, data.data() + at, static_cast<uint16_t>(std::min(chunk, data.size() - at)));
    }
    EXPECT_EQ(reg, whole) << chunk;
  }
}

uint32_t BytewiseUpdate(uint32_t reg, const uint8_t* data, size_t count) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> entries(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // Reflected polynomial, lowest bit first: 128 shifts down to 1 in seven steps and the eighth
      // gives 0xEDB88320, so that is entry 128.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  for (size_t i = 0; i < count; ++i) reg = table[(reg ^ data[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

TEST(Crc32Update, MatchesTheBytewiseTableDefinition) {
  const char text[] = "The quick brown fox jumps over the lazy dog";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  uint32_t reg = kCrcPreset;
  Crc32Update(reg, text, static_cast<uint16_t>(std::strlen(text)));
  EXPECT_EQ(reg, BytewiseUpdate(kCrcPreset, bytes, std::strlen(text)));
}

// Every length around the 16- and 64-byte steps of the folding path, at every alignment, from
// several registers, and the longest count a call takes.
TEST(Crc32Update, MatchesTheBytewiseTableAtEveryLengthAndAlignment) {
  // The spare 16 bytes let the longest count start at offset 15 and stay inside the buffer.
  std::vector<uint8_t> data(65535 + 16);
  std::mt19937 random(11);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  // 65520 is a multiple of 16 but not of 64, and 65535 leaves 15 bytes over.
  for (size_t n : {1023u, 1024u, 1025u, 8191u, 8192u, 8193u, 61440u, 65520u, 65535u}) {
    lengths.push_back(n);
  }
  for (uint32_t start : {kCrcPreset, 0u, 0x9ABCDEF0u}) {
    for (size_t offset = 0; offset < 16; ++offset) {
      for (size_t length : lengths) {
        uint32_t reg = start;
        Crc32Update(reg, data.data() + offset, static_cast<uint16_t>(length));
        ASSERT_EQ(reg, BytewiseUpdate(start, data.data() + offset, length))
            << "start " << start << " offset " << offset << " length " << length;
      }
    }
  }
}

}  // namespace
