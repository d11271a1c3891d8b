// Opening a disk image file: its boot sector checked and its first FAT kept in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/dos.h"
#include "platform/dos/fat_volume.h"

namespace dos::detail {

FatVolume::~FatVolume() {
  if (fd >= 0) close(fd);
}

bool ReadImage(const FatVolume& volume, uint64_t offset, void* buffer, std::size_t count) {
  if (offset > volume.imageSize || count > volume.imageSize - offset) return false;
  auto* bytes = static_cast<uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = pread(volume.fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank under us
    done += static_cast<std::size_t>(got);
  }
  return true;
}

uint16_t OpenFatVolume(const std::string& hostPath, std::shared_ptr<FatVolume>& out) {
  out.reset();
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kFileNotFound : kAccessDenied;
  std::shared_ptr<FatVolume> volume;
  try {
    volume = std::make_shared<FatVolume>();
  } catch (const std::bad_alloc&) {
    close(fd);
    return kNotEnoughMemory;
  }
  volume->fd = fd;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return kAccessDenied;
  volume->imageSize = static_cast<uint64_t>(info.st_size);
  volume->device = info.st_dev;
  volume->inode = info.st_ino;

  uint8_t head[1024] = {};
  const std::size_t headSize =
      static_cast<std::size_t>(std::min<uint64_t>(sizeof head, volume->imageSize));
  if (!ReadImage(*volume, 0, head, headSize)) return kReadFault;
  if (uint16_t error = ParseBootSector(head, headSize, volume->imageSize, volume->geometry)) {
    return error;
  }
  const FatGeometry& g = volume->geometry;
  const std::size_t fatBytes = g.fat16 ? (std::size_t{g.clusterCount} + 2) * 2
                                       : ((std::size_t{g.clusterCount} + 2) * 3 + 1) / 2;
  try {
    volume->fat.resize(fatBytes);
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
  if (!ReadImage(*volume, g.fatOffset, volume->fat.data(), fatBytes)) return kReadFault;
  out = std::move(volume);
  return 0;
}

}  // namespace dos::detail
