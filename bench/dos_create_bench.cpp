// Files made one after another in one directory through the DOS layer, as setup's extraction
// makes them. Each new name misses the lookup's exact step; the time per file must not grow with
// the number of files already there (compare files_per_second of the two sizes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "tests/support/temp_dir.h"

namespace {

void BM_CreateFilesInOneDirectory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<TempDir> root;
    root.emplace();
    dos::UnmountAll();
    dos::MountDrive('C', root->str());
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "C:\\F%07d.DAT", i);
      int16_t handle = DosCreate(name, 0);
      if (handle < 0) return state.SkipWithError("cannot create a file");
      DosWrite(handle, "data", 4);
      DosClose(handle);
    }
    state.PauseTiming();
    dos::UnmountAll();
    root.reset();
    state.ResumeTiming();
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateFilesInOneDirectory)
    ->Arg(1000)
    ->Arg(20000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
