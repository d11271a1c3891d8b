// The on-disk volume and block headers, held in memory, and their readers.
#pragma once

#include <cstdint>

// Flag bits: plain constants, so that position and method bits combine without casts.
inline constexpr uint32_t PosOnly = 0x01;
inline constexpr uint32_t PosFirst = 0x02;
inline constexpr uint32_t PosMiddle = 0x04;
inline constexpr uint32_t PosLast = 0x08;
inline constexpr uint32_t MethodStored = 0x10;
inline constexpr uint32_t MethodCompressed = 0x20;

inline constexpr uint16_t kArchiveVersion = 0x0200;
inline constexpr uint32_t kCorruptedFlags = 0xFFFFFFFF;
inline constexpr uint16_t kArchiveHeaderSize = 14;
inline constexpr uint16_t kBlockHeaderFixedSize = 45;  // plus the name's length

// "ARCV" and "BLCK" read as two little-endian words.
inline constexpr uint16_t kArchiveMagic[2] = {0x5241, 0x5643};
inline constexpr uint16_t kBlockMagic[2] = {0x4C42, 0x4B43};

// The volume header at the start of each volume (14 bytes, little-endian).
struct ArchiveHeader {
  uint16_t magic[2];
  uint16_t version;
  uint16_t headerSize;
  uint32_t flags;
  uint16_t diskNumber;
};

// The header of one piece of an entry (45 bytes plus the name), as read from the file.
struct BlockHeader {
  uint16_t magic[2];
  uint16_t version;
  uint16_t headerSize;
  uint32_t flags;
  int32_t dataSize;
  char name[256];
  int32_t unpackedSize;
  uint8_t reserved1[4];
  uint8_t attributes;
  uint8_t reserved2[3];
  uint32_t dateTime;
  uint8_t reserved3[8];
  uint32_t crc;
};

// Whether a piece with these flags ends its entry.
inline bool IsFinalPosition(uint32_t flags) {
  return (flags & (PosOnly | PosLast)) != 0;
}

// Whether a piece with these flags continues an entry begun in an earlier piece.
inline bool IsContinuation(uint32_t flags) {
  return (flags & (PosOnly | PosFirst)) == 0 && (flags & (PosMiddle | PosLast)) != 0;
}

// Read a header at the handle's position, which moves past it. 0; the DOS code of a failed read;
// ErrNotArchive or ErrBlockHeader for a wrong magic; ErrArchiveVersion; ErrCorrupted for the
// flags that mark a damaged header. A read cut short by the end of the file leaves the missing
// fields zero (so the magic check fails). `header` holds what was read in every case.
uint16_t ReadArchiveHeader(int16_t handle, ArchiveHeader& header);
uint16_t ReadBlockHeader(int16_t handle, BlockHeader& header);
// Positions the file at `offset` and reads the block header there as ReadBlockHeader does, the
// file then standing behind it, in one read where it can: the same outcome in fewer calls.
// ErrCorrupted when the file cannot be positioned there.
uint16_t ReadBlockHeaderAt(int16_t handle, int32_t offset, BlockHeader& header);
