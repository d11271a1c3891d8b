#include "tools/arv/sources/appended_archive.h"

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
  uint64_t tableAt = little_endian::Read64(header + 0x28);
  uint16_t entrySize = little_endian::Read16(header + 0x3A);
  uint16_t entries = little_endian::Read16(header + 0x3C);
  return static_cast<int64_t>(tableAt + uint64_t{entrySize} * entries);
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
  std::optional<int64_t> end = ElfImageEnd(file);
  if (end && VolumeAt(file, *end)) return end;
  return std::nullopt;
}

}  // namespace arv
