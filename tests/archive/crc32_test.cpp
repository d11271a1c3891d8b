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
  Crc32Update(whole, data.data(), 65535);
  Crc32Update(whole, data.data() + 65535, static_cast<uint16_t>(data.size() - 65535));

  for (size_t chunk : {1u, 3u, 8192u, 8193u}) {
    uint32_t reg = kCrcPreset;
    for (size_t at = 0; at < data.size(); at += chunk) {
      Crc32Update(reg, data.data() + at, static_cast<uint16_t>(std::min(chunk, data.size() - at)));
    }
    EXPECT_EQ(reg, whole) << chunk;
  }
}

TEST(Crc32Update, MatchesTheBytewiseTableDefinition) {
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  const char text[] = "The quick brown fox jumps over the lazy dog";
  uint32_t expected = kCrcPreset;
  for (size_t i = 0; i < std::strlen(text); ++i) {
    expected = table[(expected ^ static_cast<uint8_t>(text[i])) & 0xFF] ^ (expected >> 8);
  }
  uint32_t reg = kCrcPreset;
  Crc32Update(reg, text, static_cast<uint16_t>(std::strlen(text)));
  EXPECT_EQ(reg, expected);
}

}  // namespace
