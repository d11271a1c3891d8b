// Decodes a whole compressed stream through the system's resumable decoder, in pieces of the
// given sizes, and reports how much of the stream it took.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoder/chunk_decoder.h"

namespace producer_test {

struct Decoded {
  std::vector<uint8_t> bytes;
  bool finished = false;      // the end code was reached
  std::size_t inputUsed = 0;  // stream bytes taken up to and including the end code's last bit
};

inline Decoded DecodeStream(const std::vector<uint8_t>& stream, std::size_t inputPiece = 65535,
                            uint16_t outputRoom = 65535) {
  Decoded d;
  DecoderState* state = NewDecoderState();
  if (state == nullptr) return d;
  ResetDecoder(*state);
  std::vector<uint8_t> room(outputRoom);
  std::size_t offset = 0;
  do {
    const uint16_t length = static_cast<uint16_t>(std::min(inputPiece, stream.size() - offset));
    uint16_t inPos = 0;
    for (;;) {
      uint16_t outCount = 0;
      const int16_t more = DecodeChunk(*state, stream.data() + offset, room.data(), inPos, outCount,
                                       length, outputRoom);
      d.bytes.insert(d.bytes.end(), room.begin(), room.begin() + outCount);
      if (more == 0) {
        d.finished = true;
        d.inputUsed = offset + inPos;
        DeleteDecoderState(state);
        return d;
      }
      if (outCount < outputRoom) break;  // wants input
    }
    offset += length;
  } while (offset < stream.size());
  DeleteDecoderState(state);
  return d;
}

}  // namespace producer_test
