#include "producer/match_finder.h"

#include <bit>
#include <cstring>

namespace {

inline unsigned HashAt(const EncodeWindow& w, int64_t position) {
  const uint8_t* p = w.bytes + (position - w.base);
  const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time while they fit; the first differing byte is the lowest set bit's.
    while (n + 8 <= limit) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
      n += 8;
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Calls visit(candidate, length) for each earlier position in reach on the chain of `position`,
// nearest first, until visit returns false or the limit of candidates is reached.
template <typename Visit>
inline void WalkChain(const MatchFinder& f, const EncodeWindow& w, int64_t position,
                      unsigned chainLimit, Visit visit) {
  const int64_t lowest = position - kRingSize;  // distance 4095
  int64_t c = f.head[HashAt(w, position)];
  unsigned visited = 0;
  while (c != kNoPosition && c >= lowest) {
    if (c < position) {  // positions inserted ahead of a repeated search are skipped
      if (!visit(c)) return;
      if (++visited >= chainLimit) return;
    }
    const int64_t next = f.chain[static_cast<uint64_t>(c) % kChainSize];
    if (next >= c) return;
    c = next;
  }
}

}  // namespace

void StartMatchFinder(MatchFinder& finder, int64_t first) {
  finder.head.assign(std::size_t{1} << kHashBits, kNoPosition);
  finder.chain.assign(kChainSize, kNoPosition);
  finder.insertedEnd = first;
}

void InsertPositions(MatchFinder& finder, const EncodeWindow& window, int64_t limit) {
  if (limit > window.end - 2) limit = window.end - 2;
  for (int64_t q = finder.insertedEnd; q < limit; ++q) {
    const unsigned h = HashAt(window, q);
    finder.chain[static_cast<uint64_t>(q) % kChainSize] = finder.head[h];
    finder.head[h] = q;
  }
  if (limit > finder.insertedEnd) finder.insertedEnd = limit;
}

unsigned FindLongestMatch(const MatchFinder& finder, const EncodeWindow& window, int64_t position,
                          unsigned maxLength, unsigned chainLimit, unsigned& distance) {
  if (maxLength < kMinMatch) return 0;
  const uint8_t* here = window.bytes + (position - window.base);
  unsigned best = kMinMatch - 1;
  WalkChain(finder, window, position, chainLimit, [&](int64_t c) {
    const uint8_t* there = window.bytes + (c - window.base);
    if (there[best] != here[best]) return true;  // cannot beat the best so far
    const unsigned n = MatchLength(there, here, maxLength);
    if (n > best) {
      best = n;
      distance = static_cast<unsigned>(position - c - 1);
      return n < maxLength;
    }
    return true;
  });
  return best >= kMinMatch ? best : 0;
}

unsigned FindAllMatches(const MatchFinder& finder, const EncodeWindow& window, int64_t position,
                        unsigned maxLength, unsigned chainLimit,
                        uint16_t distanceFor[kMaxMatch + 1]) {
  if (maxLength < kMinMatch) return 0;
  const uint8_t* here = window.bytes + (position - window.base);
  unsigned best = kMinMatch - 1;
  WalkChain(finder, window, position, chainLimit, [&](int64_t c) {
    const uint8_t* there = window.bytes + (c - window.base);
    if (there[best] != here[best]) return true;
    const unsigned n = MatchLength(there, here, maxLength);
    if (n > best) {
      const uint16_t d = static_cast<uint16_t>(position - c - 1);
      for (unsigned length = best + 1; length <= n; ++length) distanceFor[length] = d;
      best = n;
      return n < maxLength;
    }
    return true;
  });
  return best >= kMinMatch ? best : 0;
}
