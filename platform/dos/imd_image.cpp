// ImageDisk images: an ASCII header and comment ended by 1Ah, then one record per track (mode,
// cylinder, head with flags for the optional maps, sector count, size code), its sector
// numbering map, optional cylinder and head maps and, for size code FFh, a table of sector
// sizes; then one record per sector: 0 unavailable, else normal or deleted data, with or without
// a read error, either whole or compressed to one fill byte.
#include <cstring>

#include "platform/dos/disk_containers.h"
#include "platform/little_endian.h"
#include "platform/dos/track_layout.h"

namespace dos::detail {

namespace {

constexpr uint8_t kCylinderMap = 0x80;
constexpr uint8_t kHeadMap = 0x40;
constexpr uint8_t kSizeTable = 0xFF;

std::string At(std::size_t offset) {
  return " at byte " + std::to_string(offset);
}

// A track record's header and maps: what its sectors need.
struct TrackRecord {
  std::size_t offset = 0;  // for messages
  unsigned count = 0;
  uint8_t sizeCode = 0;
  const uint8_t* numbers = nullptr;  // the sector numbering map
  const uint8_t* sizes = nullptr;    // the table of sector sizes, for size code FFh
};

std::string ReadTrackRecord(const std::vector<uint8_t>& file, std::size_t& at, TrackLayout& layout,
                            TrackRecord& track) {
  const std::size_t size = file.size(), record = at;
  if (size - at < 5) return "cut short in the track record" + At(record);
  const uint8_t mode = file[at], cylinder = file[at + 1], head = file[at + 2];
  track = {record, file[at + 3], file[at + 4], nullptr, nullptr};
  at += 5;
  if (mode > 5) return "track record" + At(record) + ": unknown mode " + std::to_string(mode);
  if ((head & ~(kCylinderMap | kHeadMap | 1)) != 0) {
    return "track record" + At(record) + ": bad head byte " + std::to_string(head);
  }
  if (track.sizeCode > 6 && track.sizeCode != kSizeTable) {
    return "track record" + At(record) + ": unknown sector size code " +
           std::to_string(track.sizeCode);
  }
  const std::size_t numberMaps =
      track.count * (1 + ((head & kCylinderMap) ? 1 : 0) + ((head & kHeadMap) ? 1 : 0));
  const std::size_t maps = numberMaps + (track.sizeCode == kSizeTable ? 2 * track.count : 0);
  if (size - at < maps) return "cut short in the sector maps of the track" + At(record);
  track.numbers = file.data() + at;
  track.sizes = file.data() + at + numberMaps;
  at += maps;
  return layout.BeginTrack(cylinder, head & 1);
}

// Sector `i` of the track: its record, unavailable, whole or one fill byte, into the layout.
std::string ReadSectorRecord(const std::vector<uint8_t>& file, std::size_t& at,
                             const TrackRecord& track, unsigned i, TrackLayout& layout) {
  const std::size_t size = file.size();
  uint32_t sectorSize = 128u << (track.sizeCode & 7);
  if (track.sizeCode == kSizeTable) {
    sectorSize = little_endian::Read16(track.sizes + 2 * i);
    if (sectorSize == 0 || sectorSize > 8192) {
      return "track record" + At(track.offset) + ": sector size " + std::to_string(sectorSize);
    }
  }
  const std::size_t sector = at;
  if (at >= size) return "cut short before the sector record" + At(sector);
  const uint8_t kind = file[at++];
  const uint8_t number = track.numbers[i];
  if (kind == 0) return layout.AddSector(number, sectorSize, nullptr, true);
  if (kind > 8) return "sector record" + At(sector) + ": unknown kind " + std::to_string(kind);
  if (kind % 2 == 1) {
    if (size - at < sectorSize) return "cut short in the sector record" + At(sector);
    const uint8_t* data = &file[at];
    at += sectorSize;
    return layout.AddSector(number, sectorSize, data, kind >= 5);
  }
  if (at >= size) return "cut short in the sector record" + At(sector);
  const std::vector<uint8_t> fill(sectorSize, file[at++]);
  return layout.AddSector(number, sectorSize, fill.data(), kind >= 5);
}

}  // namespace

bool IsImageDisk(const uint8_t* head, std::size_t size) {
  return size >= 4 && std::memcmp(head, "IMD ", 4) == 0;
}

std::string DecodeImageDisk(const std::vector<uint8_t>& file, DecodedDisk& out) {
  const std::size_t size = file.size();
  if (size == 0) return "the comment has no end (1Ah)";
  const auto* end = static_cast<const uint8_t*>(std::memchr(file.data(), 0x1A, size));
  if (end == nullptr) return "the comment has no end (1Ah)";
  std::size_t at = static_cast<std::size_t>(end - file.data()) + 1;
  TrackLayout layout;
  while (at < size) {
    TrackRecord track;
    if (std::string why = ReadTrackRecord(file, at, layout, track); !why.empty()) return why;
    for (unsigned i = 0; i < track.count; ++i) {
      if (std::string why = ReadSectorRecord(file, at, track, i, layout); !why.empty()) {
        return why;
      }
    }
  }
  return layout.Build(out);
}

}  // namespace dos::detail
