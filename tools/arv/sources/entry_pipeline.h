// Entries decoded on worker threads while the walk reads on. The walk reads an entry's packed
// bytes and hands them over; a worker decodes and checks them, writing the output to a
// descriptor; what is then done with the outcome (messages, stamps, the rename into place) runs
// on the walk's own thread, in the archive's order. Small entries go to a worker in batches, so
// that a worker is woken once for many; the packed bytes held stay within what `workers` entries
// of the largest size handed over would hold, and a worker that is done goes on with the next
// batch even while an older entry is still being decoded.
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
// The same with no worker: only what the cost per file weighs on is held, so that one job needs
// no more memory than reading as the walk goes.
inline constexpr int32_t kMostPackedHere = 256 << 10;

struct PipelineJob {
  PackedEntry packed;
  int output = -1;  // where the data goes (written from the start, left open); -1: nowhere
  PackedOutcome outcome;
  // Run on the walk's thread once the entry is decoded, in the order the jobs were handed over.
  std::function<void(PipelineJob&)> finish;
  bool decoded = false;
  // Decoded on the walk's thread when handed over: too little work to be worth a worker's wake.
  bool here = false;
};

// Whether decoding the entry is worth a worker's wake: a small stored entry costs less to check
// than to hand over.
bool WorthAWorker(const BlockHeader& header);

// The progress line for an entry a worker decoded, `produced` bytes of output.
void ShowDecoded(ProgressMeter& meter, const BlockHeader& header, int64_t produced);

class EntryPipeline {
 public:
  // With one worker, no thread is started: each entry is decoded on the walk's thread as it is
  // handed over, and finished as the others are.
  explicit EntryPipeline(unsigned workers);
  ~EntryPipeline();  // finishes what is in flight
  EntryPipeline(const EntryPipeline&) = delete;
  EntryPipeline& operator=(const EntryPipeline&) = delete;

  // Finishes the jobs whose turn it is, and waits until there is room for one more entry of the
  // largest size: called before the next entry is read.
  void MakeRoom();
  // The most data of one entry this pipeline takes.
  int32_t MostPacked() const { return workers_.empty() ? kMostPackedHere : kMostPackedBytes; }
  // A new job whose packed bytes reuse the storage of one already decoded, so that each entry
  // is not read into freshly mapped memory.
  std::unique_ptr<PipelineJob> NewJob();
  // Hands a job over, first making room for it.
  void Submit(std::unique_ptr<PipelineJob> job);
  // Finishes every job handed over. Called from a job's finish, it does nothing, so that the
  // jobs still finish one after the other.
  void Drain();

 private:
  void Work();
  void FinishOldest();
  // Finishes the oldest jobs as long as they are decoded.
  void FinishDecoded();
  // Hands the batch being gathered to the workers; the lock is held.
  void HandGathered();
  // Whether one more entry may be read; the lock is held.
  bool HasRoom() const;
  // Keeps a decoded job's packed bytes for a later job, or lets them go; the lock is held.
  void Recycle(PackedBytes& data);

  std::size_t most_;
  std::size_t batches_ = 0;  // batches handed to the workers and not yet decoded
  int64_t heldBytes_ = 0;    // packed bytes of the jobs not yet decoded
  std::mutex lock_;
  std::condition_variable work_;     // workers wait here for a batch
  std::condition_variable decoded_;  // the walk's thread waits here for a job to be decoded
  std::deque<std::unique_ptr<PipelineJob>> inFlight_;  // in the order handed over
  std::deque<std::vector<PipelineJob*>> waiting_;      // batches not yet taken by a worker
  std::vector<PipelineJob*> gathering_;                // the batch being gathered
  int64_t gatheredBytes_ = 0;
  bool stop_ = false;
  bool finishing_ = false;
  std::vector<std::thread> workers_;
  DecoderState* here_ = nullptr;  // the walk's thread's own, made when first needed
  std::vector<uint8_t> hereBuffer_;
  std::vector<PackedBytes> spare_;  // storage of decoded jobs, for the next ones
};

}  // namespace arv
