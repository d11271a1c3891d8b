// The on-disk bytes of the volume and block headers, written from the in-memory records.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/headers.h"

// Records with the magic, version and header size filled in; the rest as given.
ArchiveHeader MakeArchiveHeader(uint32_t flags, uint16_t diskNumber);
// `name` is cut to 255 bytes.
BlockHeader MakeBlockHeader(std::string_view name, uint32_t flags, int32_t dataSize,
                            int32_t unpackedSize, uint8_t attributes, uint32_t dateTime,
                            uint32_t crc);

// Appends the 14 bytes of `header`.
void AppendArchiveHeader(std::vector<uint8_t>& out, const ArchiveHeader& header);
// Appends the 45 + n bytes of `header`, n being the length of its NUL-terminated name (at most
// 255). The headerSize field is written as it stands in the record.
void AppendBlockHeader(std::vector<uint8_t>& out, const BlockHeader& header);
