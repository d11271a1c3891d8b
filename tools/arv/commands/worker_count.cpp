/*
 * Caps a requested count at kMostJobs, or for 0 counts the cores in the process's affinity mask.
 */
#include "tools/arv/commands/worker_count.h"

#include <sched.h>

#include <algorithm>

namespace arv {

unsigned WorkerCount(unsigned asked) {
  if (asked > 0) return std::min(asked, kMostJobs);
  cpu_set_t cores;
  CPU_ZERO(&cores);
  // Without a mask, one thread does the work.
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::clamp(static_cast<unsigned>(CPU_COUNT(&cores)), 1u, kMostJobs);
}

}  // namespace arv
