// A FAT12 or FAT16 disk image read in place: its geometry, its FAT, its directory entries.
//
// Everything read from the image is input from strangers: each record here has been checked
// against the image's size and cluster count before anything follows it, and every failure is a
// DOS error number, never a crash or an endless walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos/sector_source.h"

namespace dos::detail {

// Where the parts of a FAT volume lie, from its boot sector or, on DOS 1.x disks without a BPB,
// from the media byte.
struct FatGeometry {
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatCount = 0;
  uint32_t sectorsPerFat = 0;
  uint32_t rootEntries = 0;
  uint32_t totalSectors = 0;
  uint8_t media = 0;
  bool fat16 = false;
  uint32_t clusterCount = 0;  // data clusters, numbered from 2
  uint64_t fatOffset = 0;     // byte positions in the image
  uint64_t rootOffset = 0;
  uint64_t dataOffset = 0;
  uint32_t clusterBytes = 0;
};

// Reads the geometry from the image's first bytes (`head`, at least the first 1024 or all of a
// smaller image). 0, or 26 (unknown media) when neither a sound BPB nor a DOS 1.x media byte is
// there, or 30 when the image is too short to hold its FATs and root directory.
uint16_t ParseBootSector(const uint8_t* head, std::size_t headSize, uint64_t imageSize,
                         FatGeometry& out);

struct FatEntry;
struct FatListing;

// Directories read already, by first cluster (0: the root). Nothing here writes the image, and
// its FAT is taken once at the mount; its directories are taken once too, so that resolving a path
// does not read again every directory on its way (a walk over a wide directory stays linear).
struct FatDirectoryCache {
  std::unordered_map<uint32_t, std::shared_ptr<const FatListing>> listings;
  std::size_t entries = 0;  // in all listings kept, held below a bound
};

struct FatVolume {
  std::unique_ptr<SectorSource> source;
  FatGeometry geometry;
  std::vector<uint8_t> fat;  // the first FAT, as much of it as the clusters need
  mutable FatDirectoryCache directories;
};

// Checks the volume on a disk and takes the source over: 0, or 26 no FAT12 or FAT16 volume, 30
// the disk is cut short.
uint16_t OpenFatVolume(std::unique_ptr<SectorSource> source, std::shared_ptr<FatVolume>& out);
// Reads disk bytes; false when the disk ends first.
bool ReadImage(const FatVolume& volume, uint64_t offset, void* buffer, std::size_t count);

// --- FAT chains ---
// The FAT's entry for a cluster, as stored (12 or 16 bits).
uint32_t FatEntryOf(const FatVolume& volume, uint32_t cluster);
bool IsDataCluster(const FatVolume& volume, uint32_t cluster);
// Follows a chain from `first` for at most `limit` clusters. Returns 0 when the chain ended
// properly (or `limit` was reached); 30 when it leads out of the data area, into a free or bad
// cluster, or back onto itself. `out` holds the clusters that were sound either way.
uint16_t FollowChain(const FatVolume& volume, uint32_t first, uint32_t limit,
                     std::vector<uint32_t>& out);

// --- directories ---
struct FatEntry {
  std::string name;      // 8.3 form as DOS shows it: "NAME.EXT", "." and ".."
  std::string longName;  // the long name (UTF-8) its long-name entries carry; empty when none
  uint8_t attribute = 0;
  uint16_t time = 0, date = 0;
  uint32_t firstCluster = 0;  // 0: empty file, or the root directory
  uint32_t size = 0;
  uint64_t position = 0;  // where the entry lies in the image (its identity)
};

constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectoryBit = 0x10;

// The live entries of a directory (cluster 0: the root): deleted entries are passed over,
// long-name entries give the long name of the entry they stand before (when their sequence and
// checksum hold), the listing ends at the first never-used entry. 0, or 30 when the directory's
// chain is damaged or the image ends inside it.
uint16_t ReadFatDirectory(const FatVolume& volume, uint32_t firstCluster,
                          std::vector<FatEntry>& out);

// A directory as read once, with its entries by name.
struct FatListing {
  uint16_t error = 0;  // of the read: 0, or 30 with the sound part in `entries`
  std::vector<FatEntry> entries;
  // Fold(name) -> the first entry of that name on the disk; the label, "." and ".." left out.
  std::unordered_map<std::string, std::size_t> byName;
};

// The directory's listing, read at its first use and kept (see FatDirectoryCache). 0 with
// `out` set, or 8 when memory ran out.
uint16_t ListFatDirectory(const FatVolume& volume, uint32_t firstCluster,
                          std::shared_ptr<const FatListing>& out);

}  // namespace dos::detail
