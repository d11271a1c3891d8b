#include "archive/crc32.h"

#include <zlib.h>

#include <algorithm>

// zlib keeps its register complemented on entry and exit; ours is the bare register.
void Crc32Update(uint32_t& crcRegister, const void* data, std::size_t count) {
  // A null buffer would make zlib answer with its initial value.
  auto* bytes = static_cast<const Bytef*>(data);
  uLong crc = ~crcRegister & 0xFFFFFFFFu;
  while (count > 0) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
    crc = crc32(crc, bytes, chunk);
    bytes += chunk;
    count -= chunk;
  }
  crcRegister = ~static_cast<uint32_t>(crc);
}
