// The fast level: the longest match at each position from a short walk of the hash chain, taken
// only if the match at the next position is no longer (lazy matching), and only if its code is
// cheaper than the literals it replaces under the model's current code lengths.
#include <algorithm>

#include "producer/encoder_state.h"

namespace {

constexpr unsigned kChainLimit = 24;
// A match at least this long is coded without looking for a longer one at the next position.
constexpr unsigned kLazyLimit = 20;
// Code lengths are read off the tree again after this many symbols.
constexpr uint32_t kPricingInterval = 1024;

void Count(LazyParseState& s, const SymbolCoder& coder) {
  if (++s.symbolsSincePricing >= kPricingInterval) {
    SymbolCodeLengths(coder.model, s.codeLengths);
    s.symbolsSincePricing = 0;
  }
}

bool WorthCoding(const LazyParseState& s, const EncodeWindow& w, int64_t position, unsigned length,
                 unsigned distance) {
  const unsigned matchBits = s.codeLengths[length + kMatchSymbolBase] + DistanceCodeBits(distance);
  const uint8_t* bytes = w.bytes + (position - w.base);
  // The literals' bits only grow: stop as soon as they are more.
  unsigned literalBits = 0;
  for (unsigned k = 0; k < length; ++k) {
    literalBits += s.codeLengths[bytes[k]];
    if (literalBits > matchBits) return true;
  }
  return false;
}

}  // namespace

void ParseLazy(StreamEncoder& e, bool finishing) {
  const EncodeWindow w = e.Window();
  LazyParseState& s = e.lazy;
  int64_t p = e.position;
  // Without `finishing`, a position is coded only with a full match length of input ahead, so
  // the choices do not depend on where the input was cut.
  while (p < w.end && (finishing || p + kMaxMatch <= w.end)) {
    unsigned length = 0;
    unsigned distance = 0;
    if (!(s.pending && s.pendingLength >= kLazyLimit)) {
      const unsigned maxLength = static_cast<unsigned>(std::min<int64_t>(kMaxMatch, w.end - p));
      length = InsertAndFindLongest(e.finder, w, p, maxLength, kChainLimit, distance);
      if (length != 0 && !WorthCoding(s, w, p, length, distance)) length = 0;
    } else {
      InsertPositions(e.finder, w, p);
      PrefetchSearch(e.finder, w, p + 1);
    }
    if (s.pending && s.pendingLength >= kMinMatch && length <= s.pendingLength) {
      EmitMatch(e.coder, s.pendingLength, s.pendingDistance);
      Count(s, e.coder);
      p += s.pendingLength - 1;
      s.pending = false;
      continue;
    }
    if (s.pending) {
      EmitLiteral(e.coder, w.At(p - 1));
      Count(s, e.coder);
    }
    s.pending = true;
    s.pendingLength = length;
    s.pendingDistance = distance;
    ++p;
  }
  if (finishing && s.pending) {
    // At the end, the held position has one byte left, so it can only be a literal.
    EmitLiteral(e.coder, w.At(p - 1));
    s.pending = false;
  }
  e.position = p;
}
