// The coding half of the compressed method: a bit writer (most significant bit first) and the
// adaptive model kept in step with the one the decoder rebuilds from the same symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/huffman_model.h"

struct SymbolCoder {
  HuffmanModel model;
  uint64_t bitBuffer;  // pending bits in the low bitCount positions (fewer than 32)
  unsigned bitCount;
  std::vector<uint8_t>* out;  // completed bytes are appended here
};

// A fresh model and an empty bit buffer; bytes go to `out` (which may be set later).
void StartSymbolCoder(SymbolCoder& coder, std::vector<uint8_t>* out);

// Emits the current code of `symbol`, then raises its weight as the decoder will after reading it.
void EmitSymbol(SymbolCoder& coder, uint16_t symbol);
void EmitLiteral(SymbolCoder& coder, uint8_t byte);
// A match of `length` (3-32) bytes copied from `distance` + 1 bytes back (0-4095).
void EmitMatch(SymbolCoder& coder, unsigned length, unsigned distance);
// The end code, then zero bits up to the next byte boundary; every pending byte goes out.
void FinishSymbolCoder(SymbolCoder& coder);

// The length of the prefix code of each value of a distance's upper six bits.
inline constexpr auto kDistancePrefixBits = [] {
  struct Table {
    uint8_t bits[64];
  } t{};
  for (int i = 0; i < 256; ++i) t.bits[DistUpper[i]] = DistLength[i];
  return t;
}();

// Bits taken by the prefix code of the distance's upper six bits plus its six plain bits.
inline unsigned DistanceCodeBits(unsigned distance) {
  return kDistancePrefixBits.bits[distance >> 6] + 6u;
}

// The current code length in bits of every symbol, read off the tree's depths.
void SymbolCodeLengths(const HuffmanModel& model, uint8_t lengths[kSymbolCount]);
