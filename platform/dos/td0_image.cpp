// Teledisk images: a 12-byte header ("TD", or "td" when the rest is compressed), an optional
// comment block, then per track a header (sector count, cylinder, head, check byte) and its
// sectors, each a header (cylinder, head, number, size code, flags, check byte) and, unless the
// flags say it has none, a data block stored whole, as one repeated 2-byte pattern, or as runs.
// A track of FFh sectors ends the image.
#include <cstring>

#include "platform/dos/disk_containers.h"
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
    const std::size_t count = data[0] | std::size_t{data[1]} << 8;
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
  return TelediskCrc(head, 10) == (head[10] | head[11] << 8);
}

std::string DecodeTeledisk(const std::vector<uint8_t>& file, DecodedDisk& out) {
  if (!IsTeledisk(file.data(), file.size())) return "its header fails its check";
  const uint8_t version = file[4];
  std::vector<uint8_t> unpacked;
  const uint8_t* body = file.data() + kHeaderSize;
  std::size_t size = file.size() - kHeaderSize;
  if (file[0] == 't') {
    // Before version 2.0, "advanced" meant another compression.
    if (version < 20) return "compressed the way of version 1.x, which is not read";
    if (std::string why = lzhuf::Decode(body, size, kContainerLimit, unpacked); !why.empty()) {
      return "unpacked to more than 64 MiB";
    }
    body = unpacked.data();
    size = unpacked.size();
  }
  // Places in messages are those in the file, or in the unpacked data that follows the header.
  const bool packed = !unpacked.empty() || file[0] == 't';
  auto At = [packed](std::size_t offset) {
    return packed ? " at byte " + std::to_string(offset) + " of the unpacked data"
                  : " at byte " + std::to_string(offset + kHeaderSize);
  };
  std::size_t at = 0;
  if (file[7] & kCommentFollows) {
    if (size < 10) return "cut short in the comment header";
    const std::size_t length = body[2] | std::size_t{body[3]} << 8;
    if (size - 10 < length) return "cut short in the comment";
    at = 10 + length;
  }
  TrackLayout layout;
  while (true) {
    const std::size_t track = at;
    if (at >= size) return "cut short before the track header" + At(track);
    if (body[at] == kEndOfImage) break;
    if (size - at < 4) return "cut short in the track header" + At(track);
    const unsigned count = body[at];
    if ((TelediskCrc(body + at, 3) & 0xFF) != body[at + 3]) {
      return "the track header" + At(track) + " fails its check";
    }
    if (std::string why = layout.BeginTrack(body[at + 1], body[at + 2] & 0x7F); !why.empty()) {
      return "track header" + At(track) + ": " + why;
    }
    at += 4;
    for (unsigned i = 0; i < count; ++i) {
      const std::size_t header = at;
      if (size - at < 6) return "cut short in the sector header" + At(header);
      const uint8_t number = body[at + 2], sizeCode = body[at + 3], flags = body[at + 4];
      at += 6;
      const bool hasData = (flags & (kUnallocated | kNoData)) == 0;
      if (!hasData) {
        // A free sector skipped when the disk was read holds nothing anyone needs.
        if (sizeCode <= 6) {
          const std::vector<uint8_t> zeros(128u << sizeCode, 0);
          std::string why = (flags & kUnallocated) && !(flags & kNoData)
                                ? layout.AddSector(number, 128u << sizeCode, zeros.data(), false)
                                : layout.AddSector(number, 128u << sizeCode, nullptr, true);
          if (!why.empty()) return why;
        }
        continue;
      }
      if (sizeCode > 6)
        return "sector header" + At(header) + ": size code " + std::to_string(sizeCode);
      const std::size_t block = at;
      if (size - at < 3) return "cut short in the sector data" + At(block);
      const std::size_t length = body[at] | std::size_t{body[at + 1]} << 8;
      at += 2;
      if (length == 0 || size - at < length) {
        return "cut short in the sector data" + At(block) + " (a block of " +
               std::to_string(length) + " bytes where " + std::to_string(size - at) + " are left)";
      }
      std::vector<uint8_t> sector(128u << sizeCode);
      if (std::string why = DecodeSectorData(body + at, length, sector); !why.empty()) {
        return "sector data" + At(block) + ": " + why;
      }
      at += length;
      if (std::string why = layout.AddSector(number, static_cast<uint32_t>(sector.size()),
                                             sector.data(), (flags & kCrcError) != 0);
          !why.empty()) {
        return why;
      }
    }
  }
  return layout.Build(out);
}

}  // namespace dos::detail
