/*
 * Finds configuration blocks by their signature, reads and writes the two offsets they hold, and
 * picks the one that belongs to the program itself. FindConfigBlocksInFile feeds overlapping
 * pieces of a file to FindConfigBlocks, which reports positions counted from the start of the
 * file. FindProgramBlock then compares those positions with the offsets the blocks record.
 */
#include "tools/arv/sources/config_block.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fileservices/error_texts.h"
#include "platform/dos.h"
#include "platform/little_endian.h"

namespace arv {
namespace {}  // namespace

FoundConfigBlock ReadConfigBlock(const uint8_t* bytes, uint64_t position) {
  return FoundConfigBlock{position, little_endian::Read32(bytes + kSelfOffsetAt),
                          little_endian::Read32(bytes + kArchiveOffsetAt)};
}

void WriteConfigOffsets(uint8_t* bytes, uint32_t selfOffset, uint32_t archiveOffset) {
  little_endian::Write32(bytes + kSelfOffsetAt, selfOffset);
  little_endian::Write32(bytes + kArchiveOffsetAt, archiveOffset);
}

std::vector<FoundConfigBlock> FindConfigBlocks(const uint8_t* bytes, std::size_t size,
                                               uint64_t basePosition) {
  std::vector<FoundConfigBlock> found;
  if (size < kConfigBlockSize) return found;
  constexpr uint8_t kLow = kConfigSignature & 0xFF, kHigh = kConfigSignature >> 8;
  // The signature is the 16-bit constant twice, low byte first.
  const uint8_t signature[4] = {kLow, kHigh, kLow, kHigh};
  for (std::size_t at = 0; at + kConfigBlockSize <= size; ++at) {
    // memchr skips quickly to the next candidate byte.
    const void* next = std::memchr(bytes + at, signature[0], size - kConfigBlockSize + 1 - at);
    if (next == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const uint8_t*>(next) - bytes);
    // The four bytes can turn up by chance in other data, so IsConfigBlock has the last word.
    if (std::memcmp(bytes + at, signature, 4) == 0 && IsConfigBlock(bytes + at)) {
      found.push_back(ReadConfigBlock(bytes + at, basePosition + at));
    }
  }
  return found;
}

bool FindConfigBlocksInFile(const std::string& path, std::vector<FoundConfigBlock>& blocks,
                            std::string& error) {
  blocks.clear();
  std::error_code ignored;
  // On Linux a directory can be opened as a stream and fails only when read, so it is told apart
  // first.
  if (std::filesystem::is_directory(path, ignored)) {
    error = "is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The same words as every other command for a file that is not there.
    error = errno == ENOENT ? ErrorText(dos::kFileNotFound) : std::strerror(errno);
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
    if (in.bad()) {
      error = "read error";
      return false;
    }
    std::size_t size = kept + got;
    for (const FoundConfigBlock& b : FindConfigBlocks(buffer.data(), size, bufferPosition)) {
      blocks.push_back(b);
    }
    if (got == 0 || in.eof()) break;
    // The tail kept is one byte shorter than a block, so no block is reported twice. After a first
    // full read of 1048576 bytes, 147 are kept and bufferPosition becomes 1048429, the file
    // position of the buffer's first byte.
    kept = std::min(size, kConfigBlockSize - 1);
    std::memmove(buffer.data(), buffer.data() + size - kept, kept);
    bufferPosition += size - kept;
  }
  return true;
}

std::size_t FindProgramBlock(const std::vector<FoundConfigBlock>& blocks, FoundConfigBlock& block) {
  std::vector<FoundConfigBlock> candidates = blocks;
  if (candidates.size() > 1) {
    std::vector<FoundConfigBlock> placed;
    for (const FoundConfigBlock& b : blocks) {
      if (b.selfOffset == b.position) placed.push_back(b);
    }
    // If none or several blocks record their own position, the list stays whole: three blocks, two
    // of them placed, return 3. A lone block is taken without this test.
    if (placed.size() == 1) candidates = placed;
  }
  if (candidates.size() == 1) block = candidates[0];
  return candidates.size();
}

}  // namespace arv
