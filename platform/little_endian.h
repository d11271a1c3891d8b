// Little-endian fields in byte buffers: archive headers, FAT structures, program headers and the
// configuration block all store their numbers low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace little_endian {

// The unsigned number of sizeof(T) bytes at `bytes`.
template <typename T>
constexpr T Read(const uint8_t* bytes) {
  T value = 0;
  for (std::size_t i = sizeof(T); i > 0; --i) value = static_cast<T>(value << 8 | bytes[i - 1]);
  return value;
}

constexpr uint16_t Read16(const uint8_t* bytes) {
  return Read<uint16_t>(bytes);
}
constexpr uint32_t Read32(const uint8_t* bytes) {
  return Read<uint32_t>(bytes);
}
constexpr uint64_t Read64(const uint8_t* bytes) {
  return Read<uint64_t>(bytes);
}

// Puts the sizeof(T) bytes of `value` at `bytes`.
template <typename T>
constexpr void Write(uint8_t* bytes, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr void Write16(uint8_t* bytes, uint16_t value) {
  Write<uint16_t>(bytes, value);
}
constexpr void Write32(uint8_t* bytes, uint32_t value) {
  Write<uint32_t>(bytes, value);
}

}  // namespace little_endian
