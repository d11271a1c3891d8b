// The best level: the input is parsed in blocks, each by a shortest-path search over every
// literal and every match length at every position, priced in bits by the code lengths the
// adaptive model has when the block starts. The path is coded up to the block's end; a short tail
// beyond it is searched as well so the last items are not chosen blind.
#include <algorithm>
#include <cstdint>

#include "producer/encoder_state.h"

namespace {

using Step = OptimalParseState::Step;

constexpr int64_t kBlock = 2048;
constexpr int64_t kTail = 3 * kMaxMatch;
constexpr Step kUnreached = UINT64_MAX;

// The length is kept inverted, so that of two equally cheap ways the longer item wins: the one
// from the earliest position, as a walk in order that takes only strict gains would choose.
constexpr Step MakeStep(uint32_t cost, unsigned distance, unsigned length) {
  return (Step{cost} << 32) | (Step{0xFFu - length} << 16) | distance;
}
constexpr uint32_t CostOf(Step s) {
  return static_cast<uint32_t>(s >> 32);
}
constexpr unsigned LengthOf(Step s) {
  return 0xFFu - static_cast<unsigned>((s >> 16) & 0xFF);
}
constexpr unsigned DistanceOf(Step s) {
  return static_cast<unsigned>(s & 0xFFFF);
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

// The cost of each match length's code with the length, ready to add to a cost and distance.
struct LengthPrices {
  Step byLength[kMaxMatch + 1];
};

void PriceLengths(const uint8_t codeLengths[kSymbolCount], LengthPrices& prices) {
  for (unsigned length = kMinMatch; length <= kMaxMatch; ++length) {
    prices.byLength[length] = MakeStep(codeLengths[length + kMatchSymbolBase], 0, length);
  }
}

// Offers every match at block offset i (at most `room` long) to the positions it reaches.
void OfferMatches(Step* steps, std::size_t i, const MatchList& matches, unsigned room,
                  const LengthPrices& prices) {
  const uint32_t here = CostOf(steps[i]);
  unsigned length = kMinMatch;
  for (unsigned k = 0; k < matches.count && length <= room; ++k) {
    const unsigned distance = matches.distance[k];
    const Step base = (Step{here + DistanceCodeBits(distance)} << 32) | distance;
    const unsigned last = std::min<unsigned>(matches.longest[k], room);
    // The cheaper of two steps is the smaller number: no branch to mispredict.
    for (; length <= last; ++length) {
      steps[i + length] = std::min(steps[i + length], base + prices.byLength[length]);
    }
  }
}

// Fills o.steps for positions start .. start+count.
void SearchBlock(StreamEncoder& e, const EncodeWindow& w, int64_t start, std::size_t count) {
  OptimalParseState& o = e.optimal;
  uint8_t codeLengths[kSymbolCount];
  SymbolCodeLengths(e.coder.model, codeLengths);
  LengthPrices prices;
  PriceLengths(codeLengths, prices);
  o.steps.assign(count + 1, kUnreached);
  o.steps[0] = MakeStep(0, 0, 0);
  Step* steps = o.steps.data();
  for (std::size_t i = 0; i < count; ++i) {
    const int64_t position = start + static_cast<int64_t>(i);
    const uint8_t byte = w.At(position);
    steps[i + 1] = std::min(steps[i + 1], MakeStep(CostOf(steps[i]) + codeLengths[byte], 0, 1));
    const MatchList& matches = MatchesAt(e, w, position);
    const unsigned room = static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, count - i));
    OfferMatches(steps, i, matches, room, prices);
  }
}

// Walks back from the block's last position, then codes the items in order up to codeEnd.
void CodePath(StreamEncoder& e, const EncodeWindow& w, int64_t start, std::size_t count,
              int64_t codeEnd) {
  OptimalParseState& o = e.optimal;
  o.pathLengths.clear();
  o.pathDistances.clear();
  for (std::size_t i = count; i > 0; i -= LengthOf(o.steps[i])) {
    o.pathLengths.push_back(static_cast<uint8_t>(LengthOf(o.steps[i])));
    o.pathDistances.push_back(static_cast<uint16_t>(DistanceOf(o.steps[i])));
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
