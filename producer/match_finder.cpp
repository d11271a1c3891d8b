#include "producer/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

inline unsigned HashAt(const EncodeWindow& w, int64_t position) {
  const uint8_t* p = w.bytes + (position - w.base);
  const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// How far a[from..limit) agrees with b, the bytes below `from` being known equal.
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
  unsigned n = from;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time; the first differing byte is the lowest set bit's. The last eight
    // bytes before the limit are read as one word, overlapping bytes already known equal.
    const auto differs = [&](unsigned at, unsigned& length) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + at, 8);
      std::memcpy(&y, b + at, 8);
      if (x == y) return false;
      length = at + static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
      return true;
    };
    unsigned length = 0;
    for (; n + 8 <= limit; n += 8) {
      if (differs(n, length)) return length;
    }
    if (n == limit) return n;
    if (limit >= 8) return differs(limit - 8, length) ? length : limit;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Links are renewed once per this many positions, far fewer than wrap around 32 bits.
constexpr int64_t kRenewInterval = int64_t{1} << 30;

inline uint32_t Low32(int64_t position) {
  return static_cast<uint32_t>(static_cast<uint64_t>(position));
}

// A link that is out of reach of every position from `position` up to a renewal further on.
inline uint32_t FarLink(int64_t position) {
  return Low32(position - (int64_t{1} << 31));
}

void RenewLinks(std::vector<uint32_t>& links, int64_t position) {
  const uint32_t here = Low32(position);
  const uint32_t far = FarLink(position);
  for (uint32_t& link : links) {
    if (here - link > kRingSize) link = far;
  }
}

// Calls visit(delta) for each earlier position (position - delta) in reach on the chain of
// `position`, nearest first, until visit returns false or the limit of candidates is reached.
// Every inserted position lies below `position`.
template <typename Visit>
inline void WalkChain(const MatchFinder& f, const EncodeWindow& w, int64_t position,
                      unsigned chainLimit, Visit visit) {
  const uint32_t here = Low32(position);
  uint32_t c = f.head[HashAt(w, position)];
  uint32_t delta = here - c;
  unsigned visited = 0;
  while (delta - 1 < kRingSize) {  // distance 0 to 4095
    if (!visit(delta)) return;
    if (++visited >= chainLimit) return;
    const uint32_t next = f.chain[c % kChainSize];
    const uint32_t nextDelta = here - next;
    if (nextDelta <= delta) return;
    c = next;
    delta = nextDelta;
  }
}

}  // namespace

void StartMatchFinder(MatchFinder& finder, int64_t first) {
  finder.head.assign(std::size_t{1} << kHashBits, FarLink(first));
  finder.chain.assign(kChainSize, FarLink(first));
  finder.insertedEnd = first;
}

namespace {

inline void InsertBelow(MatchFinder& finder, const EncodeWindow& window, int64_t limit) {
  if (limit > window.end - 2) limit = window.end - 2;
  uint32_t* const head = finder.head.data();
  uint32_t* const chain = finder.chain.data();
  for (int64_t q = finder.insertedEnd; q < limit; ++q) {
    if ((q & (kRenewInterval - 1)) == 0) [[unlikely]] {
      RenewLinks(finder.head, q);
      RenewLinks(finder.chain, q);
    }
    const unsigned h = HashAt(window, q);
    chain[Low32(q) % kChainSize] = head[h];
    head[h] = Low32(q);
  }
  if (limit > finder.insertedEnd) finder.insertedEnd = limit;
}

inline void Prefetch(const MatchFinder& finder, const EncodeWindow& window, int64_t position) {
  if (position + 2 < window.end) __builtin_prefetch(&finder.head[HashAt(window, position)]);
}

}  // namespace

void InsertPositions(MatchFinder& finder, const EncodeWindow& window, int64_t limit) {
  InsertBelow(finder, window, limit);
}

void PrefetchSearch(const MatchFinder& finder, const EncodeWindow& window, int64_t position) {
  Prefetch(finder, window, position);
}

unsigned InsertAndFindLongest(MatchFinder& finder, const EncodeWindow& window, int64_t position,
                              unsigned maxLength, unsigned chainLimit, unsigned& distance) {
  InsertBelow(finder, window, position);
  Prefetch(finder, window, position + 1);
  return FindLongestMatch(finder, window, position, maxLength, chainLimit, distance);
}

unsigned FindLongestMatch(const MatchFinder& finder, const EncodeWindow& window, int64_t position,
                          unsigned maxLength, unsigned chainLimit, unsigned& distance) {
  if (maxLength < kMinMatch) return 0;
  const uint8_t* here = window.bytes + (position - window.base);
  unsigned best = kMinMatch - 1;
  WalkChain(finder, window, position, chainLimit, [&](uint32_t delta) {
    const uint8_t* there = here - delta;
    if (there[best] != here[best]) return true;  // cannot beat the best so far
    const unsigned n = MatchLength(there, here, 0, maxLength);
    if (n > best) {
      best = n;
      distance = delta - 1;
      return n < maxLength;
    }
    return true;
  });
  return best >= kMinMatch ? best : 0;
}

namespace {

// Bounds the walk in a tree degenerated by long runs of nearly equal strings.
constexpr unsigned kTreeCut = 1024;
// Where a position's two links are in `children`: the smaller child, then the larger.
inline uint32_t LinkIndex(uint32_t position) {
  return 2 * (position % kTreeSize);
}

void RenewLinks(MatchTree& t, int64_t position) {
  RenewLinks(t.root, position);
  RenewLinks(t.children, position);
}

// One insertion, recording matches in `found` when kRecord. Only locals change inside the walk
// but the links, so nothing else has to be read again after each store.
template <bool kRecord>
inline unsigned TreeInsert(MatchTree& t, const EncodeWindow& w, int64_t position,
                           unsigned lengthLimit, MatchList* found) {
  const uint8_t* here = w.bytes + (position - w.base);
  const uint32_t position32 = Low32(position);
  uint32_t* const links = t.children.data();
  uint32_t& root = t.root[HashAt(w, position)];
  uint32_t candidate = root;
  root = position32;
  // Where the next smaller and the next larger candidate are to hang.
  uint32_t* smaller = links + LinkIndex(position32);
  uint32_t* larger = smaller + 1;
  unsigned smallerLength = 0;  // bytes every candidate below `smaller` shares with `here`
  unsigned largerLength = 0;
  unsigned best = kMinMatch - 1;
  unsigned count = 0;
  for (unsigned cut = kTreeCut;; --cut) {
    const uint32_t delta = position32 - candidate;
    if (delta - 1 >= kRingSize || cut == 0) {  // also a delta of 0: a link never set
      *smaller = *larger = FarLink(position);
      break;
    }
    const uint8_t* there = here - delta;
    const unsigned length =
        MatchLength(there, here, std::min(smallerLength, largerLength), lengthLimit);
    if (length > best) {
      if constexpr (kRecord) {
        found->longest[count] = static_cast<uint16_t>(length);
        found->distance[count] = static_cast<uint16_t>(delta - 1);
        ++count;
      }
      best = length;
    }
    uint32_t* pair = links + LinkIndex(candidate);
    if (length == lengthLimit) {
      // The same bytes as far as they are compared: the new position takes the old one's place.
      *smaller = pair[0];
      *larger = pair[1];
      break;
    }
    if (there[length] < here[length]) {
      *smaller = candidate;
      smaller = pair + 1;
      candidate = *smaller;
      smallerLength = length;
    } else {
      *larger = candidate;
      larger = pair;
      candidate = *larger;
      largerLength = length;
    }
  }
  if constexpr (kRecord) found->count = count;
  return best;
}

unsigned LengthLimit(const EncodeWindow& w, int64_t position) {
  return static_cast<unsigned>(std::min<int64_t>(kMaxMatch, w.end - position));
}

// Takes in the positions below `position` not yet in the tree.
void CatchUp(MatchTree& tree, const EncodeWindow& window, int64_t position) {
  for (; tree.insertedEnd < position; ++tree.insertedEnd) {
    if (tree.insertedEnd % kRenewInterval == 0) RenewLinks(tree, tree.insertedEnd);
    const unsigned limit = LengthLimit(window, tree.insertedEnd);
    if (limit >= kMinMatch) TreeInsert<false>(tree, window, tree.insertedEnd, limit, nullptr);
  }
}

}  // namespace

void StartMatchTree(MatchTree& tree, int64_t first) {
  tree.root.assign(std::size_t{1} << kHashBits, FarLink(first));
  tree.children.assign(2 * kTreeSize, FarLink(first));
  tree.insertedEnd = first;
}

unsigned InsertAndFindAll(MatchTree& tree, const EncodeWindow& window, int64_t position,
                          MatchList& found) {
  if (tree.insertedEnd < position) [[unlikely]]
    CatchUp(tree, window, position);
  if (position % kRenewInterval == 0) [[unlikely]]
    RenewLinks(tree, position);
  const unsigned limit = LengthLimit(window, position);
  tree.insertedEnd = position + 1;
  if (limit < kMinMatch) {
    found.count = 0;
    return 0;
  }
  const unsigned best = TreeInsert<true>(tree, window, position, limit, &found);
  return best >= kMinMatch ? best : 0;
}
