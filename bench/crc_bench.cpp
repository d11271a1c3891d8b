// CRC register throughput against zlib's crc32 on the same buffer.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "archive/crc32.h"

namespace {

// The buffer is filled on the first call and kept for the process, so both benchmarks fold the
// same bytes. They fetch it before their timed loops.
const std::vector<uint8_t>& CrcBuffer() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(1 << 20);
    // A fixed seed gives the same bytes on every run, so figures can be compared.
    std::mt19937 random(1);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  }();
  return buffer;
}

// The extractor folds at most 8192 bytes per call; so do both sides here.
constexpr size_t kChunk = 8192;

void BM_Crc32Update(benchmark::State& state) {
  const std::vector<uint8_t>& buffer = CrcBuffer();
  for (auto _ : state) {
    uint32_t reg = kCrcPreset;
    // The 1 MiB buffer holds exactly 128 chunks of 8192 bytes. A size that is no multiple of
    // kChunk would make the last call read past the end.
    for (size_t at = 0; at < buffer.size(); at += kChunk) {
      Crc32Update(reg, buffer.data() + at, static_cast<uint16_t>(kChunk));
    }
    benchmark::DoNotOptimize(reg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_Crc32Update);

void BM_ZlibCrc32(benchmark::State& state) {
  const std::vector<uint8_t>& buffer = CrcBuffer();
  for (auto _ : state) {
    // With a null buffer zlib returns its starting value.
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < buffer.size(); at += kChunk) {
      crc = crc32(crc, buffer.data() + at, static_cast<uInt>(kChunk));
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_ZlibCrc32);

}  // namespace
