// Encoder throughput (MB/s of input) and compressed size / original, per level, on the corpus of
// bench/make-corpus.sh. Each stream is checked once against the straight-line decoder, so a
// figure never belongs to a stream that does not decode.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "producer/encoder.h"
#include "tests/support/straight_line_decode.h"

namespace {

// Returns the whole file, or an empty vector with `error` set. On success `error` is left alone,
// so the caller must pass it in empty.
std::vector<uint8_t> LoadEncoderCorpus(const std::string& name, std::string& error) {
  const char* dir = std::getenv("BENCH_CORPUS");
  const std::string path =
      std::string(dir != nullptr ? dir : "out/bench-corpus") + "/" + name + ".bin";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + " missing: run bash bench/make-corpus.sh";
    return {};
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The output buffer is one byte larger than the original so that a stream yielding too much is
// noticed. For 100 bytes of data the buffer holds 101; an extra byte makes the result 101 long and
// the comparison fails, where a buffer of 100 could hide it. The stream must also be used up
// exactly, which rules out trailing bytes.
bool DecodesBack(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data) {
  auto decoder = std::make_unique<StraightLineDecoder>();
  std::vector<uint8_t> out(data.size() + 1);
  const StraightLineResult r =
      StraightLineDecode(*decoder, stream.data(), stream.size(), out.data(), out.size());
  out.resize(r.outputSize);
  return r.finished && r.inputUsed == stream.size() && out == data;
}

void BM_Encode(benchmark::State& state, const char* name, EncodeLevel level) {
  std::string error;
  const std::vector<uint8_t> data = LoadEncoderCorpus(name, error);
  if (!error.empty()) return state.SkipWithError(error.c_str());
  std::vector<uint8_t> stream;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later iterations need not pay again for growing it.
    stream.clear();
    const EncodeResult r = EncodeBuffer(data.data(), data.size(), level, stream);
    benchmark::DoNotOptimize(stream.data());
    if (!r.ok) return state.SkipWithError(r.error.c_str());
  }
  // Checks the stream of the last iteration, after the timing has ended. On failure the benchmark
  // is reported as an error and the figures below are not set.
  if (!DecodesBack(stream, data)) return state.SkipWithError("stream does not decode back");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(data.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(data.size());
}

// Each corpus is encoded at both levels, so speed and ratio can be weighed against each other on
// the same input.
BENCHMARK_CAPTURE(BM_Encode, fast_text, "text", EncodeLevel::Fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, best_text, "text", EncodeLevel::Best)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, fast_binary, "binary", EncodeLevel::Fast)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, best_binary, "binary", EncodeLevel::Best)
    ->Unit(benchmark::kMillisecond);

}  // namespace
