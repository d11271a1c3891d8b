/*
 * Builds a complete FAT12 disk image in memory from a geometry, an optional label and a list of
 * files. BuildFloppyImage first checks that everything fits, then writes the boot sector, the
 * directory and data with their cluster chains, the second FAT and finally the serial number. The
 * positions of all areas follow from the format table through the small sector helpers. The name
 * checks are separate functions that a caller runs beforehand, since building does not repeat
 * them.
 */
#include "producer/floppy_image.h"

#include <cstring>

#include "archive/crc32.h"
#include "platform/little_endian.h"

namespace {

// Total sectors are tracks times two heads times sectors per track, for example 80 * 2 * 18 = 2880
// for 1.44M. The boot sector writes the head count as a fixed 2, so a new row must be two-sided.
constexpr FloppyFormat kFormats[] = {
    // name, sectors, per cluster, root entries, per FAT, media, per track
    {"360k", 720, 2, 112, 2, 0xFD, 9},   {"720k", 1440, 2, 112, 3, 0xF9, 9},
    {"1.2M", 2400, 1, 224, 7, 0xF9, 15}, {"1.44M", 2880, 1, 224, 9, 0xF0, 18},
    {"1.68M", 3360, 4, 16, 3, 0xF0, 21}, {"2.88M", 5760, 2, 240, 9, 0xF0, 36},
};

constexpr std::size_t kEntryBytes = 32;
constexpr uint8_t kAttrLabel = 0x08;
// The dot is not listed because file names need one; the callers check where it may stand.
constexpr const char* kRefused = "\"*+,/:;<=>?[\\]|";

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Characters a directory entry may hold: no control character, no lower case (DOS would never
// find it), none of those DOS keeps for itself.
bool StorableCharacters(std::string_view text, bool spaces) {
  for (char c : text) {
    // Unsigned, so that characters from 0x80 up are not taken for control characters where char is
    // signed. The test below 0x20 also catches a NUL, which strchr would find as the list's
    // terminator.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (c == ' ' && !spaces) || (c >= 'a' && c <= 'z') ||
        std::strchr(kRefused, c) != nullptr) {
      return false;
    }
  }
  return true;
}

// Rounded up to whole sectors: 224 entries * 32 bytes = 7168 bytes, which is 14 sectors.
uint32_t RootSectors(const FloppyFormat& f) {
  return (f.rootEntries * kEntryBytes + kFloppySectorBytes - 1) / kFloppySectorBytes;
}

// The boot sector, two FATs and the root directory come first: on 1.44M, 1 + 2 * 9 + 14 = 33.
uint32_t DataStartSector(const FloppyFormat& f) {
  return 1 + 2u * f.sectorsPerFat + RootSectors(f);
}

// Sectors left over that do not fill a cluster are not counted. On 1.44M this gives 2880 - 33 =
// 2847 clusters, on 360k (720 - 12) / 2 = 354.
uint32_t ClusterCount(const FloppyFormat& f) {
  return (f.totalSectors - DataStartSector(f)) / f.sectorsPerCluster;
}

// The 11 bytes of a directory entry's name, blank-padded.
void PutEntryName(uint8_t* field, std::string_view name, bool label) {
  std::memset(field, ' ', 11);
  const std::size_t dot = label ? std::string_view::npos : name.find('.');
  const std::string_view base = name.substr(0, dot);
  std::memcpy(field, base.data(), base.size());
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    std::memcpy(field + 8, extension.data(), extension.size());
  }
  if (field[0] == 0xE5) field[0] = 0x05;  // 0xE5 would mark the entry deleted
}

void PutBootSector(uint8_t* boot, const FloppyImageRequest& request) {
  const FloppyFormat& f = *request.format;
  // A short jump over the parameter block: 2 + 0x3C = 62, the offset where kCode is placed below.
  // Moving one means changing the other.
  static constexpr uint8_t kJump[] = {0xEB, 0x3C, 0x90};
  std::memcpy(boot, kJump, sizeof kJump);
  std::memcpy(boot + 3, "ARV     ", 8);
  little_endian::Write16(boot + 11, kFloppySectorBytes);
  boot[13] = f.sectorsPerCluster;
  little_endian::Write16(boot + 14, 1);  // reserved sectors: the boot sector
  boot[16] = 2;                          // FATs
  little_endian::Write16(boot + 17, f.rootEntries);
  little_endian::Write16(boot + 19, f.totalSectors);
  boot[21] = f.media;
  little_endian::Write16(boot + 22, f.sectorsPerFat);
  little_endian::Write16(boot + 24, f.sectorsPerTrack);
  little_endian::Write16(boot + 26, 2);  // heads
  // The four serial bytes at offset 39 stay zero here; BuildFloppyImage fills them in last.
  boot[38] = 0x29;                       // the serial number, label and type follow
  PutEntryName(boot + 43, request.label.empty() ? "NO NAME" : request.label, true);
  std::memcpy(boot + 54, "FAT12   ", 8);
  // Started as a boot disk, it hands over to the next boot device.
  static constexpr uint8_t kCode[] = {0xCD, 0x18};  // int 18h
  std::memcpy(boot + 62, kCode, sizeof kCode);
  boot[510] = 0x55;
  boot[511] = 0xAA;
}

// Two 12-bit entries share three bytes, so each write keeps the neighbour's four bits in the
// middle byte. With cluster 2 set to 3 and cluster 3 set to 0xFFF, bytes 3 to 5 become 03 F0 FF.
void SetFat12(uint8_t* fat, uint32_t cluster, uint16_t value) {
  uint8_t* at = fat + cluster * 3 / 2;
  if (cluster % 2 == 0) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>((at[1] & 0xF0) | ((value >> 8) & 0x0F));
  } else {
    at[0] = static_cast<uint8_t>((at[0] & 0x0F) | ((value << 4) & 0xF0));
    at[1] = static_cast<uint8_t>(value >> 4);
  }
}

// Expects a zeroed entry, since bytes 12, 13, 20 and 21 are not written. The one stamp given
// serves for creation, last write and, by its date, last access.
void PutDirectoryEntry(uint8_t* entry, std::string_view name, bool label, uint8_t attributes,
                       uint32_t dateTime, uint16_t cluster, uint32_t size) {
  PutEntryName(entry, name, label);
  entry[11] = attributes;
  const auto time = static_cast<uint16_t>(dateTime);
  const auto date = static_cast<uint16_t>(dateTime >> 16);
  little_endian::Write16(entry + 14, time);  // made
  little_endian::Write16(entry + 16, date);
  little_endian::Write16(entry + 18, date);  // last read
  little_endian::Write16(entry + 22, time);  // written
  little_endian::Write16(entry + 24, date);
  little_endian::Write16(entry + 26, cluster);
  little_endian::Write32(entry + 28, size);
}

// Checks that the files fit: root entries and clusters.
bool FilesFit(const FloppyImageRequest& request, std::string& why) {
  const FloppyFormat& f = *request.format;
  // The label occupies a root entry as well, so a labelled 1.68M disk with its 16 entries has
  // space for 15 files.
  const std::size_t entries = request.files.size() + (request.label.empty() ? 0 : 1);
  if (entries > f.rootEntries) {
    why = std::string("a ") + f.name + " disk's root directory holds " +
          std::to_string(f.rootEntries) + " entries, not " + std::to_string(entries);
    return false;
  }
  int64_t taken = 0;
  for (const FloppyFile& file : request.files) {
    // Each file is rounded up on its own, because two files cannot share a cluster. Since files
    // are laid out without gaps, comparing the sum with the room is enough.
    taken += FloppyFileFootprint(f, static_cast<int64_t>(file.data.size()));
  }
  if (taken > FloppyFileRoom(f)) {
    why = "the files take " + std::to_string(taken) + " bytes of a " + f.name + " disk's " +
          std::to_string(FloppyFileRoom(f));
    return false;
  }
  return true;
}

}  // namespace

std::span<const FloppyFormat> FloppyFormats() {
  return kFormats;
}

const FloppyFormat* FindFloppyFormat(std::string_view name) {
  for (const FloppyFormat& format : kFormats) {
    if (SameIgnoringCase(name, format.name)) return &format;
  }
  return nullptr;
}

const FloppyFormat* FloppyFormatOfSize(int64_t bytes) {
  for (const FloppyFormat& format : kFormats) {
    // Widened before multiplying, to compare in 64 bits. The table's sizes all differ, so at most
    // one format matches.
    if (int64_t{format.totalSectors} * kFloppySectorBytes == bytes) return &format;
  }
  return nullptr;
}

int64_t FloppyClusterBytes(const FloppyFormat& format) {
  return int64_t{format.sectorsPerCluster} * kFloppySectorBytes;
}

int64_t FloppyFileRoom(const FloppyFormat& format) {
  return int64_t{ClusterCount(format)} * FloppyClusterBytes(format);
}

int64_t FloppyFileFootprint(const FloppyFormat& format, int64_t size) {
  const int64_t cluster = FloppyClusterBytes(format);
  // With 1024-byte clusters 1500 bytes take 2048; an empty file takes nothing.
  return (size + cluster - 1) / cluster * cluster;
}

bool IsFloppyFileName(std::string_view name, std::string& why) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // Splitting at the first dot leaves a second one in the extension, which refuses A.B.C. README
  // passes, but README. with its empty extension and .EXE with its empty base do not.
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string_view::npos ||
      (dot != std::string_view::npos && extension.empty()) || !StorableCharacters(name, false)) {
    why = "is not an upper-case DOS 8.3 name (such as SETUP.EXE)";
    return false;
  }
  return true;
}

bool IsFloppyLabel(std::string_view label, std::string& why) {
  // Blanks inside a label are allowed, unlike in file names.
  if (label.empty() || label.size() > 11 || label.front() == ' ' || label.find('.') != label.npos ||
      !StorableCharacters(label, true)) {
    why = "is not a volume label: up to 11 characters, no . and no leading blank";
    return false;
  }
  return true;
}

bool BuildFloppyImage(const FloppyImageRequest& request, std::vector<uint8_t>& image,
                      std::string& why) {
  const FloppyFormat& f = *request.format;
  if (!FilesFit(request, why)) return false;
  // The zeros matter later: they mark free clusters and the end of the directory, and pad the last
  // cluster of each file. A request that does not fit leaves `image` as it was.
  image.assign(std::size_t{f.totalSectors} * kFloppySectorBytes, 0);
  uint8_t* const fat = image.data() + kFloppySectorBytes;
  uint8_t* root = fat + 2 * f.sectorsPerFat * kFloppySectorBytes;
  uint8_t* const data = image.data() + DataStartSector(f) * kFloppySectorBytes;
  PutBootSector(image.data(), request);
  // Entries 0 and 1 belong to no cluster; the first repeats the media byte, giving 0xFF0 on 1.44M.
  SetFat12(fat, 0, static_cast<uint16_t>(0xF00 | f.media));
  SetFat12(fat, 1, 0xFFF);
  if (!request.label.empty()) {
    PutDirectoryEntry(root, request.label, true, kAttrLabel, request.labelStamp, 0, 0);
    root += kEntryBytes;
  }
  uint32_t cluster = 2;
  const auto clusterBytes = static_cast<std::size_t>(FloppyClusterBytes(f));
  for (const FloppyFile& file : request.files) {
    const std::size_t clusters = (file.data.size() + clusterBytes - 1) / clusterBytes;
    // An empty file owns no cluster, which its directory entry shows as start 0.
    const auto first = static_cast<uint16_t>(clusters == 0 ? 0 : cluster);
    PutDirectoryEntry(root, file.name, false, file.attributes, file.dateTime, first,
                      static_cast<uint32_t>(file.data.size()));
    root += kEntryBytes;
    if (!file.data.empty()) {
      // Cluster numbers begin at 2, so cluster 2 is the start of the data area.
      std::memcpy(data + (cluster - 2) * clusterBytes, file.data.data(), file.data.size());
    }
    // Files are contiguous, so each cluster links to the next number and the last holds 0xFFF. A
    // first file of 1200 bytes on 1.44M gets 2, 3 and 4; the next file starts at 5.
    for (std::size_t i = 0; i < clusters; ++i, ++cluster) {
      SetFat12(fat, cluster, i + 1 == clusters ? 0xFFF : static_cast<uint16_t>(cluster + 1));
    }
  }
  // Copied once all chains are set, so that both FATs agree.
  std::memcpy(fat + f.sectorsPerFat * kFloppySectorBytes, fat,
              f.sectorsPerFat * kFloppySectorBytes);
  // The serial number stands for the content, so that an unchanged disk keeps it.
  uint32_t serial = 0xFFFFFFFF;
  // Runs over the finished image while the serial field is still zero. Any write added after this
  // would not be reflected in the serial number.
  Crc32Update(serial, image.data(), image.size());
  little_endian::Write32(image.data() + 39, ~serial);
  return true;
}
