// The boot sector of a FAT12/FAT16 image and what it says about the volume's layout.
//
// A BPB is believed only when every field is in range and the regions it describes fit
// together; disks formatted by DOS 1.x carry no BPB, and are known by the media byte that opens
// their FAT instead.
#include <cstring>

#include "platform/dos.h"
#include "platform/dos/fat_volume.h"
#include "platform/little_endian.h"

namespace dos::detail {

namespace {

constexpr uint8_t kUnknownMedia = 26;
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;

bool PowerOfTwoIn(uint32_t value, uint32_t low, uint32_t high) {
  return value >= low && value <= high && (value & (value - 1)) == 0;
}

// The geometry of the four DOS 1.x formats (5.25", 40 tracks, 512-byte sectors).
struct EarlyFormat {
  uint8_t media;
  uint32_t totalSectors, sectorsPerCluster, sectorsPerFat, rootEntries;
};
constexpr EarlyFormat kEarlyFormats[] = {
    {0xFE, 320, 1, 1, 64},   // 160 KB, one side, 8 sectors a track
    {0xFC, 360, 1, 2, 64},   // 180 KB, one side, 9 sectors a track
    {0xFF, 640, 2, 1, 112},  // 320 KB, two sides, 8 sectors a track
    {0xFD, 720, 2, 2, 112},  // 360 KB, two sides, 9 sectors a track
};

// Lays out the regions and checks that they fit together; 0 or 26.
uint16_t Complete(FatGeometry& g) {
  const uint64_t rootSectors =
      (uint64_t{g.rootEntries} * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
  const uint64_t dataStart =
      uint64_t{g.reservedSectors} + uint64_t{g.fatCount} * g.sectorsPerFat + rootSectors;
  if (dataStart >= g.totalSectors) return kUnknownMedia;
  const uint64_t clusters = (g.totalSectors - dataStart) / g.sectorsPerCluster;
  if (clusters == 0 || clusters > kMaxFat16Clusters) return kUnknownMedia;
  g.clusterCount = static_cast<uint32_t>(clusters);
  g.fat16 = clusters > kMaxFat12Clusters;
  // The FAT must have room for an entry per cluster, plus the two reserved ones.
  const uint64_t fatBytesNeeded = g.fat16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
  if (uint64_t{g.sectorsPerFat} * g.bytesPerSector < fatBytesNeeded) return kUnknownMedia;
  g.fatOffset = uint64_t{g.reservedSectors} * g.bytesPerSector;
  g.rootOffset = g.fatOffset + uint64_t{g.fatCount} * g.sectorsPerFat * g.bytesPerSector;
  g.dataOffset = dataStart * g.bytesPerSector;
  g.clusterBytes = g.sectorsPerCluster * g.bytesPerSector;
  return 0;
}

uint16_t FromBpb(const uint8_t* head, FatGeometry& g) {
  g.bytesPerSector = little_endian::Read16(head + 11);
  g.sectorsPerCluster = head[13];
  g.reservedSectors = little_endian::Read16(head + 14);
  g.fatCount = head[16];
  g.rootEntries = little_endian::Read16(head + 17);
  g.totalSectors = little_endian::Read16(head + 19);
  if (g.totalSectors == 0) g.totalSectors = little_endian::Read32(head + 32);
  g.media = head[21];
  g.sectorsPerFat = little_endian::Read16(head + 22);  // 0 on FAT32, which this layer does not read
  if (!PowerOfTwoIn(g.bytesPerSector, 128, 4096) || !PowerOfTwoIn(g.sectorsPerCluster, 1, 128) ||
      g.bytesPerSector * g.sectorsPerCluster > 65536 || g.reservedSectors == 0 || g.fatCount == 0 ||
      g.fatCount > 4 || g.rootEntries == 0 || g.totalSectors == 0 || g.sectorsPerFat == 0 ||
      (g.media != 0xF0 && g.media < 0xF8)) {
    return kUnknownMedia;
  }
  return Complete(g);
}

uint16_t FromMediaByte(const uint8_t* head, std::size_t headSize, FatGeometry& g) {
  if (headSize < 515 || head[513] != 0xFF || head[514] != 0xFF) return kUnknownMedia;
  for (const EarlyFormat& format : kEarlyFormats) {
    if (format.media != head[512]) continue;
    g = FatGeometry{};
    g.bytesPerSector = 512;
    g.sectorsPerCluster = format.sectorsPerCluster;
    g.reservedSectors = 1;
    g.fatCount = 2;
    g.sectorsPerFat = format.sectorsPerFat;
    g.rootEntries = format.rootEntries;
    g.totalSectors = format.totalSectors;
    g.media = format.media;
    return Complete(g);
  }
  return kUnknownMedia;
}

}  // namespace

uint16_t ParseBootSector(const uint8_t* head, std::size_t headSize, uint64_t imageSize,
                         FatGeometry& out) {
  out = FatGeometry{};
  if (head == nullptr || headSize < 512) return kUnknownMedia;
  // A boot sector starts with a jump over the BPB; without one, only the media byte tells.
  const bool jump = head[0] == 0xE9 || (head[0] == 0xEB && head[2] == 0x90);
  uint16_t error = jump ? FromBpb(head, out) : kUnknownMedia;
  if (error != 0) error = FromMediaByte(head, headSize, out);
  if (error != 0) return error;
  // The FATs and the root directory must be there; a cut-off data area shows up per file.
  if (out.dataOffset > imageSize) return kReadFault;
  return 0;
}

}  // namespace dos::detail
