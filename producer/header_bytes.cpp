/*
 * Builds archive and block header records and turns them into bytes field by field in
 * little-endian order, so struct padding and host byte order stay out of the output. The Make
 * functions zero a record and fill it in. The Append functions add it to the end of the caller's
 * vector, and the order of their statements is the on-disk layout.
 */
#include "producer/header_bytes.h"

#include <algorithm>
#include <cstring>
#include "platform/little_endian.h"

namespace {

template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
  // Grows first and takes the pointer afterwards, since resizing may move the storage. A 4-byte
  // value on a 10-byte vector makes it 14 long and lands at offset 10.
  out.resize(out.size() + sizeof v);
  little_endian::Write<T>(out.data() + out.size() - sizeof v, v);
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  Put(out, v);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put(out, v);
}

void PutBytes(std::vector<uint8_t>& out, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count);
}

}  // namespace

ArchiveHeader MakeArchiveHeader(uint32_t flags, uint16_t diskNumber) {
  ArchiveHeader h{};
  h.magic[0] = kArchiveMagic[0];
  h.magic[1] = kArchiveMagic[1];
  h.version = kArchiveVersion;
  h.headerSize = kArchiveHeaderSize;
  h.flags = flags;
  h.diskNumber = diskNumber;
  return h;
}

BlockHeader MakeBlockHeader(std::string_view name, uint32_t flags, int32_t dataSize,
                            int32_t unpackedSize, uint8_t attributes, uint32_t dateTime,
                            uint32_t crc) {
  BlockHeader h{};
  h.magic[0] = kBlockMagic[0];
  h.magic[1] = kBlockMagic[1];
  h.version = kArchiveVersion;
  // One byte is held back so that the zero fill still terminates the longest name;
  // AppendBlockHeader finds the length by that terminator.
  const std::size_t n = std::min<std::size_t>(name.size(), sizeof h.name - 1);
  std::memcpy(h.name, name.data(), n);
  h.headerSize = static_cast<uint16_t>(kBlockHeaderFixedSize + n);
  h.flags = flags;
  h.dataSize = dataSize;
  h.unpackedSize = unpackedSize;
  h.attributes = attributes;
  h.dateTime = dateTime;
  h.crc = crc;
  return h;
}

void AppendArchiveHeader(std::vector<uint8_t>& out, const ArchiveHeader& h) {
  Put16(out, h.magic[0]);
  Put16(out, h.magic[1]);
  Put16(out, h.version);
  Put16(out, h.headerSize);
  Put32(out, h.flags);
  Put16(out, h.diskNumber);
}

void AppendBlockHeader(std::vector<uint8_t>& out, const BlockHeader& h) {
  // Measured afresh from the record, so code that alters the name after MakeBlockHeader must
  // adjust headerSize too.
  const std::size_t n = strnlen(h.name, sizeof h.name - 1);
  Put16(out, h.magic[0]);
  Put16(out, h.magic[1]);
  Put16(out, h.version);
  Put16(out, h.headerSize);
  Put32(out, h.flags);
  Put32(out, static_cast<uint32_t>(h.dataSize));
  out.push_back(static_cast<uint8_t>(n));
  PutBytes(out, h.name, n);
  Put32(out, static_cast<uint32_t>(h.unpackedSize));
  PutBytes(out, h.reserved1, sizeof h.reserved1);
  out.push_back(h.attributes);
  PutBytes(out, h.reserved2, sizeof h.reserved2);
  Put32(out, h.dateTime);
  PutBytes(out, h.reserved3, sizeof h.reserved3);
  Put32(out, h.crc);
}
