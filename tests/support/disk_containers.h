// Writers of the containers a floppy may be kept in, for tests and seeds: ImageDisk and Teledisk
// images (stored or compressed) of a raw image, laid out byte by byte, and zip, gzip, xz and 7z
// files made by the host's tools.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dos/disk_containers.h"
#include "platform/dos/td0_lzhuf.h"

namespace containers {

using Bytes = std::vector<uint8_t>;

// The number of cylinders isn't stored: the writers divide the raw image's size by the bytes of a
// track. With these defaults a track is 9 * 512 = 4608 bytes, so 368640 bytes give 80 tracks, or
// 40 cylinders of 2 heads. A tail shorter than a track is left out.
struct Geometry {
  unsigned heads = 2;
  unsigned sectors = 9;  // per track
  unsigned sectorBytes = 512;
};

// A sector by its place: cylinder, head, number (from 1).
struct Place {
  // Compared in this order, so places sort as they lie in the raw image; std::set needs the
  // ordering to find them.
  unsigned cylinder, head, number;
  bool operator<(const Place& o) const {
    return std::tie(cylinder, head, number) < std::tie(o.cylinder, o.head, o.number);
  }
};

// When a place is in several sets, unavailable wins; readErrors and deleted combine into a record
// kind of their own.
struct ImdOptions {
  bool interleave = false;      // numbering map 1,3,5,...,2,4,...
  bool maps = false;            // cylinder and head maps, and a table of sizes
  std::set<Place> unavailable;  // recorded as "no data"
  std::set<Place> readErrors;   // recorded as data read with an error
  std::set<Place> deleted;      // recorded as deleted data
};

// The smallest code whose size, 128 << code, holds the bytes: 128 gives 0, 512 gives 2.
inline unsigned SizeCode(unsigned bytes) {
  unsigned code = 0;
  while ((128u << code) < bytes) ++code;
  return code;
}

inline bool Uniform(const uint8_t* data, std::size_t size) {
  return std::all_of(data, data + size, [&](uint8_t b) { return b == data[0]; });
}

// The raw image holds the heads of a cylinder one after the other, with sectors in rising number;
// interleaving changes just the order in which they are written out.
inline Bytes ImageDisk(const Bytes& raw, const Geometry& g, const ImdOptions& o = {}) {
  const std::string head = "IMD 1.18: 15/06/1995 12:34:56\r\nA disk made by a test.\r\n";
  Bytes out(head.begin(), head.end());
  // Ends the free text; the binary track records start right after it.
  out.push_back(0x1A);
  const std::size_t trackBytes = std::size_t{g.sectors} * g.sectorBytes;
  const unsigned tracks = static_cast<unsigned>(raw.size() / trackBytes);
  for (unsigned t = 0; t < tracks; ++t) {
    const unsigned cylinder = t / g.heads, headNo = t % g.heads;
    std::vector<unsigned> order;
    // With 9 sectors and interleaving, this pass gives 1,3,5,7,9 and the next one 2,4,6,8.
    for (unsigned s = 1; s <= g.sectors; s += o.interleave ? 2 : 1) order.push_back(s);
    if (o.interleave) {
      for (unsigned s = 2; s <= g.sectors; s += 2) order.push_back(s);
    }
    out.push_back(5);  // 250 kbps MFM
    out.push_back(static_cast<uint8_t>(cylinder));
    // The two top bits announce the cylinder map and the head map, which must then follow the
    // numbering map.
    out.push_back(static_cast<uint8_t>(headNo | (o.maps ? 0xC0 : 0)));
    out.push_back(static_cast<uint8_t>(g.sectors));
    // 0xFF in place of a size code announces a table with a 16-bit size for each sector, low byte
    // first.
    out.push_back(o.maps ? 0xFF : static_cast<uint8_t>(SizeCode(g.sectorBytes)));
    for (unsigned s : order) out.push_back(static_cast<uint8_t>(s));
    if (o.maps) {
      for (std::size_t i = 0; i < order.size(); ++i) out.push_back(static_cast<uint8_t>(cylinder));
      for (std::size_t i = 0; i < order.size(); ++i) out.push_back(static_cast<uint8_t>(headNo));
      for (std::size_t i = 0; i < order.size(); ++i) {
        out.push_back(static_cast<uint8_t>(g.sectorBytes & 0xFF));
        out.push_back(static_cast<uint8_t>(g.sectorBytes >> 8));
      }
    }
    // Records follow the numbering map, since they carry no sector number; the data is still
    // fetched by number.
    for (unsigned s : order) {
      const Place place{cylinder, headNo, s};
      const uint8_t* data = raw.data() + t * trackBytes + (s - 1) * g.sectorBytes;
      if (o.unavailable.count(place)) {
        out.push_back(0);
        continue;
      }
      const bool same = Uniform(data, g.sectorBytes);
      // Odd kinds carry a full sector; the next even kind carries one byte that fills it. A
      // deleted sector of equal bytes is thus 3 + 1 = 4.
      uint8_t kind = o.readErrors.count(place) ? 5 : o.deleted.count(place) ? 3 : 1;
      if (o.readErrors.count(place) && o.deleted.count(place)) kind = 7;
      out.push_back(static_cast<uint8_t>(kind + (same ? 1 : 0)));
      if (same) {
        out.push_back(data[0]);
      } else {
        out.insert(out.end(), data, data + g.sectorBytes);
      }
    }
  }
  return out;
}

// --- Teledisk ---

class BitWriter {
 public:
  void Put(unsigned value, unsigned bits) {
    // Highest bit first, so a code's first branch is the first bit in the stream.
    for (unsigned i = bits; i-- > 0;) {
      buffer_ = static_cast<uint8_t>(buffer_ << 1 | ((value >> i) & 1));
      if (++count_ == 8) {
        out_.push_back(buffer_);
        buffer_ = 0;
        count_ = 0;
      }
    }
  }
  // Pads the last byte with zero bits on the right: pending bits 101 become 0xA0. It moves the
  // buffer out, so it must be the last call on the writer.
  Bytes Finish() {
    if (count_ > 0) out_.push_back(static_cast<uint8_t>(buffer_ << (8 - count_)));
    count_ = 0;
    return std::move(out_);
  }

 private:
  Bytes out_;
  uint8_t buffer_ = 0;
  unsigned count_ = 0;
};

// The compressor of "advanced" images: greedy matches found through a hash of three bytes.
inline Bytes Compress(const Bytes& in, std::size_t* matches = nullptr) {
  namespace lz = dos::detail::lzhuf;
  auto tree = std::make_unique<lz::Tree>();
  BitWriter bits;
  auto symbol = [&](unsigned c) {
    unsigned path[lz::kNodes];
    unsigned depth = 0;
    // Climbs from the leaf to the root, noting at each node whether it is the first (0) or second
    // (1) child of its pair. The bits come out leaf first, so they are written in reverse.
    for (unsigned k = tree->parent[c + lz::kNodes]; k != lz::kRoot; k = tree->parent[k]) {
      path[depth++] = k - tree->child[tree->parent[k]];
    }
    while (depth > 0) bits.Put(path[--depth], 1);
    // The tree changes after the code is written, because a decoder can update its own tree only
    // once it knows the symbol. Updating earlier would put the two out of step.
    tree->Update(c);
  };
  // Chains of positions with equal hashes: last holds the newest position for a hash, previous the
  // one before it, and -1 ends a chain.
  std::vector<int> last(1 << 16, -1), previous(in.size(), -1);
  // Needs two more bytes after i. Different triples may share a value (1,2,3 and 1,0,0x23 both
  // give 0x123), so the search compares the bytes themselves.
  auto hash = [&](std::size_t i) { return (in[i] << 8 ^ in[i + 1] << 4 ^ in[i + 2]) & 0xFFFF; };
  std::size_t i = 0, found = 0;
  auto remember = [&](std::size_t at) {
    if (at + 2 < in.size()) {
      previous[at] = last[hash(at)];
      last[hash(at)] = static_cast<int>(at);
    }
  };
  while (i < in.size()) {
    std::size_t bestLength = 0, bestFrom = 0;
    if (i + 2 < in.size()) {
      int candidate = last[hash(i)];
      for (int tries = 0; candidate >= 0 && tries < 32; ++tries) {
        const std::size_t from = static_cast<std::size_t>(candidate);
        // Chains run from near to far, so every later candidate would be too far as well. The
        // limit keeps the stored distance at 3999 or less, and its upper part at 62 or less.
        if (i - from > 4000) break;
        std::size_t length = 0;
        // The match may run past i into the bytes it is coding, so a run of one byte can match
        // itself from one position back.
        while (length < lz::kLongest && i + length < in.size() &&
               in[from + length] == in[i + length])
          ++length;
        // Strictly longer, so the nearest of equally long matches is kept.
        if (length > bestLength) {
          bestLength = length;
          bestFrom = from;
        }
        candidate = previous[from];
      }
    }
    if (bestLength >= lz::kShortest) {
      symbol(256 + static_cast<unsigned>(bestLength) - lz::kShortest);
      // Stored less one, as a distance of 0 can't occur. From 200 bytes back it is 199: upper part
      // 3 in a variable-length code, then 7 in six plain bits.
      const unsigned distance = static_cast<unsigned>(i - bestFrom - 1);
      bits.Put(lz::DistanceCode(distance >> 6), lz::DistanceCodeLength(distance >> 6));
      bits.Put(distance & 0x3F, 6);
      // Positions inside the match are remembered too, so later matches can start there. This
      // comes after the search, so a position never finds itself.
      for (std::size_t k = 0; k < bestLength; ++k) remember(i + k);
      i += bestLength;
      ++found;
    } else {
      symbol(in[i]);
      remember(i);
      ++i;
    }
  }
  if (matches != nullptr) *matches = found;
  return bits.Finish();
}

// A place in both noData and readErrors is written as noData alone.
struct Td0Options {
  bool advanced = false;
  std::string comment;         // a comment block when not empty
  std::set<Place> noData;      // an ID without data
  std::set<Place> readErrors;  // data with a CRC error
  std::set<Place> runs;        // sectors stored as runs even when a pattern would do
};

// Runs of repeated pairs where a pair repeats, literal blocks elsewhere.
inline Bytes Runs(const uint8_t* data, std::size_t size) {
  Bytes out;
  std::size_t i = 0;
  Bytes literal;
  auto flush = [&] {
    // A block's length is one byte, so 600 literals become blocks of 255, 255 and 90. With nothing
    // collected, no block is written.
    for (std::size_t at = 0; at < literal.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, literal.size() - at);
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), literal.begin() + static_cast<long>(at),
                 literal.begin() + static_cast<long>(at + n));
    }
    literal.clear();
  };
  while (i < size) {
    std::size_t repeat = 1;
    // Counts pairs equal to the one at i; the first test keeps the next pair within the data.
    while (i + 2 * (repeat + 1) <= size && repeat < 255 &&
           std::memcmp(data + i, data + i + 2 * repeat, 2) == 0)
      ++repeat;
    // A run takes four bytes, as many as two plain pairs, so it pays from three pairs on. Pending
    // literals are flushed first to keep the order.
    if (repeat >= 3 && i + 2 <= size) {
      flush();
      out.push_back(1);
      out.push_back(static_cast<uint8_t>(repeat));
      out.push_back(data[i]);
      out.push_back(data[i + 1]);
      i += 2 * repeat;
    } else {
      // Steps by one byte, not a pair, so runs at odd offsets are found too.
      literal.push_back(data[i++]);
    }
  }
  flush();
  return out;
}

// Low byte first; values must fit in 16 bits.
inline void PutWord(Bytes& out, std::size_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline Bytes Teledisk(const Bytes& raw, const Geometry& g, const Td0Options& o = {}) {
  // The case of the signature tells whether the body is compressed.
  Bytes header = {static_cast<uint8_t>(o.advanced ? 't' : 'T'),
                  static_cast<uint8_t>(o.advanced ? 'd' : 'D'),
                  0,
                  0,
                  21,
                  2,
                  4,
                  static_cast<uint8_t>(o.comment.empty() ? 0 : 0x80),
                  0,
                  static_cast<uint8_t>(g.heads)};
  PutWord(header, dos::detail::TelediskCrc(header.data(), 10));
  Bytes body;
  if (!o.comment.empty()) {
    Bytes block = {0, 0};
    PutWord(block, o.comment.size());
    for (uint8_t b : {95, 5, 15, 12, 34, 56}) block.push_back(b);
    block.insert(block.end(), o.comment.begin(), o.comment.end());
    // Covers the length, the time and the text, but not the two bytes kept for the checksum
    // itself.
    const uint16_t crc = dos::detail::TelediskCrc(block.data() + 2, block.size() - 2);
    block[0] = static_cast<uint8_t>(crc & 0xFF);
    block[1] = static_cast<uint8_t>(crc >> 8);
    body.insert(body.end(), block.begin(), block.end());
  }
  const std::size_t trackBytes = std::size_t{g.sectors} * g.sectorBytes;
  const unsigned tracks = static_cast<unsigned>(raw.size() / trackBytes);
  for (unsigned t = 0; t < tracks; ++t) {
    const unsigned cylinder = t / g.heads, headNo = t % g.heads;
    Bytes track = {static_cast<uint8_t>(g.sectors), static_cast<uint8_t>(cylinder),
                   static_cast<uint8_t>(headNo)};
    track.push_back(static_cast<uint8_t>(dos::detail::TelediskCrc(track.data(), 3) & 0xFF));
    body.insert(body.end(), track.begin(), track.end());
    for (unsigned s = 1; s <= g.sectors; ++s) {
      const Place place{cylinder, headNo, s};
      const uint8_t* data = raw.data() + t * trackBytes + (s - 1) * g.sectorBytes;
      uint8_t flags = o.noData.count(place) ? 0x20 : o.readErrors.count(place) ? 0x02 : 0;
      body.push_back(static_cast<uint8_t>(cylinder));
      body.push_back(static_cast<uint8_t>(headNo));
      body.push_back(static_cast<uint8_t>(s));
      body.push_back(static_cast<uint8_t>(SizeCode(g.sectorBytes)));
      body.push_back(flags);
      // Taken over the plain sector, so it doesn't depend on the encoding chosen below.
      body.push_back(static_cast<uint8_t>(dos::detail::TelediskCrc(data, g.sectorBytes) & 0xFF));
      // No length word or block follows such a sector; the next header comes at once.
      if (flags & 0x20) continue;
      Bytes block;
      const bool pattern = [&] {
        // True when the whole sector repeats its first two bytes, which includes sectors of one
        // value.
        for (std::size_t i = 2; i < g.sectorBytes; ++i)
          if (data[i] != data[i % 2]) return false;
        return true;
      }();
      const Bytes runs = Runs(data, g.sectorBytes);
      if (pattern && !o.runs.count(place)) {
        block = {1};
        // Counts pairs, not bytes: 256 for 512 bytes, making a block of 5 bytes in all.
        PutWord(block, g.sectorBytes / 2);
        block.push_back(data[0]);
        block.push_back(data[1]);
      } else if (runs.size() < g.sectorBytes || o.runs.count(place)) {
        block = {2};
        block.insert(block.end(), runs.begin(), runs.end());
      } else {
        block = {0};
        block.insert(block.end(), data, data + g.sectorBytes);
      }
      // The length includes the encoding byte, so a plain 512-byte sector is stored as 513.
      PutWord(body, block.size());
      body.insert(body.end(), block.begin(), block.end());
    }
  }
  // Stands where the next track's sector count would be and ends the list.
  body.push_back(0xFF);
  // The 12-byte header stays uncompressed, so the signature can be read before unpacking.
  if (o.advanced) body = Compress(body);
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

}  // namespace containers
