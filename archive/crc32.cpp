#include "archive/crc32.h"

#include <zlib.h>

// zlib keeps its register complemented on entry and exit; ours is the bare register.
void Crc32Update(uint32_t& crcRegister, const void* data, uint16_t count) {
  if (count == 0) return;  // zlib would answer a null buffer with its initial value
  crcRegister = ~static_cast<uint32_t>(
      crc32(~crcRegister & 0xFFFFFFFFu, static_cast<const Bytef*>(data), count));
}
