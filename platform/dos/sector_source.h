// Where the sectors under a FAT volume come from. The FAT code reads a disk only through this,
// so a container that stores a disk some other way is one more source: it hands out the disk's
// bytes in sector order, whatever its own layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dos::detail {

// Bytes [begin, end) of a disk.
struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;
};

class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // The disk's size in bytes.
  virtual uint64_t Size() const = 0;
  // Reads `count` bytes of the disk from `offset`; false when the disk ends first or the read
  // fails.
  virtual bool Read(uint64_t offset, void* buffer, std::size_t count) const = 0;
  // Two numbers equal for two sources only when they read the same host file.
  virtual std::pair<uint64_t, uint64_t> Identity() const = 0;
  // What this source cannot give of a disk of `diskSize` bytes (the size its boot sector
  // declares), in order and apart: the missing tail of a raw image cut short, the sectors a
  // container recorded as bad. Read fails wherever it touches one of them.
  virtual std::vector<ByteRange> Unreadable(uint64_t diskSize) const = 0;
};

// A host file opened for reading as a disk image.
struct ImageFile {
  int fd = -1;
  uint64_t size = 0;
  std::pair<uint64_t, uint64_t> identity;  // device and inode
};

// Opens a regular file for reading: 0, or 2 missing, 5 not a readable regular file.
uint16_t OpenImageFile(const std::string& hostPath, ImageFile& file);

// A raw image file, sector after sector, over `file`, which it takes (and closes on failure):
// 0, or 8 out of memory.
uint16_t RawImageOver(const ImageFile& file, std::unique_ptr<SectorSource>& out);

// A disk a container held, decoded into memory: its bytes in sector order and the ranges of
// them it could not give (zeros in `bytes`), in order and apart.
struct DecodedDisk {
  std::vector<uint8_t> bytes;
  std::vector<ByteRange> bad;
};

// A source over a decoded disk; `identity` is that of the container file.
std::unique_ptr<SectorSource> MemorySource(DecodedDisk disk,
                                           std::pair<uint64_t, uint64_t> identity);

// The largest container, and the largest disk in one, that is read into memory: floppies and
// their containers are far smaller.
inline constexpr uint64_t kContainerLimit = 64u << 20;

// The disk in a host file, whatever holds it: a container recognised by its content (see
// disk_containers.cpp), else a raw image. 0, or as OpenImageFile, or 8, or 11 for a container that
// cannot be read, with `problem` saying why.
uint16_t OpenDiskImage(const std::string& hostPath, std::unique_ptr<SectorSource>& out,
                       std::string& problem);
// Why the last image mounted was refused with 11.
std::string& ContainerProblem();

}  // namespace dos::detail
