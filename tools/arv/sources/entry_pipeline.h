// Entries decoded on worker threads while the walk reads on. The walk reads an entry's packed
// bytes and hands them over; a worker decodes and checks them, writing the output to a
// descriptor; what is then done with the outcome (messages, stamps, the rename into place) runs
// on the walk's own thread, in the archive's order. At most `workers` entries are in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/packed_entry.h"
#include "tools/arv/output/progress_meter.h"

namespace arv {

// The most data of one entry handed to a worker; a larger entry is read on the walk's thread.
inline constexpr int32_t kMostPackedBytes = 4 << 20;

struct PipelineJob {
  PackedEntry packed;
  int output = -1;  // where the data goes (written from the start, left open); -1: nowhere
  PackedOutcome outcome;
  // Run on the walk's thread once the entry is decoded, in the order the jobs were handed over.
  std::function<void(PipelineJob&)> finish;
  bool decoded = false;
};

// The progress line for an entry a worker decoded, `produced` bytes of output.
void ShowDecoded(ProgressMeter& meter, const BlockHeader& header, int64_t produced);

class EntryPipeline {
 public:
  explicit EntryPipeline(unsigned workers);
  ~EntryPipeline();  // finishes what is in flight
  EntryPipeline(const EntryPipeline&) = delete;
  EntryPipeline& operator=(const EntryPipeline&) = delete;

  // Finishes the oldest jobs until fewer than `workers` are in flight: called before the next
  // entry is read, so that no more than `workers` are ever held.
  void MakeRoom();
  // Hands a job over, first making room for it.
  void Submit(std::unique_ptr<PipelineJob> job);
  // Finishes every job handed over. Called from a job's finish, it does nothing, so that the
  // jobs still finish one after the other.
  void Drain();

 private:
  void Work();
  void FinishOldest();

  std::size_t most_;
  std::mutex lock_;
  std::condition_variable work_;     // workers wait here for a job
  std::condition_variable decoded_;  // the walk's thread waits here for the oldest job
  std::deque<std::unique_ptr<PipelineJob>> inFlight_;  // in the order handed over
  std::deque<PipelineJob*> waiting_;                   // not yet taken by a worker
  bool stop_ = false;
  bool finishing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace arv
