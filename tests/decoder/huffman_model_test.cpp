#include "decoder/huffman_model.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

unsigned CodeLength(const HuffmanModel& m, unsigned symbol) {
  unsigned length = 0;
  for (unsigned n = m.parent[symbol + kNodeCount]; n != kRootNode; n = m.parent[n]) ++length;
  return length;
}

// Weights sorted, every internal weight the sum of its children, links both ways consistent,
// the two-step lookup in step with the children.
void ExpectTreeInvariants(const HuffmanModel& m) {
  for (unsigned n = 0; n + 1 < kNodeCount; ++n) ASSERT_LE(m.freq[n], m.freq[n + 1]) << n;
  ASSERT_EQ(m.freq[kNodeCount], 0xFFFF);
  ASSERT_EQ(m.parent[kRootNode], 0);
  ASSERT_GE(m.child[0], kNodeCount) << "node 0 must be a leaf";
  unsigned leaves = 0;
  for (unsigned n = 0; n < kNodeCount; ++n) {
    const unsigned c = m.child[n];
    if (c >= kNodeCount) {
      ++leaves;
      ASSERT_EQ(m.parent[c], n);
      ASSERT_EQ(m.twoStep[2 * n], kOneStep | c) << n;
      ASSERT_EQ(m.twoStep[2 * n + 1], kOneStep | c) << n;
    } else {
      ASSERT_EQ(c % 2, 0u) << "siblings pair up as (0, 1), (2, 3), ...";
      ASSERT_EQ(m.freq[n], m.freq[c] + m.freq[c + 1]) << n;
      ASSERT_EQ(m.parent[c], n);
      ASSERT_EQ(m.parent[c + 1], n);
      ASSERT_EQ(m.twoStep[2 * n], m.child[c]) << n;
      ASSERT_EQ(m.twoStep[2 * n + 1], m.child[c + 1]) << n;
    }
  }
  ASSERT_EQ(leaves, kSymbolCount);
}

TEST(HuffmanModelTest, InitialCodesAre225OfEightBitsAnd62OfNine) {
  auto m = std::make_unique<HuffmanModel>();
  InitModel(*m);
  ExpectTreeInvariants(*m);
  unsigned eight = 0;
  unsigned nine = 0;
  for (unsigned s = 0; s < kSymbolCount; ++s) {
    const unsigned length = CodeLength(*m, s);
    ASSERT_TRUE(length == 8 || length == 9) << s;
    (length == 8 ? eight : nine)++;
  }
  EXPECT_EQ(eight, 225u);
  EXPECT_EQ(nine, 62u);
  EXPECT_EQ(m->freq[kRootNode], kSymbolCount);
}

TEST(HuffmanModelTest, FirstRebuildRunsInsideThe32482ndUpdate) {
  auto m = std::make_unique<HuffmanModel>();
  InitModel(*m);
  unsigned x = 12345;
  auto nextSymbol = [&] {
    x = x * 1103515245u + 12345u;
    return static_cast<uint16_t>((x >> 16) % kSymbolCount);
  };
  for (int i = 0; i < 32481; ++i) {
    BumpFrequency(*m, nextSymbol());
    ASSERT_EQ(m->freq[kRootNode], kSymbolCount + i + 1) << "no rebuild before the 32,482nd";
  }
  EXPECT_EQ(m->freq[kRootNode], kMaxFreq);
  ExpectTreeInvariants(*m);

  // The rebuild halves the leaves (rounding up) before this symbol's weight is raised.
  uint32_t halved = 0;
  for (unsigned n = 0; n < kNodeCount; ++n) {
    if (m->child[n] >= kNodeCount) halved += (m->freq[n] + 1u) / 2u;
  }
  const uint16_t symbol = nextSymbol();
  BumpFrequency(*m, symbol);
  EXPECT_EQ(m->freq[kRootNode], halved + 1);
  ExpectTreeInvariants(*m);
}

TEST(HuffmanModelTest, UpdatesKeepTheSiblingPropertyThroughRebuilds) {
  auto m = std::make_unique<HuffmanModel>();
  InitModel(*m);
  unsigned x = 99;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    // Skewed: a few symbols very often, the rest rarely.
    const unsigned r = (x >> 16) & 0x7FFF;
    const uint16_t symbol = static_cast<uint16_t>(r < 24000 ? r % 12 : r % kSymbolCount);
    BumpFrequency(*m, symbol);
    if (i % 997 == 0) {
      SCOPED_TRACE(i);
      ASSERT_NO_FATAL_FAILURE(ExpectTreeInvariants(*m));
    }
  }
  ExpectTreeInvariants(*m);
}

TEST(HuffmanModelTest, RebuildOfTheInitialTreeGivesItBack) {
  // All weights 1 stay 1 when halved; pairing by position with each new node placed after the
  // nodes of equal weight yields the initial layout again. Ties broken the other way would not.
  auto initial = std::make_unique<HuffmanModel>();
  InitModel(*initial);
  auto rebuilt = std::make_unique<HuffmanModel>(*initial);
  RebuildTree(*rebuilt);
  for (unsigned n = 0; n < kNodeCount; ++n) {
    ASSERT_EQ(rebuilt->freq[n], initial->freq[n]) << n;
    ASSERT_EQ(rebuilt->child[n], initial->child[n]) << n;
  }
  for (unsigned n = 0; n < kNodeCount + kSymbolCount; ++n) {
    ASSERT_EQ(rebuilt->parent[n], initial->parent[n]) << n;
  }
}

TEST(DistanceTablesTest, FollowThePrefixCodeInOrderOfUpperBits) {
  // Hand out codes by increasing upper bits, each the next value at its length, and compare.
  const unsigned lengthOf[6][2] = {{0, 3}, {1, 4}, {4, 5}, {12, 6}, {24, 7}, {48, 8}};
  unsigned code = 0;
  unsigned codeLength = 3;
  for (unsigned u = 0; u < 64; ++u) {
    unsigned length = 3;
    for (const auto& row : lengthOf) {
      if (u >= row[0]) length = row[1];
    }
    code <<= (length - codeLength);
    codeLength = length;
    const unsigned first = code << (8 - length);
    const unsigned count = 1u << (8 - length);
    for (unsigned i = first; i < first + count; ++i) {
      ASSERT_EQ(DistUpper[i], u) << i;
      ASSERT_EQ(DistLength[i], length) << i;
    }
    ++code;
  }
  EXPECT_EQ(code, 256u) << "the code is complete at eight bits";
}

}  // namespace
