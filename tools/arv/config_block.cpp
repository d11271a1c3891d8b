/*
 * Finds the configuration block in memory or in a file, and reads and rewrites its two offsets low
 * byte first, whatever the host's byte order. FindConfigBlocksInFile feeds overlapping pieces of a
 * file to FindConfigBlocks, which tests candidates with IsConfigBlock and decodes the hits.
 * FindProgramBlock then picks the program's own block from such a list.
 */
#include "tools/arv/config_block.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fileservices/error_texts.h"

namespace arv {
namespace {

uint16_t Word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t DoubleWord(const uint8_t* p) {
  // Widened before the shift: as an int, a top byte of 0x80 or more would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutDoubleWord(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool AllEqual(const uint8_t* p, std::size_t length, uint8_t value) {
  for (std::size_t i = 0; i < length; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

}  // namespace

// Needs 148 readable bytes. The two offsets are not checked, so a block still passes after
// WriteConfigOffsets has changed them.
bool IsConfigBlock(const uint8_t* bytes) {
  return Word(bytes) == kConfigSignature && Word(bytes + 2) == kConfigSignature &&
         AllEqual(bytes + kReservedAAt, kReservedALength, kReservedAFill) &&
         AllEqual(bytes + kReservedBAt, kReservedBLength, kReservedBFill);
}

ConfigBlock ReadConfigBlock(const uint8_t* bytes, uint64_t position) {
  return ConfigBlock{position, DoubleWord(bytes + kSelfOffsetAt),
                     DoubleWord(bytes + kArchiveOffsetAt)};
}

void WriteConfigOffsets(uint8_t* bytes, uint32_t selfOffset, uint32_t archiveOffset) {
  PutDoubleWord(bytes + kSelfOffsetAt, selfOffset);
  PutDoubleWord(bytes + kArchiveOffsetAt, archiveOffset);
}

std::vector<ConfigBlock> FindConfigBlocks(const uint8_t* bytes, std::size_t size,
                                          uint64_t basePosition) {
  std::vector<ConfigBlock> found;
  // Keeps the unsigned size - kConfigBlockSize below from wrapping.
  if (size < kConfigBlockSize) return found;
  const uint8_t signature[4] = {0x53, 0x7E, 0x53, 0x7E};
  // Starts run up to size - 148, so 150 bytes have three: 0, 1 and 2.
  for (std::size_t at = 0; at + kConfigBlockSize <= size; ++at) {
    // memchr skips quickly to the next candidate byte.
    const void* next = std::memchr(bytes + at, signature[0], size - kConfigBlockSize + 1 - at);
    if (next == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const uint8_t*>(next) - bytes);
    if (std::memcmp(bytes + at, signature, 4) == 0 && IsConfigBlock(bytes + at)) {
      found.push_back(ReadConfigBlock(bytes + at, basePosition + at));
    }
  }
  return found;
}

bool FindConfigBlocksInFile(const std::string& path, std::vector<ConfigBlock>& blocks,
                            std::string& error) {
  blocks.clear();
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    error = "is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The same words as every other command for a file that is not there.
    error = errno == ENOENT ? ErrorText(2) : std::strerror(errno);
    return false;
  }
  constexpr std::size_t kPiece = 1 << 20;
  // Each read keeps the last 147 bytes of the one before, so a block across the seam is seen.
  std::vector<uint8_t> buffer(kPiece + kConfigBlockSize - 1);
  std::size_t kept = 0;
  uint64_t bufferPosition = 0;
  while (true) {
    in.read(reinterpret_cast<char*>(buffer.data() + kept), static_cast<std::streamsize>(kPiece));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    // A short last read sets eof and fail, not bad, so its bytes are still searched. After a read
    // error the blocks found so far stay in `blocks`.
    if (in.bad()) {
      error = "read error";
      return false;
    }
    std::size_t size = kept + got;
    for (const ConfigBlock& b : FindConfigBlocks(buffer.data(), size, bufferPosition)) {
      blocks.push_back(b);
    }
    if (got == 0 || in.eof()) break;
    // A full first piece of 1048576 bytes keeps 147, so the next buffer starts at file position
    // 1048429. What is kept is one byte short of a block, so none is reported twice.
    kept = std::min(size, kConfigBlockSize - 1);
    std::memmove(buffer.data(), buffer.data() + size - kept, kept);
    bufferPosition += size - kept;
  }
  return true;
}

std::size_t FindProgramBlock(const std::vector<ConfigBlock>& blocks, ConfigBlock& block) {
  std::vector<ConfigBlock> candidates = blocks;
  if (candidates.size() > 1) {
    std::vector<ConfigBlock> placed;
    for (const ConfigBlock& b : blocks) {
      // Blocks at 100 and 5000 that both record 100 leave just the first.
      if (b.selfOffset == b.position) placed.push_back(b);
    }
    // With none or several placed, the whole list stays: the count returned is that of all blocks,
    // and `block` is untouched.
    if (placed.size() == 1) candidates = placed;
  }
  if (candidates.size() == 1) block = candidates[0];
  return candidates.size();
}

}  // namespace arv
