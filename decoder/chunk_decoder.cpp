// The decoding loop written as a state machine so that it can stop wherever it has to fetch a
// byte that is not there or emit a byte that has no room, and continue exactly there on the next
// call. Each wait point is one DecodeMode; what the loop holds at that point lives in the state.
//
// Bits are kept in a 64-bit register, most significant first. The careful path takes one byte at
// a time, only when a read needs more bits than are held. The fast path, used while at least
// eight input bytes and room for the longest match are at hand, loads eight bytes at once; on the
// way out every whole byte that is still unread goes back to the input, so each call takes
// exactly the bytes a one-byte-at-a-time reader would have taken. It copies matches from the
// output it has written in this call where they reach no further back, and fills the window
// from that output once, when it hands back.
#include "decoder/chunk_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "decoder/decoder_state.h"
#include "platform/memory.h"

namespace {

constexpr uint16_t kFastInput = 8;         // bytes loaded by one wide refill
constexpr uint16_t kFastRoom = kMaxMatch;  // the longest item's output
constexpr unsigned kLongestDistanceCode = 8 + 6;

void StartStream(DecoderState& s) {
  InitModel(s.model);
  std::memset(s.ring, ' ', sizeof s.ring);
  s.bitBuf = 0;
  s.bitCount = 0;
  s.ringPos = kRingStart;
  s.mode = DecodeMode::kSymbol;
  s.node = s.model.child[kRootNode];
  s.active = true;
}

// Loads as many whole bytes as fit below the held bits; at least 56 bits are held afterwards.
// Bits of the next, not yet counted byte may land below them: they are that byte's own bits,
// so taking the byte later ORs in the same values.
inline void RefillWide(uint64_t& hold, unsigned& bits, const uint8_t*& in) {
  uint64_t next;
  std::memcpy(&next, in, sizeof next);
  hold |= __builtin_bswap64(next) >> bits;
  in += (63 - bits) >> 3;
  bits |= 56;
}

inline void TakeByte(uint64_t& hold, unsigned& bits, const uint8_t*& in) {
  hold |= static_cast<uint64_t>(*in++) << (56 - bits);
  bits += 8;
}

// The update of the model for a symbol whose code the fast walk has just read (BumpFrequency's
// effect, reached by another order of work). The walk went down the path path[0..depth), from
// the root's child to the leaf, raised the weight of every node on it, and noted in lastTrade the
// deepest node whose weight equalled its successor's before the raise (-1: none).
//
// BumpFrequency climbs the same nodes from the leaf up and raises each, until a node's raised
// weight exceeds its successor's: exactly the deepest node noted, since the nodes below it on the
// path carry smaller numbers and so are never its successor. A raise already made above a node
// cannot change that node's test either: the only path node that can be its successor is its
// parent, which always weighs more than it, raised or not. So without a trade (or rebuild) the
// walk's raises are the whole update but the root's; with one, the raises from the trading node
// up are taken back and the update goes on from that node as BumpFrequency does.
inline void FinishUpdate(HuffmanModel& m, uint16_t symbol, const uint16_t* path, unsigned depth,
                         int lastTrade) {
  if (m.freq[kRootNode] == kMaxFreq) {
    // The update begins with a rebuild, before any weight is raised.
    for (unsigned i = 0; i < depth; ++i) --m.freq[path[i]];
    BumpFrequency(m, symbol);
  } else if (lastTrade < 0) {
    ++m.freq[kRootNode];  // below 0x8000, so never above the sentinel
  } else {
    for (int i = 0; i <= lastTrade; ++i) --m.freq[path[i]];
    TradeAndBumpFrom(m, path[lastTrade]);
  }
}

inline uint16_t Distance(unsigned high, unsigned low, unsigned lowBits) {
  return static_cast<uint16_t>(DistUpper[high] * 64u + (((high << lowBits) + low) & 63u));
}

template <unsigned N>
inline void CopyN(uint8_t* to, const uint8_t* from) {
  uint8_t piece[N];
  std::memcpy(piece, from, N);
  std::memcpy(to, piece, N);
}

// Copies a match of 3-32 bytes from `from` to `to` (to - from >= 16 when both are in one buffer),
// writing no byte past to + length. Two pieces that overlap in the middle cover every length of
// a class without a loop; each byte a piece reads was written before, as the distance is at least
// a piece long.
inline void CopyMatch(uint8_t* to, const uint8_t* from, unsigned length) {
  if (length > 16) {
    CopyN<16>(to, from);
    CopyN<16>(to + length - 16, from + length - 16);
  } else if (length >= 8) {
    CopyN<8>(to, from);
    CopyN<8>(to + length - 8, from + length - 8);
  } else if (length >= 4) {
    CopyN<4>(to, from);
    CopyN<4>(to + length - 4, from + length - 4);
  } else {
    CopyN<2>(to, from);
    to[2] = from[2];
  }
}

// Puts the last output bytes [outBase, out) into the window, ending at window position `end`:
// the fast loop reads matches from the output itself and fills the window only when it leaves.
void FillWindow(uint8_t* ring, const uint8_t* outBase, const uint8_t* out, unsigned end) {
  std::size_t count = static_cast<std::size_t>(out - outBase);
  if (count > kRingSize) count = kRingSize;
  const uint8_t* from = out - count;
  const unsigned start = (end - static_cast<unsigned>(count)) & kRingMask;
  const std::size_t first = std::min<std::size_t>(count, kRingSize - start);
  std::memcpy(ring + start, from, first);
  std::memcpy(ring, from + first, count - first);
}

// Where the fast loop handed back to the careful one.
enum class FastStop : uint8_t {
  kLimits,    // at the root: input or room below the fast limits, or a code longer than held
  kDistance,  // a match symbol decoded, its distance not all held and the input short
  kEnd,       // the end code decoded
};

// What both loops carry between them: the read and write positions and the bit reader.
struct Cursor {
  const uint8_t* in;
  uint8_t* out;
  uint64_t hold;
  unsigned bits;
  unsigned ringPos;
};

// The fast loop: whole items, one after another, with no test for input or room inside an item.
//
// Entry assumptions: the walk stands at the root (mode kSymbol, node == the root's child); `hold`
// holds `bits` (0-63) unread bits at its top, and every bit below them is 0 or the stream's own
// bit at that place; the window holds the output so far, c.ringPos its next write position;
// [c.in, inEnd) and [c.out, outEnd) may be of any size, even empty.
//
// On return: every item decoded is complete: model updated, its bytes in [old c.out, c.out) and
// in the window, c.ringPos past them; nothing is written at or past the new c.out. kLimits: the
// walk is back at the root, and fewer than kFastInput bytes or kFastRoom bytes of room are left,
// or the next code is longer than the bits a wide load holds; the model is as it was after the
// last whole item. kDistance: `symbolOut` is the match symbol whose distance comes next. kEnd:
// the end code has been taken. In every case `hold` may hold whole bytes loaded ahead (c.in is
// past them): the caller gives them back.
FastStop DecodeFast(HuffmanModel& model, uint8_t* const ring, Cursor& c, const uint8_t* const inEnd,
                    uint8_t* const outEnd, uint16_t& symbolOut) {
  const uint8_t* in = c.in;
  uint8_t* const outBase = c.out;
  uint8_t* out = outBase;
  uint64_t hold = c.hold;
  unsigned bits = c.bits;
  const unsigned ringBase = c.ringPos;  // the window position of outBase[0]
  FastStop stop = FastStop::kLimits;

  while (inEnd - in >= kFastInput && outEnd - out >= kFastRoom) {
    RefillWide(hold, bits, in);
    const uint64_t walkHold = hold;
    const unsigned walkBits = bits;
    uint16_t path[kSymbolCount];  // deeper than any tree of 287 leaves
    unsigned depth = 0;
    int lastTrade = -1;
    unsigned k = model.child[kRootNode];
    do {
      // Two levels per lookup. In the shadow of the lookup, each node passed is noted, has its
      // weight tested against its successor's and is raised (see FinishUpdate).
      const unsigned top = static_cast<unsigned>(hold >> 62);
      const unsigned next = model.twoStep[2 * k + top];
      const unsigned x = k + (top >> 1);
      path[depth] = static_cast<uint16_t>(x);
      const unsigned fx = model.freq[x];
      lastTrade = fx == model.freq[x + 1] ? static_cast<int>(depth) : lastTrade;
      model.freq[x] = static_cast<uint16_t>(fx + 1);
      ++depth;
      if (next & kOneStep) {
        k = next & ~unsigned{kOneStep};
        hold <<= 1;
        --bits;
        break;
      }
      const unsigned y = model.child[x] + (top & 1);
      path[depth] = static_cast<uint16_t>(y);
      const unsigned fy = model.freq[y];
      lastTrade = fy == model.freq[y + 1] ? static_cast<int>(depth) : lastTrade;
      model.freq[y] = static_cast<uint16_t>(fy + 1);
      ++depth;
      k = next;
      hold <<= 2;
      bits -= 2;
    } while (k < kNodeCount);
    if (bits > 63) {
      // A code longer than the bits at hand: undo, and leave it to the careful walk.
      for (unsigned i = 0; i < depth; ++i) --model.freq[path[i]];
      hold = walkHold;
      bits = walkBits;
      break;
    }
    const uint16_t symbol = static_cast<uint16_t>(k - kNodeCount);
    FinishUpdate(model, symbol, path, depth, lastTrade);
    if (symbol < kEndCode) {
      *out++ = static_cast<uint8_t>(symbol);
      continue;
    }
    if (symbol == kEndCode) {
      stop = FastStop::kEnd;
      break;
    }
    if (bits < kLongestDistanceCode) {
      if (inEnd - in < kFastInput) {
        symbolOut = symbol;
        stop = FastStop::kDistance;
        break;
      }
      RefillWide(hold, bits, in);
    }
    const unsigned high = static_cast<unsigned>(hold >> 56);
    const unsigned lowBits = DistLength[high] - 2u;
    const unsigned low = static_cast<unsigned>((hold << 8) >> (64 - lowBits));
    hold <<= 8 + lowBits;
    bits -= 8 + lowBits;
    const unsigned back = Distance(high, low, lowBits) + 1u;
    const unsigned length = symbol - kMatchSymbolBase;
    const std::size_t made = static_cast<std::size_t>(out - outBase);
    if (back <= made) {
      if (back >= 16) {
        CopyMatch(out, out - back, length);
      } else {
        const uint8_t* const from = out - back;
        for (unsigned i = 0; i < length; ++i) out[i] = from[i];
      }
    } else {
      // The match starts in the window, as it was when the loop was entered.
      const unsigned source = (ringBase + static_cast<unsigned>(made) - back) & kRingMask;
      if (made + length <= back && source + length <= kRingSize) {
        CopyMatch(out, ring + source, length);
      } else {
        for (unsigned i = 0; i < length; ++i) {
          const std::size_t at = made + i;
          out[i] = at >= back ? outBase[at - back]
                              : ring[(ringBase + static_cast<unsigned>(at) - back) & kRingMask];
        }
      }
    }
    out += length;
  }

  const unsigned ringPos = (ringBase + static_cast<unsigned>(out - outBase)) & kRingMask;
  FillWindow(ring, outBase, out, ringPos);
  c.in = in;
  c.out = out;
  c.hold = hold;
  c.bits = bits;
  c.ringPos = ringPos;
  return stop;
}

}  // namespace

DecoderState* NewDecoderState() {
  void* block = AllocBlock(sizeof(DecoderState));
  if (block == nullptr) return nullptr;
  return new (block) DecoderState{};
}

void DeleteDecoderState(DecoderState* state) {
  if (state == nullptr) return;
  state->~DecoderState();
  FreeBlock(state);
}

bool IsDecoderActive(const DecoderState& state) {
  return state.active;
}

void ResetDecoder(DecoderState& state) {
  state.active = false;
}

int16_t DecodeChunk(DecoderState& s, const uint8_t* input, uint8_t* output, uint16_t& inputPos,
                    uint16_t& outputCount, uint16_t inputLength, uint16_t outputCapacity) {
  // Positions at or past the end mean nothing to take or no room, as an unsigned test finds.
  const uint8_t* const inStart = inputPos < inputLength ? input + inputPos : input;
  const uint8_t* const inEnd = inputPos < inputLength ? input + inputLength : input;
  uint8_t* const outStart = outputCount < outputCapacity ? output + outputCount : output;
  uint8_t* const outEnd = outputCount < outputCapacity ? output + outputCapacity : output;

  if (!s.active) StartStream(s);

  HuffmanModel& model = s.model;
  uint8_t* const ring = s.ring;
  Cursor c{inStart, outStart, s.bitBuf, s.bitCount, s.ringPos};
  int16_t result = 1;

  for (;;) {
    switch (s.mode) {
      case DecodeMode::kSymbol: {
        if (s.node == model.child[kRootNode]) {
          const FastStop stop = DecodeFast(model, ring, c, inEnd, outEnd, s.symbol);
          if (stop == FastStop::kEnd) {
            s.active = false;
            result = 0;
            goto leave;
          }
          if (stop == FastStop::kDistance) {
            s.mode = DecodeMode::kDistanceHigh;
            break;
          }
          s.node = model.child[kRootNode];
        }
        unsigned node = s.node;
        while (node < kNodeCount) {
          if (c.bits == 0) {
            if (c.in == inEnd) {
              s.node = static_cast<uint16_t>(node);
              goto leave;
            }
            TakeByte(c.hold, c.bits, c.in);
          }
          node = model.child[node + static_cast<unsigned>(c.hold >> 63)];
          c.hold <<= 1;
          --c.bits;
        }
        const uint16_t symbol = static_cast<uint16_t>(node - kNodeCount);
        BumpFrequency(model, symbol);
        s.symbol = symbol;
        if (symbol == kEndCode) {
          s.active = false;
          result = 0;
          goto leave;
        }
        s.mode = symbol < kEndCode ? DecodeMode::kLiteral : DecodeMode::kDistanceHigh;
        break;
      }

      case DecodeMode::kLiteral:
        if (c.out == outEnd) goto leave;
        *c.out++ = static_cast<uint8_t>(s.symbol);
        ring[c.ringPos] = static_cast<uint8_t>(s.symbol);
        c.ringPos = (c.ringPos + 1) & kRingMask;
        s.node = model.child[kRootNode];
        s.mode = DecodeMode::kSymbol;
        break;

      case DecodeMode::kDistanceHigh:
        if (c.bits < 8) {
          if (c.in == inEnd) goto leave;
          TakeByte(c.hold, c.bits, c.in);
        }
        s.distanceHigh = static_cast<uint16_t>(c.hold >> 56);
        c.hold <<= 8;
        c.bits -= 8;
        s.mode = DecodeMode::kDistanceLow;
        [[fallthrough]];

      case DecodeMode::kDistanceLow: {
        const unsigned lowBits = DistLength[s.distanceHigh] - 2u;
        if (c.bits < lowBits) {
          if (c.in == inEnd) goto leave;
          TakeByte(c.hold, c.bits, c.in);
        }
        const unsigned low = static_cast<unsigned>(c.hold >> (64 - lowBits));
        c.hold <<= lowBits;
        c.bits -= lowBits;
        s.copySource = static_cast<uint16_t>(
            (c.ringPos - Distance(s.distanceHigh, low, lowBits) - 1u) & kRingMask);
        s.copyLeft = static_cast<uint16_t>(s.symbol - kMatchSymbolBase);
        s.mode = DecodeMode::kCopy;
        [[fallthrough]];
      }

      case DecodeMode::kCopy: {
        unsigned source = s.copySource;
        unsigned left = s.copyLeft;
        for (; left != 0; --left) {
          if (c.out == outEnd) {
            s.copySource = static_cast<uint16_t>(source);
            s.copyLeft = static_cast<uint16_t>(left);
            goto leave;
          }
          const uint8_t b = ring[source];
          *c.out++ = b;
          ring[c.ringPos] = b;
          source = (source + 1) & kRingMask;
          c.ringPos = (c.ringPos + 1) & kRingMask;
        }
        s.copyLeft = 0;
        s.node = model.child[kRootNode];
        s.mode = DecodeMode::kSymbol;
        break;
      }
    }
  }

leave:
  // Give back the whole bytes that were loaded ahead but not read.
  c.in -= c.bits >> 3;
  c.bits &= 7;
  s.bitBuf = c.bits == 0 ? 0 : c.hold & (~uint64_t{0} << (64 - c.bits));
  s.bitCount = static_cast<uint8_t>(c.bits);
  s.ringPos = static_cast<uint16_t>(c.ringPos);
  inputPos = static_cast<uint16_t>(inputPos + (c.in - inStart));
  outputCount = static_cast<uint16_t>(outputCount + (c.out - outStart));
  return result;
}

DecoderState& SystemDecoder() {
  static DecoderState state{};
  return state;
}

void ResetDecoder() {
  ResetDecoder(SystemDecoder());
}

int16_t DecodeChunk(const uint8_t* input, uint8_t* output, uint16_t& inputPos,
                    uint16_t& outputCount, uint16_t inputLength, uint16_t outputCapacity) {
  return DecodeChunk(SystemDecoder(), input, output, inputPos, outputCount, inputLength,
                     outputCapacity);
}
