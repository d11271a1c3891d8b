// How many entries a command works on at once.
#pragma once

namespace arv {

// The most -j takes; more threads than this would only hold more memory.
inline constexpr unsigned kMostJobs = 64;

// `asked` threads, or for 0 the cores this process may run on (at least 1, at most kMostJobs).
unsigned WorkerCount(unsigned asked);

}  // namespace arv
