// The adaptive Huffman model shared by the decoder and the encoder: 287 symbols (0-255 bytes,
// 256 end of stream, 257-286 match lengths 3-32), 573 nodes with the root at 572.
#pragma once

#include <cstdint>

inline constexpr uint16_t kSymbolCount = 287;
inline constexpr uint16_t kEndCode = 256;
inline constexpr uint16_t kNodeCount = 2 * kSymbolCount - 1;  // 573
inline constexpr uint16_t kRootNode = kNodeCount - 1;         // 572
// The root's weight at which the next update rebuilds the tree first.
inline constexpr uint16_t kMaxFreq = 0x8000;
inline constexpr uint16_t kMinMatch = 3;
inline constexpr uint16_t kMaxMatch = 32;
inline constexpr uint16_t kRingSize = 4096;  // the window of earlier output that matches copy from
inline constexpr uint16_t kRingMask = kRingSize - 1;
inline constexpr uint16_t kRingStart = 3523;       // first write position of a new stream's window
inline constexpr uint16_t kMatchSymbolBase = 254;  // length = symbol - 254

// Marks a twoStep entry of a leaf: the walk ends after one bit.
inline constexpr uint16_t kOneStep = 0x8000;

// Plain arrays, owned by the decoder or encoder that embeds them; valid after InitModel and kept
// so by the functions below.
struct HuffmanModel {
  uint16_t freq[kNodeCount + 1];               // [573] is a 0xFFFF sentinel
  uint16_t parent[kNodeCount + kSymbolCount];  // [573 + s] is the leaf of symbol s
  uint16_t child[kNodeCount];                  // >= 573 marks a leaf (573 + symbol)
  // Two steps of the tree walk in one lookup, kept in step with `child`: for node x and bit b,
  // Child[Child[x] + b] when x is internal, kOneStep | Child[x] when x is a leaf. Siblings are
  // always the pairs (0, 1), (2, 3), ..., so a node y hangs at twoStep[2 * Parent[y] + (y & 1)].
  uint16_t twoStep[2 * kNodeCount];
};

// The model of a new stream: every symbol of weight 1, leaves paired in symbol order.
void InitModel(HuffmanModel& model);
// Rebuilds the tree from its leaves with their weights halved (rounded up), keeping their order.
void RebuildTree(HuffmanModel& model);
// The update after `symbol` (below kSymbolCount) has been coded: a rebuild first when the root
// weighs kMaxFreq, then one more for the symbol's leaf and each node above it, trading places
// wherever a raised weight would exceed its successor's.
void BumpFrequency(HuffmanModel& model, uint16_t symbol);
// BumpFrequency's climb from a node (its weight not yet raised) that is known to weigh as much
// as its successor, and therefore trades places first. No rebuild is due.
void TradeAndBumpFrom(HuffmanModel& model, uint16_t node);

// The fixed prefix code of the upper six distance bits, indexed by the next eight stream bits:
// codes are handed out in increasing order of the upper bits, each the next value at its length.
struct DistanceTables {
  uint8_t upper[256];   // upper six bits of the distance
  uint8_t length[256];  // length in bits (3-8) of the prefix code
};

// Built at compile time; use kDistanceTables.
constexpr DistanceTables MakeDistanceTables() {
  DistanceTables t{};
  struct Run {
    int entriesPerCode, codes, bits;
  };
  constexpr Run runs[] = {{32, 1, 3}, {16, 3, 4}, {8, 8, 5}, {4, 12, 6}, {2, 24, 7}, {1, 16, 8}};
  int index = 0;
  int upper = 0;
  for (const Run& run : runs) {
    for (int c = 0; c < run.codes; ++c, ++upper) {
      for (int e = 0; e < run.entriesPerCode; ++e, ++index) {
        t.upper[index] = static_cast<uint8_t>(upper);
        t.length[index] = static_cast<uint8_t>(run.bits);
      }
    }
  }
  return t;
}

inline constexpr DistanceTables kDistanceTables = MakeDistanceTables();
// The two halves of kDistanceTables under their own names.
inline constexpr const uint8_t (&DistUpper)[256] = kDistanceTables.upper;
inline constexpr const uint8_t (&DistLength)[256] = kDistanceTables.length;
static_assert(DistUpper[255] == 63 && DistLength[255] == 8);
static_assert(DistUpper[32] == 1 && DistLength[32] == 4 && DistUpper[31] == 0);
