/*
 * Turns bytes fed in pieces into one compressed stream. EncodeMore trims and extends a sliding
 * buffer, then lets the parser of the chosen level code as much as it can decide. EncodeFinish has
 * the parser code the rest and closes the stream, after which both calls refuse. EncodeBuffer runs
 * the whole sequence at once.
 */
#include "producer/encoder.h"

#include <cstring>
#include <new>

#include "producer/encoder_state.h"

namespace {

// Positions before the stream that can start a match: further back, the spaces are the same and
// only the distance grows.
constexpr int64_t kFirstInsertedPosition = -static_cast<int64_t>(kMaxMatch);
// Drop consumed input only in large steps, so the buffer is not moved for every small piece.
constexpr std::size_t kSlideThreshold = 1 << 20;

void StartStream(StreamEncoder& e, EncodeLevel level) {
  e.level = level;
  e.finished = false;
  // The spaces fill positions -kRingSize to -1, so the first input byte is position 0 and early
  // matches may reach back into blanks.
  e.buffer.assign(kRingSize, ' ');
  e.bufferBase = -static_cast<int64_t>(kRingSize);
  e.position = 0;
  if (level == EncodeLevel::Best) {
    StartMatchTree(e.tree, kFirstInsertedPosition);
    e.optimal.found.assign(OptimalParseState::kFoundRing, {kNoPosition, {}});
  } else {
    StartMatchFinder(e.finder, kFirstInsertedPosition);
  }
  StartSymbolCoder(e.coder, nullptr);
  e.lazy = {};
  // Comes after the coder's start, which sets up the model read here, and after the reset above,
  // which would wipe the lengths.
  SymbolCodeLengths(e.coder.model, e.lazy.codeLengths);
  e.optimal.costs.clear();
  e.optimal.items.clear();
}

void Parse(StreamEncoder& e, bool finishing) {
  if (e.level == EncodeLevel::Best) {
    ParseOptimal(e, finishing);
  } else {
    ParseLazy(e, finishing);
  }
}

void DropConsumed(StreamEncoder& e) {
  // The parsers read from one byte before the position (a held literal) and matches reach 4096
  // bytes behind it.
  const int64_t keepFrom = e.position - 1 - static_cast<int64_t>(kRingSize);
  const int64_t drop = keepFrom - e.bufferBase;
  // `drop` can be negative, hence the signed comparison: at the start it is (0 - 1 - 4096) + 4096
  // = -1.
  if (drop < static_cast<int64_t>(kSlideThreshold)) return;
  e.buffer.erase(e.buffer.begin(), e.buffer.begin() + drop);
  e.bufferBase += drop;
}

EncodeResult Failure(const char* why) {
  return {false, why};
}

}  // namespace

StreamEncoder* NewStreamEncoder(EncodeLevel level) {
  StreamEncoder* e = new (std::nothrow) StreamEncoder();
  if (e == nullptr) return nullptr;
  // The nothrow new covers only the object itself; the vectors filled in StartStream throw, and
  // that shortage becomes null too.
  try {
    StartStream(*e, level);
  } catch (const std::bad_alloc&) {
    delete e;
    return nullptr;
  }
  return e;
}

void DeleteStreamEncoder(StreamEncoder* encoder) {
  delete encoder;
}

EncodeResult EncodeMore(StreamEncoder& e, const uint8_t* data, std::size_t size,
                        std::vector<uint8_t>& out) {
  if (e.finished) return Failure("the stream is already finished");
  if (size == 0) return {true, {}};
  try {
    DropConsumed(e);
    e.buffer.insert(e.buffer.end(), data, data + size);
    e.coder.out = &out;
    Parse(e, false);
  } catch (const std::bad_alloc&) {
    return Failure("out of memory");
  }
  return {true, {}};
}

EncodeResult EncodeFinish(StreamEncoder& e, std::vector<uint8_t>& out) {
  if (e.finished) return Failure("the stream is already finished");
  try {
    e.coder.out = &out;
    Parse(e, true);
    FinishSymbolCoder(e.coder);
    e.finished = true;
  } catch (const std::bad_alloc&) {
    return Failure("out of memory");
  }
  return {true, {}};
}

EncodeResult EncodeBuffer(const uint8_t* data, std::size_t size, EncodeLevel level,
                          std::vector<uint8_t>& out) {
  StreamEncoder* e = NewStreamEncoder(level);
  if (e == nullptr) return Failure("out of memory");
  // Empty input passes through EncodeMore unchanged and still gets a finished stream. On failure
  // `out` may keep bytes already appended.
  EncodeResult result = EncodeMore(*e, data, size, out);
  if (result.ok) result = EncodeFinish(*e, out);
  DeleteStreamEncoder(e);
  return result;
}
