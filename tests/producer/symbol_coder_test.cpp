#include "producer/symbol_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "stream_decoding.h"

namespace producer_test {
namespace {

TEST(SymbolCoder, InitialCodeLengths) {
  HuffmanModel model;
  InitModel(model);
  uint8_t lengths[kSymbolCount];
  SymbolCodeLengths(model, lengths);
  int eight = 0;
  int nine = 0;
  for (uint8_t l : lengths) {
    eight += l == 8;
    nine += l == 9;
  }
  EXPECT_EQ(eight, 225);
  EXPECT_EQ(nine, 62);
}

TEST(SymbolCoder, DistanceCodeBitsFollowTheUpperBits) {
  const struct {
    unsigned distance, bits;
  } cases[] = {{0, 9},    {63, 9},    {64, 10},   {255, 10},  {256, 11},  {767, 11},
               {768, 12}, {1535, 12}, {1536, 13}, {3071, 13}, {3072, 14}, {4095, 14}};
  for (const auto& c : cases) EXPECT_EQ(DistanceCodeBits(c.distance), c.bits) << c.distance;
}

// Every distance with every length, behind 4096 bytes of noise, checked against a plain model of
// the window: a copy from distance d reads the byte d + 1 places back, overlapping as it goes.
TEST(SymbolCoder, EveryDistanceAndLengthDecodes) {
  std::vector<uint8_t> stream;
  SymbolCoder coder;
  StartSymbolCoder(coder, &stream);
  std::vector<uint8_t> expected(kRingSize, ' ');  // the window's starting contents
  std::mt19937 random(1);
  for (unsigned i = 0; i < kRingSize; ++i) {
    const uint8_t b = static_cast<uint8_t>(random());
    EmitLiteral(coder, b);
    expected.push_back(b);
  }
  for (unsigned distance = 0; distance < kRingSize; ++distance) {
    const unsigned length = kMinMatch + distance % (kMaxMatch - kMinMatch + 1);
    EmitMatch(coder, length, distance);
    for (unsigned k = 0; k < length; ++k) {
      expected.push_back(expected[expected.size() - distance - 1]);
    }
  }
  FinishSymbolCoder(coder);
  expected.erase(expected.begin(), expected.begin() + kRingSize);

  const Decoded d = DecodeStream(stream);
  ASSERT_TRUE(d.finished);
  EXPECT_EQ(d.inputUsed, stream.size());
  EXPECT_TRUE(d.bytes == expected);
}

// A match at the very start reads the spaces the window is filled with, from any distance.
TEST(SymbolCoder, MatchesAtTheStartReadSpaces) {
  for (unsigned distance : {0u, 1u, 600u, 4095u}) {
    std::vector<uint8_t> stream;
    SymbolCoder coder;
    StartSymbolCoder(coder, &stream);
    EmitMatch(coder, kMaxMatch, distance);
    FinishSymbolCoder(coder);
    const Decoded d = DecodeStream(stream);
    ASSERT_TRUE(d.finished);
    EXPECT_EQ(d.bytes, std::vector<uint8_t>(kMaxMatch, ' ')) << distance;
  }
}

}  // namespace
}  // namespace producer_test
