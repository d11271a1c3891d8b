// The decoding loop as one straight run over a whole stream in memory, with no way to stop and
// continue: a byte source, a byte sink and the model, nothing else. It is the yardstick the
// resumable decoder is measured against, and the tests' reference for what a stream decodes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/huffman_model.h"

struct StraightLineDecoder {
  HuffmanModel model;
  uint8_t ring[kRingSize + 32];
};

struct StraightLineResult {
  std::size_t inputUsed;
  std::size_t outputSize;
  bool finished;  // the end code was decoded (else the input or the output ran out)
};

// Decodes one stream from `input` into `output`; stops early when the input is used up or the
// output is full.
inline StraightLineResult StraightLineDecode(StraightLineDecoder& d, const uint8_t* input,
                                             std::size_t inputLength, uint8_t* output,
                                             std::size_t outputCapacity) {
  HuffmanModel& model = d.model;
  std::size_t inPos = 0;
  std::size_t outPos = 0;
  uint16_t bitBuf = 0;
  unsigned bitCount = 0;

  InitModel(model);
  std::memset(d.ring, ' ', sizeof d.ring);
  unsigned ringPos = kRingStart;

  // A refill takes one byte and puts it just below the held bits.
  auto refill = [&]() -> bool {
    if (inPos >= inputLength) return false;
    bitBuf = static_cast<uint16_t>(bitBuf | (input[inPos++] << (8 - bitCount)));
    bitCount += 8;
    return true;
  };
  auto readBits = [&](unsigned count, unsigned& value) -> bool {
    if (bitCount < count && !refill()) return false;
    value = static_cast<unsigned>(bitBuf >> (16 - count));
    bitBuf = static_cast<uint16_t>(bitBuf << count);
    bitCount -= count;
    return true;
  };
  uint8_t* const ring = d.ring;
  auto emit = [&](uint8_t b) -> bool {
    if (outPos >= outputCapacity) return false;
    output[outPos++] = b;
    ring[ringPos] = b;
    ringPos = (ringPos + 1) & kRingMask;
    return true;
  };

  for (;;) {
    unsigned k = model.child[kRootNode];
    while (k < kNodeCount) {
      unsigned bit;
      if (!readBits(1, bit)) return {inPos, outPos, false};
      k = model.child[k + bit];
    }
    const uint16_t symbol = static_cast<uint16_t>(k - kNodeCount);
    BumpFrequency(model, symbol);
    if (symbol == kEndCode) return {inPos, outPos, true};
    if (symbol < kEndCode) {
      if (!emit(static_cast<uint8_t>(symbol))) return {inPos, outPos, false};
      continue;
    }
    unsigned high;
    unsigned low;
    if (!readBits(8, high)) return {inPos, outPos, false};
    const unsigned lowBits = DistLength[high] - 2u;
    if (!readBits(lowBits, low)) return {inPos, outPos, false};
    const unsigned distance = DistUpper[high] * 64u + (((high << lowBits) + low) & 63u);
    unsigned source = (ringPos - distance - 1u) & kRingMask;
    for (unsigned n = symbol - kMatchSymbolBase; n != 0; --n) {
      if (!emit(ring[source])) return {inPos, outPos, false};
      source = (source + 1) & kRingMask;
    }
  }
}
