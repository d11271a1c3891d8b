// The best level: the input is parsed in blocks, each by a shortest-path search over every
// literal and every match length at every position, priced in bits by the code lengths the
// adaptive model has when the block starts. The path is coded up to the block's end; a short tail
// beyond it is searched as well so the last items are not chosen blind.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "producer/encoder_state.h"

namespace {

constexpr int64_t kBlock = 2048;
constexpr int64_t kTail = 3 * kMaxMatch;
constexpr int32_t kUnreached = INT32_MAX;  // costs stay far below it, so signed compares hold

// Four match lengths are offered at once. The compiler maps these onto the machine's vector
// registers where it has them, and onto plain arithmetic elsewhere.
using Lanes = int32_t __attribute__((vector_size(16)));
constexpr unsigned kLanes = 4;
// The arrays of a block reach this far beyond its last position, for the lanes past a match's end.
constexpr std::size_t kSlack = kMaxMatch + kLanes;

inline Lanes Load(const int32_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store(int32_t* p, Lanes v) {
  std::memcpy(p, &v, sizeof v);
}
inline Lanes Splat(int32_t x) {
  return Lanes{} + x;
}

constexpr unsigned ItemOf(unsigned length, unsigned distance) {
  return (length << 16) | distance;
}

// The matches at `position`, each position searched once even where blocks overlap.
const MatchList& MatchesAt(StreamEncoder& e, const EncodeWindow& w, int64_t position) {
  OptimalParseState::Found& f =
      e.optimal.found[static_cast<uint64_t>(position) % OptimalParseState::kFoundRing];
  if (f.position != position) {
    f.position = position;
    InsertAndFindAll(e.tree, w, position, f.matches);
  }
  return f.matches;
}

// The bits of each match length's code, indexed by the length; lanes may read past the longest.
struct LengthPrices {
  int32_t bits[kMaxMatch + kLanes];
};

void PriceLengths(const uint8_t codeLengths[kSymbolCount], LengthPrices& prices) {
  for (unsigned length = 0; length < kMaxMatch + kLanes; ++length) {
    const bool symbol = length >= kMinMatch && length <= kMaxMatch;
    prices.bits[length] = symbol ? codeLengths[length + kMatchSymbolBase] : 0;
  }
}

// Offers the lengths from..last of one match at block offset i to the positions they reach, four
// at a time. A position takes an offer only when strictly cheaper, so the first offer of equal
// cost stands: the longest item, as a walk one by one would keep.
void OfferLengths(OptimalParseState& o, std::size_t i, unsigned from, unsigned last,
                  unsigned distance, const LengthPrices& prices) {
  const Lanes base = Splat(o.costs[i] + static_cast<int32_t>(DistanceCodeBits(distance)));
  const Lanes item = Splat(static_cast<int32_t>(distance));
  const Lanes end = Splat(static_cast<int32_t>(last));
  const Lanes step = {0, 1, 2, 3};
  int32_t* costs = o.costs.data() + i;
  int32_t* items = reinterpret_cast<int32_t*>(o.items.data()) + i;
  for (unsigned length = from; length <= last; length += kLanes) {
    const Lanes lengths = Splat(static_cast<int32_t>(length)) + step;
    const Lanes offer = base + Load(&prices.bits[length]);
    const Lanes old = Load(costs + length);
    const Lanes take = (offer < old) & (lengths <= end);
    Store(costs + length, (offer & take) | (old & ~take));
    const Lanes oldItem = Load(items + length);
    Store(items + length, (((lengths << 16) | item) & take) | (oldItem & ~take));
  }
}

// Offers every match at block offset i, at most `room` long.
void OfferMatches(OptimalParseState& o, std::size_t i, const MatchList& matches, unsigned room,
                  const LengthPrices& prices) {
  unsigned from = kMinMatch;
  for (unsigned k = 0; k < matches.count && from <= room; ++k) {
    const unsigned last = std::min<unsigned>(matches.longest[k], room);
    OfferLengths(o, i, from, last, matches.distance[k], prices);
    from = last + 1;
  }
}

// Fills the costs and items of positions start .. start+count.
void SearchBlock(StreamEncoder& e, const EncodeWindow& w, int64_t start, std::size_t count) {
  OptimalParseState& o = e.optimal;
  uint8_t codeLengths[kSymbolCount];
  SymbolCodeLengths(e.coder.model, codeLengths);
  LengthPrices prices;
  PriceLengths(codeLengths, prices);
  o.costs.assign(count + 1 + kSlack, kUnreached);
  o.items.assign(count + 1 + kSlack, 0);
  o.costs[0] = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int64_t position = start + static_cast<int64_t>(i);
    const int32_t literal = o.costs[i] + codeLengths[w.At(position)];
    if (literal < o.costs[i + 1]) {
      o.costs[i + 1] = literal;
      o.items[i + 1] = ItemOf(1, 0);
    }
    const MatchList& matches = MatchesAt(e, w, position);
    const unsigned room = static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, count - i));
    OfferMatches(o, i, matches, room, prices);
  }
}

// Walks back from the block's last position, then codes the items in order up to codeEnd.
void CodePath(StreamEncoder& e, const EncodeWindow& w, int64_t start, std::size_t count,
              int64_t codeEnd) {
  OptimalParseState& o = e.optimal;
  o.pathLengths.clear();
  o.pathDistances.clear();
  for (std::size_t i = count; i > 0;) {
    const unsigned length = o.items[i] >> 16;
    o.pathLengths.push_back(static_cast<uint8_t>(length));
    o.pathDistances.push_back(static_cast<uint16_t>(o.items[i] & 0xFFFF));
    i -= length;
  }
  int64_t position = start;
  for (std::size_t k = o.pathLengths.size(); k > 0 && position < codeEnd; --k) {
    const unsigned length = o.pathLengths[k - 1];
    if (length == 1) {
      EmitLiteral(e.coder, w.At(position));
    } else {
      EmitMatch(e.coder, length, o.pathDistances[k - 1]);
    }
    position += length;
  }
  e.position = position;
}

}  // namespace

void ParseOptimal(StreamEncoder& e, bool finishing) {
  const EncodeWindow w = e.Window();
  while (e.position < w.end) {
    const int64_t start = e.position;
    // Without `finishing`, a block is parsed only when input reaches past its tail, so blocks
    // fall where they would if the input came in one piece.
    int64_t last = start + kBlock + kTail;
    bool final = false;
    // The tree compares a full match length beyond each position it takes in.
    if (!finishing && last + kMaxMatch > w.end) return;
    if (last >= w.end) {
      last = w.end;
      final = true;
    }
    const std::size_t count = static_cast<std::size_t>(last - start);
    SearchBlock(e, w, start, count);
    CodePath(e, w, start, count, final ? last : start + kBlock);
  }
}
