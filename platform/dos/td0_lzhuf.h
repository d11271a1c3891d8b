// The "advanced" compression of Teledisk images: LZSS over a 4096-byte ring (first filled with
// blanks), lengths 3 to 60, its literals and lengths coded by one adaptive Huffman tree of 314
// leaves and its distances by a fixed code for their upper six bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos::detail::lzhuf {

inline constexpr unsigned kRing = 4096;
inline constexpr unsigned kLongest = 60;
inline constexpr unsigned kShortest = 3;  // a length shorter is sent as literals
inline constexpr unsigned kSymbols = 256 + kLongest - kShortest + 1;  // 314
inline constexpr unsigned kNodes = 2 * kSymbols - 1;
inline constexpr unsigned kRoot = kNodes - 1;

// The adaptive tree, shared by the decoder and any encoder of the same stream.
struct Tree {
  uint16_t frequency[kNodes + 1];
  uint16_t parent[kNodes + kSymbols];  // a leaf's parent is at kNodes + its symbol
  uint16_t child[kNodes];              // the first of two siblings; a leaf holds kNodes + symbol

  Tree();
  // Counts one more of `symbol`, keeping the tree ordered by frequency.
  void Update(unsigned symbol);

 private:
  void Rebuild();
};

// The upper six bits of a distance: the code's length in bits (3 to 8) and the code, which is
// followed by the lower six bits.
unsigned DistanceCodeLength(unsigned upper);
unsigned DistanceCode(unsigned upper);

// Decodes a whole stream; "" or what is wrong (larger than `limit`).
std::string Decode(const uint8_t* data, std::size_t size, std::size_t limit,
                   std::vector<uint8_t>& out);

}  // namespace dos::detail::lzhuf
