// The decoder's state record: model, window and bit reader, plus the point at which a suspended
// stream continues and every local that the decoding loop holds there.
#pragma once

#include <cstdint>

#include "decoder/huffman_model.h"

// One value per point where the loop can wait. The loop suspends only when a byte has to be
// fetched and the input is used up, or a byte has to be emitted and the output is full.
//
//     +--> kSymbol --- end code ---> stream over (inactive)
//     |     |    |
//     |     |    +--- literal ---> kLiteral ----------------------------------+
//     |     |                                                                 |
//     |     +--- match ---> kDistanceHigh -- 8 bits --> kDistanceLow          |
//     |                                                   |                   |
//     |                                                1-6 bits               |
//     |                                                   v                   |
//     |                                                 kCopy -- last byte -->+
//     |                                                                       |
//     +-----------------------------------------------------------------------+
//
// The fast loop runs inside kSymbol from the root and hands back in kSymbol at the root, or in
// kDistanceHigh when a match symbol is read but its distance bits are not all at hand.
enum class DecodeMode : uint8_t {
  kSymbol,        // tree walk from `node`: waits for a byte when the next code bit is not held
  kLiteral,       // waits for room for the literal held in `symbol`
  kDistanceHigh,  // waits for the byte that completes the first eight bits of a distance
  kDistanceLow,   // waits for the byte that completes the remaining 1-6 bits of a distance
  kCopy,          // waits for room for the match byte at `copySource`, `copyLeft` bytes to go
};

// The window is read only at positions 0-4095; the 32 bytes past it are kept as spaces.
inline constexpr uint16_t kRingStorage = kRingSize + 32;

// Owned by whoever made it (NewDecoderState, or SystemDecoder's static one); meaningful only
// while `active`. DecodeChunk is its only writer.
struct DecoderState {
  HuffmanModel model;
  uint8_t ring[kRingStorage];

  // Bit reader: `bitCount` unread bits in the top of `bitBuf`. Between calls it holds only the
  // unread rest of the last byte taken (0-7 bits); every bit below them is 0.
  uint64_t bitBuf;
  uint8_t bitCount;

  bool active;  // a stream has started and its end code has not been decoded
  DecodeMode mode;

  uint16_t ringPos;       // next write position in the window
  uint16_t node;          // tree node the walk has reached
  uint16_t symbol;        // literal waiting for room, or the match symbol being decoded
  uint16_t distanceHigh;  // first eight bits of the distance being read
  uint16_t copySource;    // window position of the next byte of the match
  uint16_t copyLeft;      // match bytes still to emit
};
