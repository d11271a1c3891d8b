// Reads archive volumes back from their bytes, independently of the writer, following the chain
// rule: blocks one after another until the end of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace producer_test {

using Bytes = std::vector<uint8_t>;

inline uint16_t Le16(const Bytes& b, std::size_t at) {
  // The low byte comes first, so 00 02 gives 0x0200. at() throws when the bytes run out, which
  // fails the test instead of reading past the end.
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t Le32(const Bytes& b, std::size_t at) {
  // Widened before the shift, because an upper half of 0x8000 or more would overflow a signed int.
  return Le16(b, at) | (uint32_t{Le16(b, at + 2)} << 16);
}

struct ReadBlock {
  std::size_t offset;
  std::string magic;
  uint16_t version, headerSize;
  uint32_t flags;
  int32_t dataSize;
  std::string name;
  int32_t unpackedSize;
  uint8_t attributes;
  uint32_t dateTime, crc;
  Bytes data;
};

struct ReadVolume {
  std::string magic;
  uint16_t version, headerSize;
  uint32_t flags;
  uint16_t diskNumber;
  std::vector<ReadBlock> blocks;
  bool wellFormed = true;  // every block inside the file, every magic right
};

inline ReadVolume ReadVolumeBytes(const Bytes& file, std::size_t start = 0) {
  ReadVolume v{};
  v.magic.assign(file.begin() + start, file.begin() + start + 4);
  v.version = Le16(file, start + 4);
  v.headerSize = Le16(file, start + 6);
  v.flags = Le32(file, start + 8);
  v.diskNumber = Le16(file, start + 12);
  std::size_t at = start + v.headerSize;
  while (at < file.size()) {
    ReadBlock b{};
    b.offset = at;
    b.magic.assign(file.begin() + at, file.begin() + at + 4);
    b.version = Le16(file, at + 4);
    b.headerSize = Le16(file, at + 6);
    b.flags = Le32(file, at + 8);
    b.dataSize = static_cast<int32_t>(Le32(file, at + 12));
    const std::size_t n = file.at(at + 16);
    b.name.assign(file.begin() + at + 17, file.begin() + at + 17 + n);
    // The fields behind the name move with its length, so they are read relative to its end; the
    // gaps between them are reserved bytes.
    const std::size_t tail = at + 17 + n;
    b.unpackedSize = static_cast<int32_t>(Le32(file, tail));
    b.attributes = file.at(tail + 8);
    b.dateTime = Le32(file, tail + 12);
    b.crc = Le32(file, tail + 24);
    const std::size_t next = at + b.headerSize + static_cast<std::size_t>(b.dataSize);
    // A header has 17 bytes up to the name and 28 behind it, hence 45 + n. With a nine-letter name
    // and nine data bytes the next block starts 54 + 9 = 63 bytes on. After a mismatch that offset
    // means nothing, so reading stops and the block is left out.
    if (b.magic != "BLCK" || b.headerSize != 45 + n || b.dataSize < 0 || next > file.size()) {
      v.wellFormed = false;
      break;
    }
    b.data.assign(file.begin() + at + b.headerSize, file.begin() + next);
    v.blocks.push_back(b);
    at = next;
  }
  return v;
}

}  // namespace producer_test
