// The best level: the input is parsed in blocks, each by a shortest-path search over every
// literal and every match length at every position, priced in bits by the code lengths the
// adaptive model has when the block starts. The path is coded up to the block's end; a short tail
// beyond it is searched as well so the last items are not chosen blind.
#include <algorithm>
#include <cstdint>

#include "producer/encoder_state.h"

namespace {

constexpr int64_t kBlock = 2048;
constexpr int64_t kTail = 3 * kMaxMatch;
constexpr uint32_t kUnreached = UINT32_MAX;

// The matches at `position`, each position searched once even where blocks overlap.
const OptimalParseState::Found& MatchesAt(StreamEncoder& e, const EncodeWindow& w,
                                          int64_t position) {
  OptimalParseState::Found& f =
      e.optimal.found[static_cast<uint64_t>(position) % OptimalParseState::kFoundRing];
  if (f.position != position) {
    f.position = position;
    f.longest = InsertAndFindAll(e.tree, w, position, f.distanceFor);
  }
  return f;
}

}  // namespace

void ParseOptimal(StreamEncoder& e, bool finishing) {
  const EncodeWindow w = e.Window();
  OptimalParseState& o = e.optimal;
  uint8_t codeLengths[kSymbolCount];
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
    const int64_t codeEnd = final ? last : start + kBlock;
    const std::size_t count = static_cast<std::size_t>(last - start);

    SymbolCodeLengths(e.coder.model, codeLengths);
    o.steps.assign(count + 1, {kUnreached, 0, 0});
    o.steps[0].cost = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const uint32_t here = o.steps[i].cost;
      const int64_t position = start + static_cast<int64_t>(i);
      const uint32_t literal = here + codeLengths[w.At(position)];
      if (literal < o.steps[i + 1].cost) o.steps[i + 1] = {literal, 1, 0};
      const OptimalParseState::Found& found = MatchesAt(e, w, position);
      const unsigned longest =
          static_cast<unsigned>(std::min<std::size_t>(found.longest, count - i));
      uint16_t distance = 0;
      uint32_t distanceBits = 0;
      for (unsigned length = kMinMatch; length <= longest; ++length) {
        if (length == kMinMatch || found.distanceFor[length] != distance) {
          distance = found.distanceFor[length];
          distanceBits = DistanceCodeBits(distance);
        }
        const uint32_t cost = here + codeLengths[length + kMatchSymbolBase] + distanceBits;
        OptimalParseState::Step& there = o.steps[i + length];
        if (cost < there.cost) there = {cost, static_cast<uint8_t>(length), distance};
      }
    }

    // Walk back from the block's last position, then code the items in order.
    o.pathLengths.clear();
    o.pathDistances.clear();
    for (std::size_t i = count; i > 0; i -= o.steps[i].length) {
      o.pathLengths.push_back(o.steps[i].length);
      o.pathDistances.push_back(o.steps[i].distance);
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
}
