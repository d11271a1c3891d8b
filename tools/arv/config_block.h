// The bootstrap's 148-byte configuration block: found by its two signature words and its reserved
// fill, it records its own file offset and that of an archive appended to the program file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace arv {

inline constexpr std::size_t kConfigBlockSize = 148;
inline constexpr uint16_t kConfigSignature = 0x7E53;
inline constexpr std::size_t kSelfOffsetAt = 4;
inline constexpr std::size_t kArchiveOffsetAt = 8;
inline constexpr std::size_t kReservedAAt = 12, kReservedALength = 8;
inline constexpr std::size_t kReservedBAt = 20, kReservedBLength = 128;
inline constexpr uint8_t kReservedAFill = 0x00, kReservedBFill = 0xAA;

struct ConfigBlock {
  uint64_t position;  // where it lies in the file
  uint32_t selfOffset;
  uint32_t archiveOffset;
};

// Whether the 148 bytes at `bytes` are a configuration block: both signatures, both fills.
bool IsConfigBlock(const uint8_t* bytes);
ConfigBlock ReadConfigBlock(const uint8_t* bytes, uint64_t position);
void WriteConfigOffsets(uint8_t* bytes, uint32_t selfOffset, uint32_t archiveOffset);

// Every configuration block in a buffer, in file order.
std::vector<ConfigBlock> FindConfigBlocks(const uint8_t* bytes, std::size_t size,
                                          uint64_t basePosition = 0);

// The same over a host file of any size, read in pieces; false with `error` set when the file
// cannot be read.
bool FindConfigBlocksInFile(const std::string& path, std::vector<ConfigBlock>& blocks,
                            std::string& error);

// The program's own block in a file: the only block, or among several the only one that
// records where it lies (a bootstrap stored inside the appended archive carries one too).
// The number of candidates left is returned; `block` is set when it is 1.
std::size_t FindProgramBlock(const std::vector<ConfigBlock>& blocks, ConfigBlock& block);

}  // namespace arv
