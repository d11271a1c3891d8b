// Cluster chains through the FAT, with every link checked: a chain that leaves the data area,
// runs into a free or bad cluster, or comes back onto itself is damage, not a longer file.
#include "platform/dos.h"
#include "platform/dos/fat_volume.h"
#include "platform/little_endian.h"

namespace dos::detail {

namespace {

bool IsEndOfChain(const FatVolume& volume, uint32_t entry) {
  return entry >= (volume.geometry.fat16 ? 0xFFF8u : 0xFF8u);
}

}  // namespace

uint32_t FatEntryOf(const FatVolume& volume, uint32_t cluster) {
  const std::vector<uint8_t>& fat = volume.fat;
  if (volume.geometry.fat16) {
    const std::size_t at = std::size_t{cluster} * 2;
    if (at + 1 >= fat.size()) return 0;
    return little_endian::Read16(fat.data() + at);
  }
  const std::size_t at = std::size_t{cluster} * 3 / 2;
  if (at + 1 >= fat.size()) return 0;
  const uint32_t pair = little_endian::Read16(fat.data() + at);
  return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

bool IsDataCluster(const FatVolume& volume, uint32_t cluster) {
  return cluster >= 2 && cluster - 2 < volume.geometry.clusterCount;
}

uint16_t FollowChain(const FatVolume& volume, uint32_t first, uint32_t limit,
                     std::vector<uint32_t>& out) {
  out.clear();
  if (limit == 0) return 0;
  if (!IsDataCluster(volume, first)) return kReadFault;
  std::vector<bool> seen(volume.geometry.clusterCount, false);
  uint32_t cluster = first;
  while (true) {
    if (seen[cluster - 2]) return kReadFault;  // a loop
    seen[cluster - 2] = true;
    out.push_back(cluster);
    if (out.size() >= limit) return 0;
    const uint32_t next = FatEntryOf(volume, cluster);
    if (IsEndOfChain(volume, next)) return 0;
    if (!IsDataCluster(volume, next)) return kReadFault;  // free, bad or out of range
    cluster = next;
  }
}

}  // namespace dos::detail
