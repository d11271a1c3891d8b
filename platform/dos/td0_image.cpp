// Teledisk images: a 12-byte header ("TD", or "td" when the rest is compressed), an optional
// comment block, then per track a header (sector count, cylinder, head, check byte) and its
// sectors, each a header (cylinder, head, number, size code, flags, check byte) and, unless the
// flags say it has none, a data block stored whole, as one repeated 2-byte pattern, or as runs.
// A track of FFh sectors ends the image.
#include <cstring>

#include "platform/dos/disk_containers.h"
#include "platform/little_endian.h"
#include "platform/dos/td0_lzhuf.h"
#include "platform/dos/track_layout.h"

namespace dos::detail {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr uint8_t kCommentFollows = 0x80;
constexpr uint8_t kCrcError = 0x02;
constexpr uint8_t kUnallocated = 0x10;  // skipped as free space: no data, none needed
constexpr uint8_t kNoData = 0x20;
constexpr uint8_t kEndOfImage = 0xFF;

// The data block of one sector into `sector` (size bytes): "" or what is wrong.
std::string DecodeSectorData(const uint8_t* block, std::size_t length,
                             std::vector<uint8_t>& sector) {
  const std::size_t size = sector.size();
  const uint8_t method = block[0];
  const uint8_t* data = block + 1;
  const std::size_t available = length - 1;
  std::size_t filled = 0;
  if (method == 0) {
    if (available != size) return "stored data of " + std::to_string(available) + " bytes";
    std::memcpy(sector.data(), data, size);
    return {};
  }
  if (method == 1) {
    if (available != 4) return "a repeated pattern of " + std::to_string(available) + " bytes";
    const std::size_t count = little_endian::Read16(data);
    if (count * 2 != size) return "a pattern repeated " + std::to_string(count) + " times";
    for (std::size_t i = 0; i < size; ++i) sector[i] = data[2 + i % 2];
    return {};
  }
  if (method != 2) return "unknown data encoding " + std::to_string(method);
  std::size_t at = 0;
  while (at < available) {
    if (available - at < 2) return "runs cut short";
    const unsigned kind = data[at], count = data[at + 1];
    at += 2;
    if (kind == 0) {
      if (available - at < count || size - filled < count) return "runs of the wrong length";
      std::memcpy(sector.data() + filled, data + at, count);
      at += count;
      filled += count;
      continue;
    }
    if (kind > 8) return "a run of unknown kind " + std::to_string(kind);
    const std::size_t piece = std::size_t{1} << kind;
    if (available - at < piece || (size - filled) / piece < count) {
      return "runs of the wrong length";
    }
    for (unsigned n = 0; n < count; ++n, filled += piece) {
      std::memcpy(sector.data() + filled, data + at, piece);
    }
    at += piece;
  }
  if (filled != size) return "runs of " + std::to_string(filled) + " bytes";
  return {};
}

// The records that follow the header, unpacked when compressed, read from `at` on.
struct Body {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  bool packed = false;
  std::size_t at = 0;

  // Places in messages are those in the file, or in the unpacked data that follows the header.
  std::string At(std::size_t offset) const {
    return packed ? " at byte " + std::to_string(offset) + " of the unpacked data"
                  : " at byte " + std::to_string(offset + kHeaderSize);
  }
};

// The records after the header into `body`, unpacked into `unpacked` when compressed.
std::string OpenBody(const std::vector<uint8_t>& file, std::vector<uint8_t>& unpacked, Body& body) {
  body.data = file.data() + kHeaderSize;
  body.size = file.size() - kHeaderSize;
  body.packed = file[0] == 't';
  if (!body.packed) return {};
  // Before version 2.0, "advanced" meant another compression.
  if (file[4] < 20) return "compressed the way of version 1.x, which is not read";
  if (std::string why = lzhuf::Decode(body.data, body.size, kContainerLimit, unpacked);
      !why.empty()) {
    return "unpacked to more than 64 MiB";
  }
  body.data = unpacked.data();
  body.size = unpacked.size();
  return {};
}

std::string SkipComment(Body& body) {
  if (body.size < 10) return "cut short in the comment header";
  const std::size_t length = little_endian::Read16(body.data + 2);
  if (body.size - 10 < length) return "cut short in the comment";
  body.at = 10 + length;
  return {};
}

// A sector whose header says it holds no data: a free one skipped when the disk was read holds
// nothing anyone needs, so it reads as zeros; any other is unreadable.
std::string AddEmptySector(TrackLayout& layout, uint8_t number, uint8_t sizeCode, uint8_t flags) {
  if (sizeCode > 6) return {};
  const std::vector<uint8_t> zeros(128u << sizeCode, 0);
  return (flags & kUnallocated) && !(flags & kNoData)
             ? layout.AddSector(number, 128u << sizeCode, zeros.data(), false)
             : layout.AddSector(number, 128u << sizeCode, nullptr, true);
}

// One sector's header and data block into the layout.
std::string ReadSector(Body& body, TrackLayout& layout) {
  const uint8_t* data = body.data;
  const std::size_t header = body.at;
  if (body.size - body.at < 6) return "cut short in the sector header" + body.At(header);
  const uint8_t number = data[header + 2], sizeCode = data[header + 3], flags = data[header + 4];
  body.at += 6;
  if ((flags & (kUnallocated | kNoData)) != 0) {
    return AddEmptySector(layout, number, sizeCode, flags);
  }
  if (sizeCode > 6)
    return "sector header" + body.At(header) + ": size code " + std::to_string(sizeCode);
  const std::size_t block = body.at;
  if (body.size - body.at < 3) return "cut short in the sector data" + body.At(block);
  const std::size_t length = little_endian::Read16(data + block);
  body.at += 2;
  const std::size_t left = body.size - body.at;
  if (length == 0 || left < length) {
    return "cut short in the sector data" + body.At(block) + " (a block of " +
           std::to_string(length) + " bytes where " + std::to_string(left) + " are left)";
  }
  std::vector<uint8_t> sector(128u << sizeCode);
  if (std::string why = DecodeSectorData(data + body.at, length, sector); !why.empty()) {
    return "sector data" + body.At(block) + ": " + why;
  }
  body.at += length;
  return layout.AddSector(number, static_cast<uint32_t>(sector.size()), sector.data(),
                          (flags & kCrcError) != 0);
}

// One track's header and its sectors; `ended` at the mark that ends the image.
std::string ReadTrack(Body& body, TrackLayout& layout, bool& ended) {
  const uint8_t* data = body.data;
  const std::size_t track = body.at;
  if (track >= body.size) return "cut short before the track header" + body.At(track);
  ended = data[track] == kEndOfImage;
  if (ended) return {};
  if (body.size - track < 4) return "cut short in the track header" + body.At(track);
  const unsigned count = data[track];
  if ((TelediskCrc(data + track, 3) & 0xFF) != data[track + 3]) {
    return "the track header" + body.At(track) + " fails its check";
  }
  if (std::string why = layout.BeginTrack(data[track + 1], data[track + 2] & 0x7F); !why.empty()) {
    return "track header" + body.At(track) + ": " + why;
  }
  body.at += 4;
  for (unsigned i = 0; i < count; ++i) {
    if (std::string why = ReadSector(body, layout); !why.empty()) return why;
  }
  return {};
}

}  // namespace

uint16_t TelediskCrc(const uint8_t* data, std::size_t size) {
  uint16_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
    }
  }
  return crc;
}

bool IsTeledisk(const uint8_t* head, std::size_t size) {
  if (size < kHeaderSize) return false;
  if (std::memcmp(head, "TD", 2) != 0 && std::memcmp(head, "td", 2) != 0) return false;
  return TelediskCrc(head, 10) == little_endian::Read16(head + 10);
}

std::string DecodeTeledisk(const std::vector<uint8_t>& file, DecodedDisk& out) {
  if (!IsTeledisk(file.data(), file.size())) return "its header fails its check";
  std::vector<uint8_t> unpacked;
  Body body;
  if (std::string why = OpenBody(file, unpacked, body); !why.empty()) return why;
  if (file[7] & kCommentFollows) {
    if (std::string why = SkipComment(body); !why.empty()) return why;
  }
  TrackLayout layout;
  for (bool ended = false; !ended;) {
    if (std::string why = ReadTrack(body, layout, ended); !why.empty()) return why;
  }
  return layout.Build(out);
}

}  // namespace dos::detail
