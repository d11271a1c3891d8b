// Test streams: a small greedy encoder that mirrors the decoder's model, and a few data makers.
// Only what the tests need: one candidate per position from a three-byte hash, no lazy matching.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/huffman_model.h"

namespace test_stream {

class BitWriter {
 public:
  void Put(uint32_t value, unsigned count) {
    // Highest bit first: Put(5, 3) writes 1, 0, 1.
    for (unsigned i = count; i-- > 0;) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1u));
      if (++used_ == 8) {
        bytes_.push_back(current_);
        current_ = 0;
        used_ = 0;
      }
    }
  }
  std::vector<uint8_t> Finish() {
    // Moves a partial last byte up to the high end and fills it with zero bits: 101 alone becomes
    // 0xA0.
    if (used_ != 0) bytes_.push_back(static_cast<uint8_t>(current_ << (8 - used_)));
    used_ = 0;
    current_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  unsigned used_ = 0;
};

// Writes the code of `symbol` in the current tree, then updates the model as the decoder will.
inline void PutSymbol(BitWriter& out, HuffmanModel& model, uint16_t symbol) {
  uint32_t code = 0;
  unsigned length = 0;
  // Climbs from leaf to root, so the bit nearest the root is found last and lands highest, where
  // Put sends it first. Siblings are neighbours, so the difference from the first child is 0 or 1.
  for (unsigned n = model.parent[symbol + kNodeCount]; n != kRootNode;) {
    const unsigned up = model.parent[n];
    code |= static_cast<uint32_t>(n - model.child[up]) << length;
    ++length;
    n = up;
  }
  out.Put(code, length);
  BumpFrequency(model, symbol);
}

// The distance must be below 4096, or the search runs off the table. Its upper six bits get a
// prefix code, the lower six go out as they are. For 100 the upper part is 1, whose first table
// index is 32 with length 4, so 32 >> 4 gives 0010, followed by 36 as 100100.
inline void PutDistance(BitWriter& out, unsigned distance) {
  const unsigned upper = distance >> 6;
  unsigned first = 0;
  while (DistUpper[first] != upper) ++first;
  const unsigned prefixBits = DistLength[first];
  out.Put(first >> (8 - prefixBits), prefixBits);
  out.Put(distance & 63u, 6);
}

// Greedy LZ with lengths 3-32 over the last 4096 bytes of the data itself.
inline std::vector<uint8_t> Encode(const std::string& data) {
  auto model = std::make_unique<HuffmanModel>();
  InitModel(*model);
  BitWriter out;
  // Latest position for each hash value, -1 for none.
  std::vector<int64_t> lastAt(1 << 16, -1);
  auto hash = [&](std::size_t p) {
    return ((static_cast<uint8_t>(data[p]) << 8) ^ (static_cast<uint8_t>(data[p + 1]) << 4) ^
            static_cast<uint8_t>(data[p + 2])) &
           0xFFFF;
  };
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t bestLength = 0;
    std::size_t bestFrom = 0;
    if (pos + kMinMatch <= data.size()) {
      const int64_t from = lastAt[hash(pos)];
      if (from >= 0 && pos - static_cast<std::size_t>(from) <= kRingSize) {
        std::size_t length = 0;
        // Different bytes can share a hash, so the bytes themselves are compared. The match may
        // run past pos into its own copy, which is how a run of one byte becomes a match at
        // distance 1.
        while (length < kMaxMatch && pos + length < data.size() &&
               data[static_cast<std::size_t>(from) + length] == data[pos + length]) {
          ++length;
        }
        if (length >= kMinMatch) {
          bestLength = length;
          bestFrom = static_cast<std::size_t>(from);
        }
      }
    }
    const std::size_t step = bestLength != 0 ? bestLength : 1;
    // Done after the lookup, so a position can't find itself. Positions inside a match are entered
    // too.
    for (std::size_t p = pos; p < pos + step && p + kMinMatch <= data.size(); ++p) {
      lastAt[hash(p)] = static_cast<int64_t>(p);
    }
    if (bestLength != 0) {
      PutSymbol(out, *model, static_cast<uint16_t>(bestLength + kMatchSymbolBase));
      // Stored less one: the byte just before is 0, and the farthest, 4096 back, is 4095 and fits
      // twelve bits.
      PutDistance(out, static_cast<unsigned>(pos - bestFrom - 1));
    } else {
      // Without the cast, a char above 127 could turn negative and give a wrong symbol.
      PutSymbol(out, *model, static_cast<uint8_t>(data[pos]));
    }
    pos += step;
  }
  PutSymbol(out, *model, kEndCode);
  return out.Finish();
}

// Deterministic data of several kinds.
inline std::string TextLike(std::size_t size, uint32_t seed = 1) {
  static const char* const words[] = {"the ",    "decoder ", "window ", "of ",     "a ",
                                      "stream ", "match ",   "length ", "\n",      "int ",
                                      "return ", "0x20, ",   "struct ", "bytes. ", "{\n  "};
  std::string s;
  uint32_t x = seed;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % (sizeof words / sizeof *words)];
  }
  // The last word may overshoot, so it is cut to the exact size.
  s.resize(size);
  return s;
}

inline std::string Random(std::size_t size, uint32_t seed = 7) {
  std::string s(size, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    // The seed must not be 0: these shifts would keep x at 0 and yield only zero bytes.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace test_stream
