// The 148-byte configuration block stored in the bootstrap's program file. It is found by its two
// signature words and its reserved fill, and records its own file offset and that of an archive
// appended to the program file. Little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/little_endian.h"

#pragma pack(push, 1)
struct ConfigBlockLayout {
  uint16_t SignatureA;
  uint16_t SignatureB;
  uint32_t SelfOffset;     // where this block lies in the program file
  uint32_t ArchiveOffset;  // where an appended archive begins; 0: the separate archive file
  uint8_t ReservedA[8];
  uint8_t ReservedB[128];
};
#pragma pack(pop)

inline constexpr std::size_t kConfigBlockSize = sizeof(ConfigBlockLayout);
static_assert(kConfigBlockSize == 148);
inline constexpr uint16_t kConfigSignature = 0x7E53;
inline constexpr std::size_t kSelfOffsetAt = offsetof(ConfigBlockLayout, SelfOffset);
inline constexpr std::size_t kArchiveOffsetAt = offsetof(ConfigBlockLayout, ArchiveOffset);
inline constexpr std::size_t kReservedAAt = offsetof(ConfigBlockLayout, ReservedA);
inline constexpr std::size_t kReservedBAt = offsetof(ConfigBlockLayout, ReservedB);
inline constexpr uint8_t kReservedAFill = 0x00, kReservedBFill = 0xAA;

// The block as a program file carries it before `arv bind` or the stamp step fills its offsets.
constexpr ConfigBlockLayout UnstampedConfigBlock() {
  ConfigBlockLayout block{kConfigSignature, kConfigSignature, 0, 0, {}, {}};
  for (uint8_t& b : block.ReservedA) b = kReservedAFill;
  for (uint8_t& b : block.ReservedB) b = kReservedBFill;
  return block;
}

// Whether the 148 bytes at `bytes` are a configuration block: both signatures, both fills.
inline bool IsConfigBlock(const uint8_t* bytes) {
  for (std::size_t i = 0; i < 4; i += 2) {
    if (little_endian::Read16(bytes + i) != kConfigSignature) return false;
  }
  for (std::size_t i = kReservedAAt; i < kReservedBAt; ++i) {
    if (bytes[i] != kReservedAFill) return false;
  }
  for (std::size_t i = kReservedBAt; i < kConfigBlockSize; ++i) {
    if (bytes[i] != kReservedBFill) return false;
  }
  return true;
}
