/*
 * Unpacks a bit stream by walking an adaptive Huffman tree from root to leaf for each symbol, then
 * writing one literal byte or copying an earlier stretch from a ring of recent output. Decode
 * drives this, taking bits from BitReader and the upper part of a distance from a fixed table.
 * Each symbol is counted in the tree before the next is read, since encoder and decoder stay in
 * step only while their trees change alike. The tree is an array ordered by frequency with
 * siblings side by side, and both Update and Rebuild must preserve that.
 */
#include "platform/dos/td0_lzhuf.h"

#include <cstring>
#include <memory>

namespace dos::detail::lzhuf {

namespace {

constexpr uint16_t kMaxFrequency = 0x8000;

// The upper six bits of a distance for each leading byte of its code, and the code's length:
// 32 codes of 3 bits, 48 of 4, 64 of 5, 48 of 6, 48 of 7 and 16 of 8, by increasing value.
struct DistanceTable {
  uint8_t upper[256];
  uint8_t length[256];
  DistanceTable() {
    // Runs of (how many values, bytes each value covers, code length).
    const struct {
      // The runs fill all 256 leading bytes with the 64 values. Value 1, for instance, covers
      // bytes 32 to 47, the ones that begin with its 4-bit code 0010.
      unsigned values, bytes, length;
    } runs[] = {{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7}, {16, 1, 8}};
    unsigned value = 0, at = 0;
    for (const auto& run : runs) {
      for (unsigned v = 0; v < run.values; ++v, ++value) {
        for (unsigned b = 0; b < run.bytes; ++b, ++at) {
          upper[at] = static_cast<uint8_t>(value);
          length[at] = static_cast<uint8_t>(run.length);
        }
      }
    }
  }
};

const DistanceTable& Distances() {
  static const DistanceTable table;
  return table;
}

class BitReader {
 public:
  BitReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The next bit, or -1 at the end of the data.
  int Bit() {
    // Bits are taken from each byte highest first.
    if (count_ == 0) {
      if (at_ == size_) return -1;
      buffer_ = data_[at_++];
      count_ = 8;
    }
    --count_;
    return (buffer_ >> count_) & 1;
  }

 private:
  const uint8_t* data_;
  std::size_t size_, at_ = 0;
  unsigned buffer_ = 0, count_ = 0;
};

}  // namespace

Tree::Tree() {
  // Leaves start at indexes 0 to 313 with a count of 1. A child value of kNodes or more marks a
  // leaf, and subtracting kNodes gives its symbol.
  for (unsigned i = 0; i < kSymbols; ++i) {
    frequency[i] = 1;
    child[i] = static_cast<uint16_t>(i + kNodes);
    parent[i + kNodes] = static_cast<uint16_t>(i);
  }
  // Neighbours are paired from the bottom: node 314 gets children 0 and 1 and count 2, and so on
  // up to the root at 626 with count 314.
  for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
    frequency[j] = static_cast<uint16_t>(frequency[i] + frequency[i + 1]);
    child[j] = static_cast<uint16_t>(i);
    parent[i] = parent[i + 1] = static_cast<uint16_t>(j);
  }
  frequency[kNodes] = 0xFFFF;  // a guard above the root for the sort in Update
  parent[kRoot] = 0;
}

void Tree::Rebuild() {
  // The leaves, gathered with halved counts, then the inner nodes rebuilt in frequency order.
  unsigned j = 0;
  for (unsigned i = 0; i < kNodes; ++i) {
    if (child[i] >= kNodes) {
      // Rounding up keeps a count of 1 from becoming 0. Packing in place works because `j` never
      // passes `i`.
      frequency[j] = static_cast<uint16_t>((frequency[i] + 1) / 2);
      child[j] = child[i];
      ++j;
    }
  }
  for (unsigned i = 0, node = kSymbols; node < kNodes; i += 2, ++node) {
    const uint16_t sum = static_cast<uint16_t>(frequency[i] + frequency[i + 1]);
    // The new node goes above those with an equal count. Its sum is at least that of either child,
    // so it lands above both and the pairs already joined stay put.
    unsigned k = node;
    while (k > 0 && sum < frequency[k - 1]) --k;
    std::memmove(&frequency[k + 1], &frequency[k], (node - k) * sizeof frequency[0]);
    frequency[k] = sum;
    std::memmove(&child[k + 1], &child[k], (node - k) * sizeof child[0]);
    child[k] = static_cast<uint16_t>(i);
  }
  for (unsigned i = 0; i < kNodes; ++i) {
    const unsigned k = child[i];
    parent[k] = static_cast<uint16_t>(i);
    if (k < kNodes) parent[k + 1] = static_cast<uint16_t>(i);
  }
}

void Tree::Update(unsigned symbol) {
  // The root counts every symbol, so halving at this limit keeps all counts within 16 bits.
  // Starting from 314, it is reached after 32454 symbols, and the next one rebuilds first.
  if (frequency[kRoot] == kMaxFrequency) Rebuild();
  unsigned c = parent[symbol + kNodes];
  do {
    const uint16_t count = ++frequency[c];
    // Keep frequencies in order: swap the node with the last one of a smaller count.
    unsigned l = c + 1;
    // With counts 3, 3, 3, 5 and the first raised to 4, `l` stops at the third, and the swap gives
    // 3, 3, 4, 5. The guard above the root ends the search.
    if (count > frequency[l]) {
      while (count > frequency[l + 1]) ++l;
      frequency[c] = frequency[l];
      frequency[l] = count;
      const unsigned i = child[c];
      // The subtrees trade places, so the parent links of their children must follow. An inner
      // node has two children to redirect, a leaf only its own entry.
      parent[i] = static_cast<uint16_t>(l);
      if (i < kNodes) parent[i + 1] = static_cast<uint16_t>(l);
      const unsigned j = child[l];
      child[l] = static_cast<uint16_t>(i);
      parent[j] = static_cast<uint16_t>(c);
      if (j < kNodes) parent[j + 1] = static_cast<uint16_t>(c);
      child[c] = static_cast<uint16_t>(j);
      // The climb goes on from the new place, whose ancestors are the ones that now contain the
      // symbol.
      c = l;
    }
    c = parent[c];
  } while (c != 0);
}

unsigned DistanceCodeLength(unsigned upper) {
  const DistanceTable& table = Distances();
  for (unsigned i = 0; i < 256; ++i) {
    if (table.upper[i] == upper) return table.length[i];
  }
  return 0;
}

unsigned DistanceCode(unsigned upper) {
  const DistanceTable& table = Distances();
  for (unsigned i = 0; i < 256; ++i) {
    // The first matching byte is the code followed by zero bits, which the shift drops: value 4
    // starts at byte 80 with length 5, giving 10, or 01010.
    if (table.upper[i] == upper) return i >> (8 - table.length[i]);
  }
  return 0;
}

std::string Decode(const uint8_t* data, std::size_t size, std::size_t limit,
                   std::vector<uint8_t>& out) {
  out.clear();
  auto tree = std::make_unique<Tree>();
  const DistanceTable& distances = Distances();
  uint8_t ring[kRing];
  std::memset(ring, ' ', sizeof ring);
  unsigned r = kRing - kLongest;
  BitReader bits(data, size);
  while (true) {
    unsigned c = tree->child[kRoot];
    bool ended = false;
    while (c < kNodes) {
      const int bit = bits.Bit();
      if (bit < 0) {
        ended = true;
        break;
      }
      // Siblings are adjacent, so the bit is simply added to the index of the first.
      c = tree->child[c + static_cast<unsigned>(bit)];
    }
    if (ended) return {};  // the stream ends between symbols or inside the padding of its last
    c -= kNodes;
    tree->Update(c);
    if (c < 256) {
      if (out.size() >= limit) return "more than " + std::to_string(limit) + " bytes";
      out.push_back(static_cast<uint8_t>(c));
      ring[r++] = static_cast<uint8_t>(c);
      r &= kRing - 1;
      continue;
    }
    unsigned lead = 0;
    for (int i = 0; i < 8; ++i) {
      const int bit = bits.Bit();
      if (bit < 0) return {};
      lead = lead << 1 | static_cast<unsigned>(bit);
    }
    unsigned low = lead;
    // A code and the six lower bits take length + 6 bits, of which 8 are already in `lead`. A
    // 3-bit code therefore needs one more; the mask below removes what remains of the code.
    for (unsigned i = 2; i < distances.length[lead]; ++i) {
      const int bit = bits.Bit();
      if (bit < 0) return {};
      low = low << 1 | static_cast<unsigned>(bit);
    }
    const unsigned distance = unsigned{distances.upper[lead]} << 6 | (low & 0x3F);
    // Distance 0 means the byte just written. Unsigned wraparound does no harm, because the ring
    // size is a power of two and the mask brings the index back.
    unsigned from = (r - distance - 1) & (kRing - 1);
    const unsigned length = c - 256 + kShortest;
    if (out.size() + length > limit) return "more than " + std::to_string(limit) + " bytes";
    for (unsigned k = 0; k < length; ++k) {
      // Copying byte by byte lets the source overlap the output: distance 0 with length 5 repeats
      // the last byte five times.
      const uint8_t byte = ring[(from + k) & (kRing - 1)];
      out.push_back(byte);
      ring[r++] = byte;
      r &= kRing - 1;
    }
  }
}

}  // namespace dos::detail::lzhuf
