// Decode throughput (MB/s of output) on the corpus of bench/make-corpus.sh:
//   StraightLine   the whole stream in one run from memory, no suspension (the yardstick)
//   ChunksInMemory DecodeChunk fed 8192-byte chunks from memory into 8192-byte buffers
//   EntryData      DecodeEntryData reading the stream from a file on a mounted drive (tmpfs)
// Streams are made once per corpus with the encoder's default level. From the repository root:
//   bash bench/make-corpus.sh
//   cmake -S . -B build-bench -DBUILD_TESTING=OFF
//   cmake --build build-bench -j2 --target benchmarks
//   build-bench/bench/benchmarks --benchmark_filter='BM_(StraightLine|ChunksInMemory|EntryData)'
//       --benchmark_counters_tabular=true --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decoder/chunk_decoder.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "producer/encoder.h"
#include "tests/support/straight_line_decode.h"

namespace {

// Holds the original bytes, their encoded form, and an error that stays empty unless loading or
// encoding failed. Callers test the error before they touch the other two.
struct Corpus {
  std::vector<uint8_t> data;
  std::vector<uint8_t> stream;
  std::string error;
};

// The default is relative, so without BENCH_CORPUS set the program has to be started from the
// repository root.
std::string CorpusDirectory() {
  const char* dir = std::getenv("BENCH_CORPUS");
  return dir != nullptr ? dir : "out/bench-corpus";
}

// Loads and encodes a corpus on the first request for its name and keeps it for the process, so
// the benchmarks sharing it decode the same stream and none of them times the encoder. The
// reference stays valid when other corpora are added, because std::map never moves its elements.
const Corpus& LoadCorpus(const std::string& name) {
  static std::map<std::string, Corpus> loaded;
  auto found = loaded.find(name);
  if (found != loaded.end()) return found->second;
  // The entry goes into the map before the file is opened, so a failure is remembered too: later
  // calls get the same error without trying again.
  Corpus& c = loaded[name];
  const std::string path = CorpusDirectory() + "/" + name + ".bin";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    c.error = path + " missing: run bash bench/make-corpus.sh";
    return c;
  }
  c.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const EncodeResult r = EncodeBuffer(c.data.data(), c.data.size(), EncodeLevel::Fast, c.stream);
  if (!r.ok) c.error = "encoder failed: " + r.error;
  return c;
}

// Both rates count decoded bytes, not stream bytes. MB/s takes a megabyte as 1e6 bytes, and the
// library scales the one-iteration figure by the iteration count. The ratio is stream size over
// original size, so 0.4 means the stream takes 40% of the original.
void ReportOutput(benchmark::State& state, const Corpus& c) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.data.size()));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(c.data.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["ratio"] =
      static_cast<double>(c.stream.size()) / static_cast<double>(c.data.size());
}

// The decoder object and the output buffer are made once, outside the timing. Each iteration
// checks only the cheap facts, the end of the stream and the size; the bytes are compared once
// after the loop, on the output of the last iteration.
void BM_StraightLine(benchmark::State& state, const char* name) {
  const Corpus& c = LoadCorpus(name);
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  auto decoder = std::make_unique<StraightLineDecoder>();
  std::vector<uint8_t> out(c.data.size());
  for (auto _ : state) {
    const StraightLineResult r =
        StraightLineDecode(*decoder, c.stream.data(), c.stream.size(), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    if (!r.finished || r.outputSize != c.data.size()) return state.SkipWithError("wrong size");
  }
  if (out != c.data) return state.SkipWithError("wrong output");
  ReportOutput(state, c);
}

void BM_ChunksInMemory(benchmark::State& state, const char* name) {
  const Corpus& c = LoadCorpus(name);
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  std::vector<uint8_t> out(kChunkSize);
  for (auto _ : state) {
    // The decoder's state belongs to the process and outlives a run, so each pass has to start by
    // resetting it.
    ResetDecoder();
    std::size_t produced = 0;
    int16_t more = 1;
    // Feeds the stream in pieces of kChunkSize with a shorter last one: 20000 bytes go in as 8192,
    // 8192 and 3616. Any value of `more` other than 1 ends both loops.
    for (std::size_t at = 0; at < c.stream.size() && more == 1; at += kChunkSize) {
      const uint16_t length =
          static_cast<uint16_t>(std::min<std::size_t>(kChunkSize, c.stream.size() - at));
      uint16_t inPos = 0;
      uint16_t outCount = kChunkSize;
      // One piece of input can fill the output buffer several times. A full buffer may mean that
      // output is still pending even when the input is used up, so the call is repeated until the
      // input is consumed and the buffer comes back partly filled. inPos carries over between the
      // calls, while outCount restarts at 0 because the same buffer is reused.
      while (more == 1 && (inPos < length || outCount == kChunkSize)) {
        outCount = 0;
        more = DecodeChunk(c.stream.data() + at, out.data(), inPos, outCount, length, kChunkSize);
        benchmark::DoNotOptimize(out.data());
        produced += outCount;
      }
    }
    // Only the total is checked here, since each call overwrites the output of the one before.
    if (produced != c.data.size()) return state.SkipWithError("wrong size");
  }
  ReportOutput(state, c);
}

// The stream in a file on a drive mounted on a tmpfs directory, open for the whole run.
struct MountedStream {
  std::string hostDir;
  int16_t handle = -1;
  // Runs on every early return as well, so each step copes with a set-up that stopped halfway. The
  // handle is closed before its drive goes away, and the file is removed before the directory,
  // which can only be removed when empty.
  ~MountedStream() {
    if (handle != -1) FileClose(handle);
    dos::UnmountDrive('B');
    if (!hostDir.empty()) {
      std::remove((hostDir + "/STREAM.BIN").c_str());
      std::remove(hostDir.c_str());
    }
  }
};

void BM_EntryData(benchmark::State& state, const char* name) {
  const Corpus& c = LoadCorpus(name);
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  MountedStream mounted;
  // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/dev/shm/decode-bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return state.SkipWithError("no temporary directory");
  mounted.hostDir = pattern;
  {
    // The enclosing block closes the stream, which flushes the bytes to the file before it is
    // opened through the mounted drive.
    std::ofstream file(mounted.hostDir + "/STREAM.BIN", std::ios::binary);
    file.write(reinterpret_cast<const char*>(c.stream.data()),
               static_cast<std::streamsize>(c.stream.size()));
  }
  if (!dos::MountDrive('B', mounted.hostDir)) return state.SkipWithError("mount failed");
  mounted.handle = FileOpen("B:\\STREAM.BIN", 0);
  if (mounted.handle == -1) return state.SkipWithError("open failed");
  const int32_t size = static_cast<int32_t>(c.stream.size());
  for (auto _ : state) {
    // The file position and the decoder's state both carry over from the previous iteration, so
    // both are put back to the start.
    FileSeek(mounted.handle, 0, 0);
    ResetDecoder();
    const int32_t produced = DecodeEntryData(mounted.handle, -1, size, nullptr, nullptr);
    if (produced != static_cast<int32_t>(c.data.size())) {
      return state.SkipWithError("wrong size");
    }
  }
  ReportOutput(state, c);
}

// The second argument only labels the case in the report; the string is the corpus name, from
// which LoadCorpus builds the file name text.bin.
BENCHMARK_CAPTURE(BM_StraightLine, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChunksInMemory, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EntryData, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StraightLine, binary, "binary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChunksInMemory, binary, "binary")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EntryData, binary, "binary")->Unit(benchmark::kMillisecond);

}  // namespace
