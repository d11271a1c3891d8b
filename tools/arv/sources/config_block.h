// Finding the bootstrap's configuration block in a program file and writing its offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/config_block_layout.h"

namespace arv {

// A block found in a file, with the offsets it records.
struct FoundConfigBlock {
  uint64_t position;  // where it lies in the file
  uint32_t selfOffset;
  uint32_t archiveOffset;
};

FoundConfigBlock ReadConfigBlock(const uint8_t* bytes, uint64_t position);
void WriteConfigOffsets(uint8_t* bytes, uint32_t selfOffset, uint32_t archiveOffset);

// Every configuration block in a buffer, in file order.
std::vector<FoundConfigBlock> FindConfigBlocks(const uint8_t* bytes, std::size_t size,
                                               uint64_t basePosition = 0);

// The same over a host file of any size, read in pieces; false with `error` set when the file
// cannot be read.
bool FindConfigBlocksInFile(const std::string& path, std::vector<FoundConfigBlock>& blocks,
                            std::string& error);

// The program's own block in a file: the only block, or among several the only one that
// records where it lies (a bootstrap stored inside the appended archive carries one too).
// The number of candidates left is returned; `block` is set when it is 1.
std::size_t FindProgramBlock(const std::vector<FoundConfigBlock>& blocks, FoundConfigBlock& block);

}  // namespace arv
