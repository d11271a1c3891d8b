#include "archive/crc32.h"

#include <zlib.h>

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ARCHIVE_CRC_FOLDING 1
#endif

namespace {

// zlib keeps its register complemented on entry and exit; ours is the bare register.
uint32_t TableUpdate(uint32_t crcRegister, const uint8_t* data, std::size_t count) {
  if (count == 0) return crcRegister;  // zlib would answer a null buffer with its initial value
  return ~static_cast<uint32_t>(
      crc32_z(~crcRegister & 0xFFFFFFFFu, data, static_cast<z_size_t>(count)));
}

#ifdef ARCHIVE_CRC_FOLDING

// Carry-less multiplication folds 64 bytes per step, several times faster than zlib's tables.
// The constants are x^n mod P for the reflected polynomial, and the Barrett pair (P', mu).
constexpr long long kFold512[2] = {0x154442bd4LL, 0x1c6e41596LL};  // 4*128+32, 4*128-32
constexpr long long kFold128[2] = {0x1751997d0LL, 0x0ccaa009eLL};  // 128+32, 128-32
constexpr long long kFold64 = 0x163cd6124LL;                       // 64
constexpr long long kBarrett[2] = {0x1db710641LL, 0x1f7011641LL};  // P', mu

__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i value, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(value, constants, 0x00),
                       _mm_clmulepi64_si128(value, constants, 0x11));
}

__m128i __attribute__((target("pclmul,sse4.1"))) Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The register after `count` bytes, count a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldingUpdate(uint32_t crcRegister,
                                                                const uint8_t* data,
                                                                std::size_t count) {
  __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(crcRegister)));
  __m128i x2 = Load(data + 16);
  __m128i x3 = Load(data + 32);
  __m128i x4 = Load(data + 48);
  data += 64;
  count -= 64;
  const __m128i fold512 = _mm_set_epi64x(kFold512[1], kFold512[0]);
  while (count >= 64) {
    x1 = _mm_xor_si128(Fold(x1, fold512), Load(data));
    x2 = _mm_xor_si128(Fold(x2, fold512), Load(data + 16));
    x3 = _mm_xor_si128(Fold(x3, fold512), Load(data + 32));
    x4 = _mm_xor_si128(Fold(x4, fold512), Load(data + 48));
    data += 64;
    count -= 64;
  }
  const __m128i fold128 = _mm_set_epi64x(kFold128[1], kFold128[0]);
  x1 = _mm_xor_si128(Fold(x1, fold128), x2);
  x1 = _mm_xor_si128(Fold(x1, fold128), x3);
  x1 = _mm_xor_si128(Fold(x1, fold128), x4);
  while (count >= 16) {
    x1 = _mm_xor_si128(Fold(x1, fold128), Load(data));
    data += 16;
    count -= 16;
  }
  // 128 bits to 64, then to 32 with 32 zero bits appended, then the Barrett reduction.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(fold128, x1, 0x01), _mm_srli_si128(x1, 8));
  __m128i high = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), _mm_set_epi64x(0, kFold64), 0x00);
  x1 = _mm_xor_si128(x1, high);
  const __m128i barrett = _mm_set_epi64x(kBarrett[1], kBarrett[0]);
  __m128i kept = x1;
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), barrett, 0x10);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), barrett, 0x00);
  x1 = _mm_xor_si128(x1, kept);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

}  // namespace

void Crc32Update(uint32_t& crcRegister, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::size_t left = count;
#ifdef ARCHIVE_CRC_FOLDING
  if (left >= 64 && CanFold()) {
    std::size_t folded = left & ~std::size_t{15};
    crcRegister = FoldingUpdate(crcRegister, bytes, folded);
    bytes += folded;
    left -= folded;
  }
#endif
  crcRegister = TableUpdate(crcRegister, bytes, left);
}
