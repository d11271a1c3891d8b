// Byte-level builder of archive volumes for the reader's tests: every field can be set by hand,
// damaged headers included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/crc32.h"
#include "archive/headers.h"

namespace testarchive {

// Low byte first: 0x1234 goes out as 34 12.
inline void PutWord(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// Low word first, so the four bytes are little-endian as well: 0x11223344 gives 44 33 22 11.
inline void PutDoubleWord(std::string& out, uint32_t value) {
  PutWord(out, static_cast<uint16_t>(value & 0xFFFF));
  PutWord(out, static_cast<uint16_t>(value >> 16));
}

// The CRC register over data, preset as the extractor presets it.
inline uint32_t CrcOf(std::string_view data) {
  // The register is returned without a final inversion, so empty data gives kCrcPreset, the same
  // value a Block has by default.
  uint32_t reg = kCrcPreset;
  // Crc32Update takes a 16-bit length, so longer data goes in pieces: 20000 bytes as 8192, 8192
  // and 3616.
  for (size_t at = 0; at < data.size(); at += 8192) {
    size_t n = std::min<size_t>(8192, data.size() - at);
    Crc32Update(reg, data.data() + at, static_cast<uint16_t>(n));
  }
  return reg;
}

// The defaults make a valid header of a single-disk archive; a test names just the fields it wants
// different.
struct VolumeHeader {
  std::string magic = "ARCV";
  uint16_t version = kArchiveVersion;
  uint16_t headerSize = kArchiveHeaderSize;
  uint32_t flags = PosOnly;
  uint16_t diskNumber = 1;
};

inline std::string Bytes(const VolumeHeader& h) {
  // Cut or zero-filled to four bytes, so that an odd magic never shifts the fields behind it.
  std::string out = h.magic.substr(0, 4);
  out.resize(4, '\0');
  PutWord(out, h.version);
  PutWord(out, h.headerSize);
  PutDoubleWord(out, h.flags);
  PutWord(out, h.diskNumber);
  return out;
}

// DOS date 1995-06-15, time 12:34:56.
inline constexpr uint32_t kSampleDateTime =
    ((uint32_t{1995 - 1980} * 512 + 6 * 32 + 15) << 16) | (12 * 2048 + 34 * 32 + 56 / 2);

struct Block {
  std::string magic = "BLCK";
  uint16_t version = kArchiveVersion;
  // Optional, so that a deliberate 0 differs from a field left alone.
  std::optional<uint16_t> headerSize;  // default: 45 + the name's length
  uint32_t flags = PosOnly | MethodStored;
  std::optional<int32_t> dataSize;  // default: the length of data
  std::string name;
  int32_t unpackedSize = 0;
  uint8_t attributes = 0x20;
  uint32_t dateTime = kSampleDateTime;
  uint32_t crc = kCrcPreset;
  std::string data;
};

// A whole stored entry in one block, with its size and CRC.
inline Block Stored(std::string name, std::string data, uint32_t flags = PosOnly | MethodStored) {
  Block b;
  b.name = std::move(name);
  b.flags = flags;
  b.unpackedSize = static_cast<int32_t>(data.size());
  // Size and CRC must be taken before data is moved into the block.
  b.crc = CrcOf(data);
  b.data = std::move(data);
  return b;
}

inline std::string Bytes(const Block& b) {
  std::string out = b.magic.substr(0, 4);
  out.resize(4, '\0');
  PutWord(out, b.version);
  // The 45 fixed bytes are all fields but the name and the data; a block named ONE has a
  // headerSize of 48.
  PutWord(out, b.headerSize.value_or(static_cast<uint16_t>(45 + b.name.size())));
  PutDoubleWord(out, b.flags);
  PutDoubleWord(out,
                static_cast<uint32_t>(b.dataSize.value_or(static_cast<int32_t>(b.data.size()))));
  // The length has a single byte, so names must stay within 255 characters.
  out.push_back(static_cast<char>(b.name.size()));
  out += b.name;
  PutDoubleWord(out, static_cast<uint32_t>(b.unpackedSize));
  PutDoubleWord(out, 0xA5A5A5A5);  // reserved: never read
  out.push_back(static_cast<char>(b.attributes));
  out.append(3, '\x5A');
  PutDoubleWord(out, b.dateTime);
  out.append(8, '\x5A');
  PutDoubleWord(out, b.crc);
  out += b.data;
  return out;
}

// Blocks follow without gaps, the first at offset 14. Nothing checks that flags, sizes and disk
// number agree.
inline std::string Volume(const VolumeHeader& header, const std::vector<Block>& blocks) {
  std::string out = Bytes(header);
  for (const Block& b : blocks) out += Bytes(b);
  return out;
}

inline std::string Volume(const std::vector<Block>& blocks) {
  return Volume(VolumeHeader{}, blocks);
}

}  // namespace testarchive
