#include "producer/symbol_coder.h"

namespace {

struct DistanceCode {
  uint8_t bits;  // prefix length, 3-8
  uint8_t code;  // the prefix, right-aligned
};

// Inverts the decoder's lookup tables: the first 8-bit index of each upper value starts its code.
constexpr auto MakeDistanceCodes() {
  struct Table {
    DistanceCode upper[64];
  } t{};
  for (int i = 255; i >= 0; --i) {
    const uint8_t bits = DistLength[i];
    t.upper[DistUpper[i]] = {bits, static_cast<uint8_t>(i >> (8 - bits))};
  }
  return t;
}

constexpr auto kDistanceCodes = MakeDistanceCodes();
static_assert(kDistanceCodes.upper[0].bits == 3 && kDistanceCodes.upper[0].code == 0);
static_assert(kDistanceCodes.upper[1].bits == 4 && kDistanceCodes.upper[1].code == 0x2);
static_assert(kDistanceCodes.upper[4].bits == 5 && kDistanceCodes.upper[4].code == 0xA);
static_assert(kDistanceCodes.upper[63].bits == 8 && kDistanceCodes.upper[63].code == 0xFF);

// Codes up to this long go out in one piece; longer ones in two.
constexpr unsigned kMaxFastCode = 56;
constexpr unsigned kMaxPut = 32;

// Whole bytes leave in fours: the buffer holds fewer than 32 pending bits between calls, so a
// put of up to 32 bits always fits its 64.
void PutBits(SymbolCoder& c, uint64_t value, unsigned count) {
  c.bitBuffer = (c.bitBuffer << count) | value;
  c.bitCount += count;
  if (c.bitCount < 32) return;
  c.bitCount -= 32;
  const uint32_t word = static_cast<uint32_t>(c.bitBuffer >> c.bitCount);
  const std::size_t at = c.out->size();
  c.out->resize(at + 4);
  uint8_t* bytes = c.out->data() + at;
  bytes[0] = static_cast<uint8_t>(word >> 24);
  bytes[1] = static_cast<uint8_t>(word >> 16);
  bytes[2] = static_cast<uint8_t>(word >> 8);
  bytes[3] = static_cast<uint8_t>(word);
  c.bitBuffer &= (uint64_t{1} << c.bitCount) - 1;
}

void PutLongBits(SymbolCoder& c, uint64_t value, unsigned count) {
  if (count > kMaxPut) {
    PutBits(c, value >> kMaxPut, count - kMaxPut);
    value &= (uint64_t{1} << kMaxPut) - 1;
    count = kMaxPut;
  }
  PutBits(c, value, count);
}

}  // namespace

void StartSymbolCoder(SymbolCoder& coder, std::vector<uint8_t>* out) {
  InitModel(coder.model);
  coder.bitBuffer = 0;
  coder.bitCount = 0;
  coder.out = out;
}

void EmitSymbol(SymbolCoder& coder, uint16_t symbol) {
  const HuffmanModel& m = coder.model;
  // Walk from the leaf to the root; each step gives one bit (is it the second child?), the
  // deepest first. A root weight of at most 0x8000 keeps the tree about 23 levels deep at most.
  uint64_t code = 0;
  unsigned length = 0;
  uint16_t n = m.parent[symbol + kNodeCount];
  for (; n != kRootNode && length < kMaxFastCode; n = m.parent[n], ++length) {
    code |= uint64_t{n & 1u} << length;  // siblings are the pairs (0, 1), (2, 3), ...
  }
  if (n == kRootNode) {
    PutLongBits(coder, code, length);
  } else {
    uint8_t bits[kNodeCount];
    length = 0;
    for (n = m.parent[symbol + kNodeCount]; n != kRootNode; n = m.parent[n]) {
      bits[length++] = static_cast<uint8_t>(n - m.child[m.parent[n]]);
    }
    while (length > 0) PutBits(coder, bits[--length], 1);
  }
  BumpFrequency(coder.model, symbol);
}

void EmitLiteral(SymbolCoder& coder, uint8_t byte) {
  EmitSymbol(coder, byte);
}

void EmitMatch(SymbolCoder& coder, unsigned length, unsigned distance) {
  EmitSymbol(coder, static_cast<uint16_t>(length + kMatchSymbolBase));
  const DistanceCode& prefix = kDistanceCodes.upper[distance >> 6];
  PutBits(coder, (uint64_t{prefix.code} << 6) | (distance & 63), prefix.bits + 6u);
}

void FinishSymbolCoder(SymbolCoder& coder) {
  EmitSymbol(coder, kEndCode);
  if (coder.bitCount % 8 != 0) PutBits(coder, 0, 8 - coder.bitCount % 8);
  while (coder.bitCount > 0) {
    coder.bitCount -= 8;
    coder.out->push_back(static_cast<uint8_t>(coder.bitBuffer >> coder.bitCount));
  }
  coder.bitBuffer = 0;
}

void SymbolCodeLengths(const HuffmanModel& model, uint8_t lengths[kSymbolCount]) {
  // A parent always outweighs its children, so it sits at a higher position: one downward pass.
  uint8_t depth[kNodeCount];
  depth[kRootNode] = 0;
  for (int n = kRootNode; n >= 0; --n) {
    const uint16_t c = model.child[n];
    if (c < kNodeCount) depth[c] = depth[c + 1] = static_cast<uint8_t>(depth[n] + 1);
  }
  for (uint16_t s = 0; s < kSymbolCount; ++s) lengths[s] = depth[model.parent[s + kNodeCount]];
}
