// Opening a FAT volume: its boot sector checked and its first FAT kept in memory.
#include <algorithm>
#include <new>

#include "platform/dos.h"
#include "platform/dos/fat_volume.h"

namespace dos::detail {

bool ReadImage(const FatVolume& volume, uint64_t offset, void* buffer, std::size_t count) {
  return volume.source->Read(offset, buffer, count);
}

uint16_t OpenFatVolume(std::unique_ptr<SectorSource> source, std::shared_ptr<FatVolume>& out) {
  out.reset();
  std::shared_ptr<FatVolume> volume;
  try {
    volume = std::make_shared<FatVolume>();
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  volume->source = std::move(source);
  const uint64_t size = volume->source->Size();
  uint8_t head[1024] = {};
  // A disk shorter than 1024 bytes is read only to its end, since asking for more would fail the
  // read; the rest of the buffer stays zero.
  const std::size_t headSize = static_cast<std::size_t>(std::min<uint64_t>(sizeof head, size));
  if (!ReadImage(*volume, 0, head, headSize)) return kReadFault;
  if (uint16_t error = ParseBootSector(head, headSize, size, volume->geometry)) {
    return error;
  }
  const FatGeometry& g = volume->geometry;
  // Clusters are numbered from 2, so the table has two entries more than there are clusters. FAT12
  // packs two entries into three bytes, rounded up: 341 clusters give 343 entries and (1029 + 1) /
  // 2 = 515 bytes.
  const std::size_t fatBytes = g.fat16 ? (std::size_t{g.clusterCount} + 2) * 2
                                       : ((std::size_t{g.clusterCount} + 2) * 3 + 1) / 2;
  try {
    volume->fat.resize(fatBytes);
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  if (!ReadImage(*volume, g.fatOffset, volume->fat.data(), fatBytes)) return kReadFault;
  // Handed over only when complete: every earlier return leaves `out` null and destroys the
  // source.
  out = std::move(volume);
  return 0;
}

}  // namespace dos::detail
