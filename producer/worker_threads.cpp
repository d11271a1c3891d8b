#include "producer/worker_threads.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

std::vector<std::thread> StartWorkers(unsigned count, const std::function<void()>& body) {
  std::vector<std::thread> workers;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // A thread starts with its creator's mask.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    for (unsigned i = 0; i < count; ++i) workers.emplace_back(body);
  } catch (const std::system_error&) {
    // The threads started carry the work on.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return workers;
}

void JoinWorkers(std::vector<std::thread>& workers) {
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
  workers.clear();
}
