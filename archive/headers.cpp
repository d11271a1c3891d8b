#include "archive/headers.h"

#include <cstdint>
#include <cstring>

#include "archive/archive_codes.h"
#include "fileservices/file_primitives.h"
#include "platform/little_endian.h"

namespace {

// A read that meets the end of the file leaves the rest of the buffer as it was (zero).
void ReadInto(int16_t handle, uint8_t* buffer, uint32_t count) {
  FileRead(handle, buffer, count);
}

}  // namespace

uint16_t ReadArchiveHeader(int16_t handle, ArchiveHeader& header) {
  header = ArchiveHeader{};
  uint8_t bytes[kArchiveHeaderSize] = {};
  ReadInto(handle, bytes, sizeof bytes);
  header.magic[0] = little_endian::Read16(bytes);
  header.magic[1] = little_endian::Read16(bytes + 2);
  header.version = little_endian::Read16(bytes + 4);
  header.headerSize = little_endian::Read16(bytes + 6);
  header.flags = little_endian::Read32(bytes + 8);
  header.diskNumber = little_endian::Read16(bytes + 12);
  if (LastError != 0) return static_cast<uint16_t>(LastError);

  if (header.magic[0] != kArchiveMagic[0] || header.magic[1] != kArchiveMagic[1]) {
    return ErrNotArchive;
  }
  if (header.version != kArchiveVersion) return ErrArchiveVersion;
  if (header.flags == kCorruptedFlags) return ErrCorrupted;
  return 0;
}

namespace {

constexpr uint8_t kFromStart = 0;
constexpr uint32_t kFixedPart = 16;
constexpr uint32_t kTailPart = 28;

// The 16 bytes before the name: magic, version, header and data sizes, flags.
void ParseFixedPart(const uint8_t* fixed, BlockHeader& header) {
  header.magic[0] = little_endian::Read16(fixed);
  header.magic[1] = little_endian::Read16(fixed + 2);
  header.version = little_endian::Read16(fixed + 4);
  header.headerSize = little_endian::Read16(fixed + 6);
  header.flags = little_endian::Read32(fixed + 8);
  header.dataSize = static_cast<int32_t>(little_endian::Read32(fixed + 12));
}

// The 28 bytes after the name: sizes, attributes, stamp, CRC.
void ParseTail(const uint8_t* tail, BlockHeader& header) {
  header.unpackedSize = static_cast<int32_t>(little_endian::Read32(tail));
  std::memcpy(header.reserved1, tail + 4, sizeof header.reserved1);
  header.attributes = tail[8];
  std::memcpy(header.reserved2, tail + 9, sizeof header.reserved2);
  header.dateTime = little_endian::Read32(tail + 12);
  std::memcpy(header.reserved3, tail + 16, sizeof header.reserved3);
  header.crc = little_endian::Read32(tail + 24);
}

// The header laid out in `bytes` (zeros where the file ended), as ReadBlockHeader reads it;
// how many bytes it takes.
uint32_t ParseBlockHeader(const uint8_t* bytes, BlockHeader& header) {
  ParseFixedPart(bytes, header);
  const uint8_t nameLength = bytes[kFixedPart];
  std::memcpy(header.name, bytes + kFixedPart + 1, nameLength);
  header.name[nameLength] = '\0';
  const uint8_t* tail = bytes + kFixedPart + 1 + nameLength;
  ParseTail(tail, header);
  return kFixedPart + 1 + nameLength + kTailPart;
}

uint16_t CheckBlockHeader(const BlockHeader& header) {
  if (header.magic[0] != kBlockMagic[0] || header.magic[1] != kBlockMagic[1]) {
    return ErrBlockHeader;
  }
  if (header.version != kArchiveVersion) return ErrArchiveVersion;
  if (header.flags == kCorruptedFlags) return ErrCorrupted;
  return 0;
}

}  // namespace

uint16_t ReadBlockHeaderAt(int16_t handle, int32_t offset, BlockHeader& header) {
  std::memset(&header, 0, sizeof header);
  if (FileSeek(handle, offset, kFromStart) == -1) return ErrCorrupted;
  uint8_t bytes[kFixedPart + 1 + 255 + kTailPart] = {};
  const uint32_t got = FileRead(handle, bytes, sizeof bytes);
  if (LastError == 0) {
    const uint32_t used = ParseBlockHeader(bytes, header);
    // The file stands behind the header, where the data begins (or at its end, as after reads
    // field by field).
    const int64_t data = int64_t{offset} + used;
    if (got <= used ||
        (data <= INT32_MAX && FileSeek(handle, static_cast<int32_t>(data), kFromStart) != -1)) {
      return CheckBlockHeader(header);
    }
  }
  // A read that fails (a bad sector behind the header) is made again field by field.
  if (FileSeek(handle, offset, kFromStart) == -1) return ErrCorrupted;
  return ReadBlockHeader(handle, header);
}

uint16_t ReadBlockHeader(int16_t handle, BlockHeader& header) {
  std::memset(&header, 0, sizeof header);

  uint8_t fixed[16] = {};
  ReadInto(handle, fixed, sizeof fixed);
  ParseFixedPart(fixed, header);

  uint8_t nameLength = 0;
  ReadInto(handle, &nameLength, 1);
  if (LastError != 0) nameLength = 0;
  ReadInto(handle, reinterpret_cast<uint8_t*>(header.name), nameLength);
  header.name[nameLength] = '\0';

  uint8_t tail[28] = {};
  ReadInto(handle, tail, sizeof tail);
  ParseTail(tail, header);
  if (LastError != 0) return static_cast<uint16_t>(LastError);

  if (header.magic[0] != kBlockMagic[0] || header.magic[1] != kBlockMagic[1]) {
    return ErrBlockHeader;
  }
  if (header.version != kArchiveVersion) return ErrArchiveVersion;
  if (header.flags == kCorruptedFlags) return ErrCorrupted;
  return 0;
}
