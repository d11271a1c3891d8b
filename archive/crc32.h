// The archive's CRC register: reflected CRC-32 (0xEDB88320), preset 0xFFFFFFFF by the caller and
// compared without final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCrcPreset = 0xFFFFFFFF;

void Crc32Update(uint32_t& crcRegister, const void* data, std::size_t count);
