// CPU time and wake-ups of the bootstrap while it waits for an installer that runs for 5 seconds.
// The wait is one poll() on the program's end, the signals and the display, so both stay near 0.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "bootstrap/launch.h"
#include "platform/dos.h"
#include "platform/windows/messages.h"
#include "tests/support/temp_dir.h"

namespace {

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_WaitForFiveSecondInstaller(benchmark::State& state) {
  TempDir root;
  WriteHostFile(root / "WAIT5.EXE", "#!/bin/sh\nsleep 5\n");
  chmod((root / "WAIT5.EXE").c_str(), 0755);
  dos::UnmountAll();
  dos::MountDrive('C', root.str());
  StartMessageQueue();
  double cpu = 0;
  long wakeups = 0;
  for (auto _ : state) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    benchmark::DoNotOptimize(RunAndWait(R"(C:\WAIT5.EXE)", SW_SHOWNORMAL));
    getrusage(RUSAGE_SELF, &after);
    cpu += CpuSeconds(after) - CpuSeconds(before);
    wakeups += after.ru_nvcsw - before.ru_nvcsw;
  }
  state.counters["cpu_ms"] =
      benchmark::Counter(cpu * 1000 / static_cast<double>(state.iterations()));
  state.counters["voluntary_switches"] =
      benchmark::Counter(static_cast<double>(wakeups) / static_cast<double>(state.iterations()));
  StopMessageQueue();
  dos::UnmountAll();
}
BENCHMARK(BM_WaitForFiveSecondInstaller)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
