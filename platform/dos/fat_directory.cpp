// Directory entries of a FAT volume: the fixed root region or a subdirectory's cluster chain,
// 32 bytes an entry, turned into the names, attributes and stamps DOS reports.
#include <algorithm>
#include <new>

#include "platform/dos.h"
#include "platform/dos/dos_internal.h"
#include "platform/dos/fat_volume.h"
#include "platform/little_endian.h"

namespace dos::detail {

namespace {

constexpr std::size_t kEntryBytes = 32;
constexpr uint8_t kLongNamePart = 0x0F;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kStandsForE5 = 0x05;      // a name whose first byte really is E5h
constexpr std::size_t kMaxEntries = 65536;  // as many as DOS lets one directory hold
// Entries kept in listings (some 100 bytes each): four of the largest directories, and far more
// than a floppy holds.
constexpr std::size_t kMaxKeptEntries = 4 * kMaxEntries;

std::string Trimmed(const uint8_t* bytes, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(bytes), size);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// "NAME.EXT" from the two fields; empty when no DOS program could name it.
std::string NameOf(const uint8_t* raw) {
  if (std::equal(raw, raw + 11, ".          ")) return ".";
  if (std::equal(raw, raw + 11, "..         ")) return "..";
  uint8_t fields[11];
  std::copy(raw, raw + 11, fields);
  if (fields[0] == kStandsForE5) fields[0] = kDeleted;
  for (uint8_t c : fields) {
    if (c < 0x20 || (c != ' ' && IsForbiddenChar(c)) || c == '.') return {};
  }
  std::string base = Trimmed(fields, 8);
  const std::string extension = Trimmed(fields + 8, 3);
  if (base.empty()) return {};
  if (!extension.empty()) base += "." + extension;
  return base;
}

// Adds the entries of one stretch of directory bytes; false at the end marker.
bool TakeEntries(const uint8_t* bytes, std::size_t size, uint64_t position,
                 std::vector<FatEntry>& out) {
  for (std::size_t at = 0; at + kEntryBytes <= size; at += kEntryBytes) {
    const uint8_t* raw = bytes + at;
    if (raw[0] == 0x00 || out.size() >= kMaxEntries) return false;
    const uint8_t attribute = raw[11];
    if (raw[0] == kDeleted || (attribute & 0x3F) == kLongNamePart) continue;
    FatEntry entry;
    entry.name = NameOf(raw);
    if (entry.name.empty()) continue;
    entry.attribute = attribute & 0x3F;
    entry.time = little_endian::Read16(raw + 22);
    entry.date = little_endian::Read16(raw + 24);
    entry.firstCluster = little_endian::Read16(raw + 26);
    entry.size = (entry.attribute & (kDirectoryBit | kVolumeLabel)) != 0
                     ? 0
                     : little_endian::Read32(raw + 28);
    entry.position = position + at;
    out.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

uint16_t ReadFatDirectory(const FatVolume& volume, uint32_t firstCluster,
                          std::vector<FatEntry>& out) {
  out.clear();
  const FatGeometry& g = volume.geometry;
  try {
    std::vector<uint8_t> bytes;
    if (firstCluster == 0) {
      bytes.resize(std::size_t{g.rootEntries} * kEntryBytes);
      if (!ReadImage(volume, g.rootOffset, bytes.data(), bytes.size())) return kReadFault;
      TakeEntries(bytes.data(), bytes.size(), g.rootOffset, out);
      return 0;
    }
    std::vector<uint32_t> clusters;
    const uint16_t chainError = FollowChain(volume, firstCluster, g.clusterCount, clusters);
    bytes.resize(g.clusterBytes);
    for (uint32_t cluster : clusters) {
      const uint64_t offset = g.dataOffset + uint64_t{cluster - 2} * g.clusterBytes;
      if (!ReadImage(volume, offset, bytes.data(), bytes.size())) return kReadFault;
      if (!TakeEntries(bytes.data(), bytes.size(), offset, out)) return 0;
    }
    return chainError;
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  }
}

uint16_t ListFatDirectory(const FatVolume& volume, uint32_t firstCluster,
                          std::shared_ptr<const FatListing>& out) {
  FatDirectoryCache& cache = volume.directories;
  if (auto kept = cache.listings.find(firstCluster); kept != cache.listings.end()) {
    out = kept->second;
    return 0;
  }
  try {
    auto listing = std::make_shared<FatListing>();
    listing->error = ReadFatDirectory(volume, firstCluster, listing->entries);
    if (listing->error == kNotEnoughMemory) return kNotEnoughMemory;
    for (std::size_t i = 0; i < listing->entries.size(); ++i) {
      const FatEntry& entry = listing->entries[i];
      if ((entry.attribute & kVolumeLabel) != 0 || entry.name == "." || entry.name == "..") {
        continue;
      }
      listing->byName.emplace(Fold(entry.name), i);
    }
    const std::size_t size = listing->entries.size() + 1;
    if (cache.entries + size > kMaxKeptEntries) {
      cache.listings.clear();
      cache.entries = 0;
    }
    cache.listings.emplace(firstCluster, listing);
    cache.entries += size;
    out = std::move(listing);
    return 0;
  } catch (const std::bad_alloc&) {
    cache.listings.clear();
    cache.entries = 0;
    return kNotEnoughMemory;
  }
}

}  // namespace dos::detail
