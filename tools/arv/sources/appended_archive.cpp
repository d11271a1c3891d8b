/*
 * Looks for an archive glued to the end of a program and returns its offset. FindAppendedArchive
 * first tries the offset recorded in the program's configuration block, then the image end worked
 * out by the ELF, PE and DOS helpers in turn. Each candidate is accepted only when VolumeAt finds
 * the volume magic exactly there. The helpers share one open stream, so each clears its state and
 * seeks for itself.
 */
#include "tools/arv/sources/appended_archive.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/little_endian.h"
#include "tools/arv/sources/config_block.h"

namespace arv {
namespace {

constexpr char kVolumeMagic[4] = {'A', 'R', 'C', 'V'};

bool VolumeAt(std::ifstream& file, int64_t offset) {
  char magic[4] = {};
  // A read that ran past the end leaves the stream failed, and seekg would then do nothing.
  file.clear();
  file.seekg(offset);
  return file.read(magic, sizeof magic) && std::memcmp(magic, kVolumeMagic, sizeof magic) == 0;
}

// Where a 64-bit little-endian ELF program's image ends: behind its section header table,
// which the linker puts last.
std::optional<int64_t> ElfImageEnd(std::ifstream& file) {
  unsigned char header[64] = {};
  file.clear();
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (std::memcmp(header,
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      header[4] != 2 || header[5] != 1) {
    return std::nullopt;
  }
  // A table at 12288 with 30 entries of 64 bytes ends at 12288 + 1920 = 14208.
  uint64_t tableAt = little_endian::Read64(header + 0x28);
  uint16_t entrySize = little_endian::Read16(header + 0x3A);
  uint16_t entries = little_endian::Read16(header + 0x3C);
  return static_cast<int64_t>(tableAt + uint64_t{entrySize} * entries);
}

// Where a DOS program's load image ends, from the page counts of its MZ header.
std::optional<int64_t> DosImageEnd(std::ifstream& file) {
  unsigned char header[28] = {};
  file.clear();
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'M' ||
      header[1] != 'Z') {
    return std::nullopt;
  }
  const uint16_t lastPage = little_endian::Read16(header + 2);
  const uint16_t pages = little_endian::Read16(header + 4);
  if (pages == 0) return std::nullopt;
  // The count includes the last page, which may be partly filled: 3 pages with 100 bytes in the
  // last give 1536 - 412 = 1124. A lastPage of 0 means that page is full.
  return int64_t{pages} * 512 - (lastPage == 0 ? 0 : 512 - (lastPage & 511));
}

// Where a Windows PE program's sections end: behind the one that lies furthest into the file.
std::optional<int64_t> PeImageEnd(std::ifstream& file) {
  unsigned char mz[64] = {};
  file.clear();
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(mz), sizeof mz) || mz[0] != 'M' || mz[1] != 'Z') {
    return std::nullopt;
  }
  const uint32_t peAt = little_endian::Read32(mz + 0x3C);
  unsigned char pe[24] = {};
  file.seekg(peAt);
  if (!file.read(reinterpret_cast<char*>(pe), sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) {
    return std::nullopt;
  }
  const uint16_t sections = little_endian::Read16(pe + 6);
  const uint16_t optionalSize = little_endian::Read16(pe + 20);
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size varies.
  file.seekg(int64_t{peAt} + 24 + optionalSize);
  int64_t end = 0;
  for (uint16_t i = 0; i < sections; ++i) {
    unsigned char section[40] = {};
    if (!file.read(reinterpret_cast<char*>(section), sizeof section)) return std::nullopt;
    // Sections need not stand in file order, so the largest offset plus size wins.
    end = std::max<int64_t>(
        end, int64_t{little_endian::Read32(section + 20)} + little_endian::Read32(section + 16));
  }
  return end;
}

}  // namespace

std::optional<int64_t> FindAppendedArchive(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file || VolumeAt(file, 0)) return std::nullopt;

  std::vector<FoundConfigBlock> blocks;
  std::string error;
  FoundConfigBlock block{};
  if (FindConfigBlocksInFile(path, blocks, error) && FindProgramBlock(blocks, block) == 1 &&
      block.archiveOffset != 0 && VolumeAt(file, block.archiveOffset)) {
    return block.archiveOffset;
  }
  // A PE program begins with MZ too, so its section end is tried before the DOS page count.
  for (auto imageEnd : {ElfImageEnd, PeImageEnd, DosImageEnd}) {
    std::optional<int64_t> end = imageEnd(file);
    if (end && VolumeAt(file, *end)) return end;
  }
  return std::nullopt;
}

}  // namespace arv
