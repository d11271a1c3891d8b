/*
 * Identifies a disk image and can mount it in the same pass. Describe names the container from the
 * file's first bytes, opens the image as a sector source, and hands that source to a FAT volume.
 * TakeGeometry then fills in the boot sector's facts and TakeRoot the root directory's; that order
 * matters, because a label in the root replaces the one from the boot sector. DescribeImage drops
 * the opened volume afterwards, while DescribeAndMountImage passes it on to the drive so that the
 * image is not opened twice.
 */
#include "platform/dos/image_facts.h"

#include <cstring>
#include <fstream>

#include "platform/dos.h"
#include "platform/dos/disk_containers.h"
#include "platform/dos/drive.h"
#include "platform/dos/fat_volume.h"
#include "platform/little_endian.h"

namespace dos {
namespace {

using detail::FatGeometry;

// The container kind a file's first bytes name, as a short word.
std::string ContainerWord(const std::string& imageFile) {
  uint8_t head[64] = {};
  std::ifstream in(imageFile, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const auto got = static_cast<std::size_t>(in.gcount());
  // Comparing against got keeps a short file from matching on the zeros that fill the rest of
  // head. A file that cannot be opened gives a count of 0 and matches none of these.
  const auto starts = [&](const char* magic, std::size_t length) {
    return got >= length && std::memcmp(head, magic, length) == 0;
  };
  if (detail::IsImageDisk(head, got)) return "imd";
  if (detail::IsTeledisk(head, got)) return "td0";
  if (starts("PK\3\4", 4)) return "zip";
  if (starts("7z\xBC\xAF\x27\x1C", 6)) return "7z";
  if (starts("\x1F\x8B", 2)) return "gzip";
  // The literal is split because a hex escape takes every hex digit that follows; joined, the 7
  // would become part of \xFD.
  if (starts("\xFD"
             "7zXZ\0",
             6))
    return "xz";
  return "raw";
}

// The names floppies of these geometries went by; DMF and the 1.72M format hold more sectors
// a track than a drive formats by itself.
struct NamedFormat {
  uint32_t sectorBytes, sectors, perTrack, heads;
  const char* name;
};
// The sector count is tracks times heads times sectors per track: 80 x 2 x 18 = 2880. DMF and
// 1.72M share 21 sectors and 2 heads, so only the total tells them apart.
constexpr NamedFormat kNamedFormats[] = {
    {512, 320, 8, 1, "160K"},
    {512, 360, 9, 1, "180K"},
    {512, 640, 8, 2, "320K"},
    {512, 720, 9, 2, "360K"},
    {512, 1440, 9, 2, "720K"},
    {512, 2400, 15, 2, "1.2M"},
    {512, 2880, 18, 2, "1.44M"},
    {512, 3360, 21, 2, "DMF 1.68M"},
    {512, 3444, 21, 2, "1.72M"},
    {512, 5760, 36, 2, "2.88M"},
    {1024, 1232, 8, 2, "1.23M (1024-byte sectors)"},
};

// Sector size and total must both match. Track and head counts are compared only when the boot
// sector recorded them, so 2880 sectors with no such record still gives 1.44M, but with 9 per
// track gives an empty name.
std::string FormatName(const ImageFacts& facts) {
  for (const NamedFormat& known : kNamedFormats) {
    if (known.sectorBytes == facts.bytesPerSector && known.sectors == facts.totalSectors &&
        (facts.sectorsPerTrack == 0 ||
         (known.perTrack == facts.sectorsPerTrack && known.heads == facts.heads))) {
      return known.name;
    }
  }
  return {};
}

// A label as a directory entry or boot sector holds it: blanks at its end dropped.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

void TakeGeometry(const FatGeometry& g, const uint8_t* head, ImageFacts& out) {
  out.fat16 = g.fat16;
  out.bytesPerSector = g.bytesPerSector;
  out.totalSectors = g.totalSectors;
  out.sectorsPerCluster = g.sectorsPerCluster;
  out.rootEntries = g.rootEntries;
  out.media = g.media;
  // A boot sector starts with a jump, either E9 or EB with a NOP as its third byte. Without one
  // the fields behind it are not read, and sectorsPerTrack stays 0.
  const bool bpb = head[0] == 0xE9 || (head[0] == 0xEB && head[2] == 0x90);
  if (bpb) {
    out.sectorsPerTrack = little_endian::Read16(head + 24);
    out.heads = little_endian::Read16(head + 26);
    // The signature 29h says that the extended fields are present, among them the eleven label
    // characters at offset 43.
    if (head[38] == 0x29)
      out.label = Trimmed(std::string(reinterpret_cast<const char*>(head + 43), 11));
    // NO NAME is what formatting writes when no label was given, so it counts as none.
    if (out.label == "NO NAME") out.label.clear();
  }
  // Must come last, since FormatName reads the fields set above.
  out.format = FormatName(out);
}

void TakeRoot(const detail::FatVolume& volume, ImageFacts& out) {
  std::vector<detail::FatEntry> entries;
  detail::ReadFatDirectory(volume, 0, entries);  // what can be read of it
  for (const detail::FatEntry& entry : entries) {
    // Long-name entries carry the volume label bit too, with all four low bits set; the second
    // test keeps them from being taken for labels.
    if ((entry.attribute & detail::kVolumeLabel) != 0 && (entry.attribute & 0x0F) != 0x0F) {
      // The listing names it as NAME.EXT; a label is the eleven characters run together.
      const std::size_t dot = entry.name.find('.');
      std::string label = entry.name.substr(0, dot);
      // Padding the first part to eight puts the rest back in its column: BACKUPDI.SK1 becomes
      // BACKUPDISK1, and DISK.1 becomes DISK, four blanks and 1.
      if (dot != std::string::npos) label.resize(8, ' '), label += entry.name.substr(dot + 1);
      out.label = Trimmed(label);
    } else if ((entry.attribute & detail::kDirectoryBit) == 0 && entry.name != "." &&
               entry.name != "..") {
      out.rootFiles.push_back(entry.name);
    }
  }
}

// DescribeImage, leaving the volume it opened in `volume`.
uint16_t Describe(const std::string& imageFile, ImageFacts& out,
                  std::shared_ptr<detail::FatVolume>& volume) {
  out = ImageFacts{};
  // Set before anything can fail, so the caller learns the container even when the image is
  // refused.
  out.container = ContainerWord(imageFile);
  std::unique_ptr<detail::SectorSource> source;
  if (uint16_t error = detail::OpenDiskImage(imageFile, source, detail::ContainerProblem())) {
    return error;
  }
  uint8_t head[512] = {};
  if (source->Size() < sizeof head || !source->Read(0, head, sizeof head)) return kUnknownMedia;
  if (uint16_t error = detail::OpenFatVolume(std::move(source), volume)) return error;
  const FatGeometry& g = volume->geometry;
  TakeGeometry(g, head, out);
  // The product is taken in 64 bits, as the volume's byte count may not fit in 32. Each range
  // excludes its end, so 512 to 1536 adds 1024 bytes.
  for (const detail::ByteRange& range :
       volume->source->Unreadable(uint64_t{g.totalSectors} * g.bytesPerSector)) {
    out.unreadableBytes += range.end - range.begin;
  }
  TakeRoot(*volume, out);
  return 0;
}

}  // namespace

uint16_t DescribeImage(const std::string& imageFile, ImageFacts& out) {
  std::shared_ptr<detail::FatVolume> volume;
  return Describe(imageFile, out, volume);
}

uint16_t DescribeAndMountImage(char letter, const std::string& imageFile, ImageFacts& out,
                               bool& mounted) {
  mounted = false;
  std::shared_ptr<detail::FatVolume> volume;
  if (uint16_t error = Describe(imageFile, out, volume)) return error;
  std::unique_ptr<detail::Volume> drive;
  // MountFatVolume fills drive before the second call takes it. A failed mount only leaves mounted
  // false; the facts are still good, so the result is 0.
  mounted = detail::MountFatVolume(std::move(volume), drive) == 0 &&
            detail::MountImageVolume(letter, imageFile, std::move(drive)) == 0;
  return 0;
}

}  // namespace dos
