// Files on a disk image, read through their cluster chains.
//
// The chain is followed once, at open, only as far as the recorded size needs; where it breaks
// (or the image ends) reading stops with a read fault, so a damaged file is never padded with
// another file's clusters or garbage.
#include <algorithm>
#include <new>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

uint16_t OpenImageFile(const char* dosPath, ImageFile& out) {
  out = ImageFile{};
  ImagePlace place;
  if (uint16_t error = LocateOnImage(dosPath, place)) return error;
  if (!place.exists) return kFileNotFound;
  if (place.isRoot || (place.entry.attribute & (kDirectoryBit | kVolumeLabel)) != 0) {
    return kAccessDenied;
  }
  const FatVolume& volume = *DriveAt(place.drive).image;
  const uint32_t clusterBytes = volume.geometry.clusterBytes;
  const uint64_t needed = (uint64_t{place.entry.size} + clusterBytes - 1) / clusterBytes;
  try {
    // A size past the end of the data area cannot be covered by any chain: the reads fail there.
    const uint32_t limit =
        static_cast<uint32_t>(std::min<uint64_t>(needed, volume.geometry.clusterCount));
    FollowChain(volume, place.entry.firstCluster, limit, out.clusters);
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  out.volume = DriveAt(place.drive).image;
  out.size = place.entry.size;
  out.date = place.entry.date;
  out.time = place.entry.time;
  out.entryPosition = place.entry.position;
  return 0;
}

Reply ReadImageFile(ImageFile& file, void* buffer, uint16_t count) {
  if (buffer == nullptr && count != 0) return Fail(kAccessDenied);
  const FatVolume& volume = *file.volume;
  const uint32_t clusterBytes = volume.geometry.clusterBytes;
  auto* bytes = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < count && file.position < file.size) {
    const uint32_t index = file.position / clusterBytes;
    const uint32_t within = file.position % clusterBytes;
    const uint32_t piece =
        std::min({uint32_t{count} - total, clusterBytes - within, file.size - file.position});
    bool sound = index < file.clusters.size();
    if (sound) {
      const uint64_t offset =
          volume.geometry.dataOffset + uint64_t{file.clusters[index] - 2} * clusterBytes + within;
      sound = ReadImage(volume, offset, bytes + total, piece);
    }
    if (!sound) {
      if (total > 0) break;
      return Fail(kReadFault);
    }
    total += piece;
    file.position += piece;
  }
  return Succeed(total);
}

}  // namespace dos::detail
