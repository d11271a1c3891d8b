// A raw disk image file as the source of a FAT volume's sectors.
#include "platform/dos/sector_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/dos.h"

namespace dos::detail {

namespace {

// Reads go to the host file each time; no contents are kept here. The object owns the descriptor
// from construction and closes it once, when destroyed. The size is the one found at opening.
class RawImage final : public SectorSource {
 public:
  explicit RawImage(const ImageFile& file)
      : fd_(file.fd), size_(file.size), identity_(file.identity) {}
  ~RawImage() override { close(fd_); }
  // A copy would hold the same descriptor, and the second destructor would close it again, perhaps
  // after the number had been reused.
  RawImage(const RawImage&) = delete;
  RawImage& operator=(const RawImage&) = delete;

  uint64_t Size() const override { return size_; }

  bool Read(uint64_t offset, void* buffer, std::size_t count) const override {
    // Comparing with what is left, not with `offset + count`, cannot overflow: of 1000 bytes,
    // offset 900 leaves 100, so a count of 101 is refused.
    if (offset > size_ || count > size_ - offset) return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      // pread may give fewer bytes than asked, so the loop continues from `done`. It takes its own
      // offset and leaves the shared file position alone.
      ssize_t got = pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // the file shrank under us
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  std::pair<uint64_t, uint64_t> Identity() const override { return identity_; }

  std::vector<ByteRange> Unreadable(uint64_t diskSize) const override {
    if (size_ >= diskSize) return {};
    return {ByteRange{size_, diskSize}};
  }

 private:
  int fd_;
  uint64_t size_;
  std::pair<uint64_t, uint64_t> identity_;
};

class MemoryDisk final : public SectorSource {
 public:
  MemoryDisk(DecodedDisk disk, std::pair<uint64_t, uint64_t> identity)
      : disk_(std::move(disk)), identity_(identity) {}

  uint64_t Size() const override { return disk_.bytes.size(); }

  bool Read(uint64_t offset, void* buffer, std::size_t count) const override {
    const uint64_t size = disk_.bytes.size();
    if (offset > size || count > size - offset) return false;
    if (count == 0) return true;  // an empty disk holds no bytes to copy from
    // Both ranges exclude their end: with [512, 1024) bad, reading 512 bytes at 0 succeeds and 513
    // fails. One bad byte refuses the whole read, and `buffer` is left untouched.
    for (const ByteRange& bad : disk_.bad) {
      if (bad.begin < offset + count && offset < bad.end) return false;
    }
    std::memcpy(buffer, disk_.bytes.data() + offset, count);
    return true;
  }

  std::pair<uint64_t, uint64_t> Identity() const override { return identity_; }

  std::vector<ByteRange> Unreadable(uint64_t diskSize) const override {
    std::vector<ByteRange> out;
    for (const ByteRange& bad : disk_.bad) {
      // The ranges are in order, so none after this one can start inside the disk either.
      if (bad.begin >= diskSize) break;
      out.push_back({bad.begin, std::min(bad.end, diskSize)});
    }
    const uint64_t size = disk_.bytes.size();
    if (size < diskSize) {
      // A bad range that reaches the end of the bytes is extended over the missing tail, which
      // keeps the ranges apart as well as in order.
      if (!out.empty() && out.back().end == size) {
        out.back().end = diskSize;
      } else {
        out.push_back({size, diskSize});
      }
    }
    return out;
  }

 private:
  DecodedDisk disk_;
  std::pair<uint64_t, uint64_t> identity_;
};

}  // namespace

std::unique_ptr<SectorSource> MemorySource(DecodedDisk disk,
                                           std::pair<uint64_t, uint64_t> identity) {
  // Null when the allocation fails, so a caller must test the result.
  return std::unique_ptr<SectorSource>(new (std::nothrow) MemoryDisk(std::move(disk), identity));
}

uint16_t OpenImageFile(const std::string& hostPath, ImageFile& file) {
  file = ImageFile{};
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait. The kind of file is checked
  // afterwards on the descriptor, so the check and later reads concern the same file.
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kFileNotFound : kAccessDenied;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  file = ImageFile{fd, static_cast<uint64_t>(info.st_size), {info.st_dev, info.st_ino}};
  return 0;
}

uint16_t RawImageOver(const ImageFile& file, std::unique_ptr<SectorSource>& out) {
  // From here the descriptor is no longer the caller's: the source closes it later, or the failure
  // branch does so now.
  out.reset(new (std::nothrow) RawImage(file));
  if (out == nullptr) {
    close(file.fd);
    return kNotEnoughMemory;
  }
  return 0;
}

}  // namespace dos::detail
