// DecodeChunk fed in pieces against the straight-line decode of the same stream in one buffer.
//
// Input: one byte k, then k + 1 cut records of 6 bytes (input piece length, output room, output
// start, each 16-bit little-endian), then the stream. The pieces and rooms are used in turn, so
// a stream is cut at every kind of place: inside a code, inside a distance, inside a match copy.
// Every piece and every output buffer is a block of its own exact size, so that a read or write
// past either end shows at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decoder/chunk_decoder.h"
#include "tests/support/straight_line_decode.h"

namespace {

constexpr std::size_t kOutputLimit = 1 << 20;
constexpr uint16_t kLargestCut = 8192 + 1;

struct Cut {
  uint16_t inputLength;  // bytes offered by one call
  uint16_t room;         // capacity of that call's output buffer
  uint16_t start;        // outputCount on entry, below room
};

uint16_t Word(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

[[noreturn]] void Fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "decode_chunk: %s (at output byte %zu)\n", what, at);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cutCount = std::size_t{data[0]} % 8 + 1;
  if (size < 1 + 6 * cutCount) return 0;
  std::vector<Cut> cuts;
  for (std::size_t i = 0; i < cutCount; ++i) {
    const uint8_t* at = data + 1 + 6 * i;
    Cut cut;
    cut.inputLength = static_cast<uint16_t>(Word(at) % kLargestCut);
    cut.room = static_cast<uint16_t>(Word(at + 2) % kLargestCut);
    // The first record always moves something, so a full turn of the records must progress.
    if (i == 0) {
      cut.inputLength = std::max<uint16_t>(cut.inputLength, 1);
      cut.room = std::max<uint16_t>(cut.room, 1);
    }
    cut.start = cut.room == 0 ? 0 : static_cast<uint16_t>(Word(at + 4) % cut.room);
    cuts.push_back(cut);
  }
  const uint8_t* stream = data + 1 + 6 * cutCount;
  const std::size_t streamSize = size - 1 - 6 * cutCount;

  // The reference: the whole stream in one run.
  static StraightLineDecoder reference;
  static std::vector<uint8_t> expected(kOutputLimit);
  const StraightLineResult want =
      StraightLineDecode(reference, stream, streamSize, expected.data(), kOutputLimit);

  // The resumable decoder, piece by piece. Each cut record owns an input block whose end is the
  // end of its piece, and an output block of exactly its room.
  constexpr std::size_t kMostBack = 2;
  std::vector<std::unique_ptr<uint8_t[]>> inputBlocks;
  std::vector<std::unique_ptr<uint8_t[]>> outputBlocks;
  for (const Cut& cut : cuts) {
    inputBlocks.emplace_back(new uint8_t[kMostBack + cut.inputLength]);
    outputBlocks.emplace_back(new uint8_t[cut.room]);
  }
  ResetDecoder();
  static std::vector<uint8_t> got;
  got.clear();
  got.reserve(kOutputLimit + kLargestCut);
  std::size_t taken = 0;
  std::size_t idleCalls = 0;
  bool finished = false;
  std::unique_ptr<uint8_t[]> lastPiece;  // the stream's tail, shorter than its cut
  for (std::size_t call = 0; got.size() < kOutputLimit; ++call) {
    const std::size_t record = call % cutCount;
    const Cut& cut = cuts[record];
    // Some bytes before the read position stay in the piece, so inputPos starts above 0.
    const std::size_t back = std::min<std::size_t>(taken, call % (kMostBack + 1));
    const std::size_t offered = std::min<std::size_t>(cut.inputLength, streamSize - taken);
    const std::size_t pieceSize = back + offered;
    uint8_t* piece;
    if (offered == cut.inputLength) {
      piece = inputBlocks[record].get() + (kMostBack - back);
    } else {
      lastPiece.reset(new uint8_t[pieceSize]);
      piece = lastPiece.get();
    }
    if (pieceSize) std::memcpy(piece, stream + taken - back, pieceSize);
    uint8_t* const out = outputBlocks[record].get();

    uint16_t inputPos = static_cast<uint16_t>(back);
    uint16_t outputCount = cut.start;
    const int16_t more =
        DecodeChunk(piece, out, inputPos, outputCount, static_cast<uint16_t>(pieceSize), cut.room);
    if (inputPos < back || inputPos > pieceSize) Fail("inputPos out of range", got.size());
    if (outputCount < cut.start || outputCount > cut.room) {
      Fail("outputCount out of range", got.size());
    }
    const std::size_t used = inputPos - back;
    const std::size_t made = outputCount - cut.start;
    got.insert(got.end(), out + cut.start, out + outputCount);
    taken += used;

    if (more == 0) {
      if (IsDecoderActive(SystemDecoder())) Fail("active after the end code", got.size());
      finished = true;
      break;
    }
    if (more != 1) Fail("result neither 0 nor 1", got.size());
    if (inputPos != pieceSize && outputCount != cut.room) {
      Fail("suspended with input left and room left", got.size());
    }
    if (taken == streamSize && outputCount != cut.room) break;  // waits for input that never comes
    idleCalls = (used == 0 && made == 0) ? idleCalls + 1 : 0;
    if (idleCalls > cutCount) Fail("no progress over a whole turn of cuts", got.size());
  }

  // Both must agree on every byte that both produced, and on where the stream ended.
  const std::size_t common = std::min(got.size(), want.outputSize);
  const auto mismatch = std::mismatch(
      got.begin(), got.begin() + static_cast<std::ptrdiff_t>(common), expected.begin());
  if (mismatch.first != got.begin() + static_cast<std::ptrdiff_t>(common)) {
    Fail("output differs", static_cast<std::size_t>(mismatch.first - got.begin()));
  }
  if (want.outputSize < kOutputLimit) {
    if (got.size() != want.outputSize) Fail("output length differs", got.size());
    if (finished != want.finished) Fail("end of stream seen by one decoder only", got.size());
    if (finished && taken != want.inputUsed) Fail("input taken differs", got.size());
  } else if (got.size() < kOutputLimit) {
    Fail("stopped short of the reference", got.size());
  }
  return 0;
}
