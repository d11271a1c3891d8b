#include "archive/headers.h"

#include <cstring>

#include "archive/archive_codes.h"
#include "fileservices/file_primitives.h"

namespace {

uint16_t Word(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t DoubleWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(Word(bytes)) | (static_cast<uint32_t>(Word(bytes + 2)) << 16);
}

// A read that meets the end of the file leaves the rest of the buffer as it was (zero).
void ReadInto(int16_t handle, uint8_t* buffer, uint32_t count) {
  FileRead(handle, buffer, count);
}

}  // namespace

uint16_t ReadArchiveHeader(int16_t handle, ArchiveHeader& header) {
  header = ArchiveHeader{};
  uint8_t bytes[kArchiveHeaderSize] = {};
  ReadInto(handle, bytes, sizeof bytes);
  header.magic[0] = Word(bytes);
  header.magic[1] = Word(bytes + 2);
  header.version = Word(bytes + 4);
  header.headerSize = Word(bytes + 6);
  header.flags = DoubleWord(bytes + 8);
  header.diskNumber = Word(bytes + 12);
  if (LastError != 0) return static_cast<uint16_t>(LastError);

  if (header.magic[0] != kArchiveMagic[0] || header.magic[1] != kArchiveMagic[1]) {
    return ErrNotArchive;
  }
  if (header.version != kArchiveVersion) return ErrArchiveVersion;
  if (header.flags == kCorruptedFlags) return ErrCorrupted;
  return 0;
}

uint16_t ReadBlockHeader(int16_t handle, BlockHeader& header) {
  std::memset(&header, 0, sizeof header);

  uint8_t fixed[16] = {};
  ReadInto(handle, fixed, sizeof fixed);
  header.magic[0] = Word(fixed);
  header.magic[1] = Word(fixed + 2);
  header.version = Word(fixed + 4);
  header.headerSize = Word(fixed + 6);
  header.flags = DoubleWord(fixed + 8);
  header.dataSize = static_cast<int32_t>(DoubleWord(fixed + 12));

  uint8_t nameLength = 0;
  ReadInto(handle, &nameLength, 1);
  if (LastError != 0) nameLength = 0;
  ReadInto(handle, reinterpret_cast<uint8_t*>(header.name), nameLength);
  header.name[nameLength] = '\0';

  uint8_t tail[28] = {};
  ReadInto(handle, tail, sizeof tail);
  header.unpackedSize = static_cast<int32_t>(DoubleWord(tail));
  std::memcpy(header.reserved1, tail + 4, sizeof header.reserved1);
  header.attributes = tail[8];
  std::memcpy(header.reserved2, tail + 9, sizeof header.reserved2);
  header.dateTime = DoubleWord(tail + 12);
  std::memcpy(header.reserved3, tail + 16, sizeof header.reserved3);
  header.crc = DoubleWord(tail + 24);
  if (LastError != 0) return static_cast<uint16_t>(LastError);

  if (header.magic[0] != kBlockMagic[0] || header.magic[1] != kBlockMagic[1]) {
    return ErrBlockHeader;
  }
  if (header.version != kArchiveVersion) return ErrArchiveVersion;
  if (header.flags == kCorruptedFlags) return ErrCorrupted;
  return 0;
}
