// Directory entries of a FAT volume: the fixed root region or a subdirectory's cluster chain,
// 32 bytes an entry, turned into the names, attributes and stamps DOS reports.
#include <algorithm>
#include <new>
#include <string>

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

// The long-name entries met since the last short entry: up to 20 parts of 13 UCS-2 characters,
// stored last part first, each carrying its number and the checksum of the short name they
// belong to.
struct LongNameParts {
  std::u16string text;  // the parts read so far, the first part of the name at the front
  uint8_t next = 0;     // the number of the part expected next; 0: none under way
  uint8_t checksum = 0;
};

constexpr uint8_t kLastPart = 0x40;
constexpr uint8_t kMostParts = 20;
constexpr std::size_t kCharacterOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

uint8_t ShortNameChecksum(const uint8_t* raw) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
  return sum;
}

void TakeLongNamePart(const uint8_t* raw, LongNameParts& parts) {
  const uint8_t number = raw[0] & 0x3F;
  if ((raw[0] & kLastPart) != 0) {
    parts = LongNameParts{};
    if (number == 0 || number > kMostParts) return;
    parts.checksum = raw[13];
  } else if (number == 0 || number != parts.next || raw[13] != parts.checksum) {
    parts = LongNameParts{};
    return;
  }
  std::u16string piece;
  for (std::size_t offset : kCharacterOffsets) {
    const char16_t c = little_endian::Read16(raw + offset);
    if (c == 0x0000 || c == 0xFFFF) break;
    piece += c;
  }
  parts.text.insert(0, piece);
  parts.next = static_cast<uint8_t>(number - 1);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The long name the parts spell for the short entry `raw`, in UTF-8; empty when they do not
// belong to it. A lone surrogate becomes U+FFFD.
std::string LongNameFor(const uint8_t* raw, LongNameParts& parts) {
  const bool whole =
      parts.next == 0 && !parts.text.empty() && parts.checksum == ShortNameChecksum(raw);
  std::string name;
  for (std::size_t i = 0; whole && i < parts.text.size(); ++i) {
    char32_t c = parts.text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < parts.text.size() && parts.text[i + 1] >= 0xDC00 &&
        parts.text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (parts.text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(name, c);
  }
  parts = LongNameParts{};
  return name;
}

// Adds the entries of one stretch of directory bytes; false at the end marker.
bool TakeEntries(const uint8_t* bytes, std::size_t size, uint64_t position, LongNameParts& parts,
                 std::vector<FatEntry>& out) {
  for (std::size_t at = 0; at + kEntryBytes <= size; at += kEntryBytes) {
    const uint8_t* raw = bytes + at;
    if (raw[0] == 0x00 || out.size() >= kMaxEntries) return false;
    const uint8_t attribute = raw[11];
    if (raw[0] == kDeleted) {
      parts = LongNameParts{};
      continue;
    }
    if ((attribute & 0x3F) == kLongNamePart) {
      TakeLongNamePart(raw, parts);
      continue;
    }
    FatEntry entry;
    entry.longName = LongNameFor(raw, parts);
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
      LongNameParts parts;
      TakeEntries(bytes.data(), bytes.size(), g.rootOffset, parts, out);
      return 0;
    }
    std::vector<uint32_t> clusters;
    const uint16_t chainError = FollowChain(volume, firstCluster, g.clusterCount, clusters);
    bytes.resize(g.clusterBytes);
    LongNameParts parts;  // a long name may begin in one cluster and end in the next
    for (uint32_t cluster : clusters) {
      const uint64_t offset = g.dataOffset + uint64_t{cluster - 2} * g.clusterBytes;
      if (!ReadImage(volume, offset, bytes.data(), bytes.size())) return kReadFault;
      if (!TakeEntries(bytes.data(), bytes.size(), offset, parts, out)) return 0;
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
