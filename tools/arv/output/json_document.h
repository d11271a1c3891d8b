// What the JSON documents of list, create, test and extract --salvage share: their arrays, the
// ratio, the CRC and the error object, each written one way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arv {

// An array of objects, one a line under its key: "[\n    {...},\n    {...}\n  ]"; "[]" empty.
std::string JsonLines(const std::vector<std::string>& objects);

// A short array on one line: "[a, b]".
std::string JsonInline(const std::vector<std::string>& values);

// Packed size over unpacked size to four places; null for an empty entry.
std::string JsonRatio(int64_t packedSize, int64_t unpackedSize);

// null for 0, else {"code": N, "text": "..."}.
std::string JsonError(uint16_t code);

// A CRC as the archive's tools show it: eight upper-case hex digits.
std::string CrcText(uint32_t crc);

}  // namespace arv
