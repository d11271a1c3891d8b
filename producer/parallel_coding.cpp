#include "producer/parallel_coding.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

#include "producer/worker_threads.h"

namespace {

// The source of an entry coded whole ahead of its place, let go since: never read again.
class SpentReader final : public EntryReader {
 public:
  bool Read(uint8_t*, std::size_t, std::size_t& got, std::string& why) override {
    got = 0;
    why = "the source was let go";
    return false;
  }
  bool Rewind(std::string& why) override {
    why = "the source was let go";
    return false;
  }
};

// Entries below this size are batched, up to kBatchBytes of input a batch.
constexpr int64_t kSmallEntry = 64 * 1024;
constexpr int64_t kBatchBytes = 1 << 20;
// Stored entries keep their readers open until placed; this bounds the descriptors held.
constexpr std::size_t kReadersHeld = 256;

struct Batch {
  std::size_t first = 0;
  std::size_t end = 0;  // one past its last entry
  std::vector<PreparedEntry> prepared;
  std::vector<std::unique_ptr<EntryReader>> readers;
  std::size_t openFailed = 0;  // the entry that could not be opened, or end
  std::string openWhy;
  bool done = false;
};

std::vector<Batch> MakeBatches(const std::vector<int64_t>& sizes, unsigned threads) {
  const std::size_t mostEntries = std::max<std::size_t>(1, kReadersHeld / threads);
  std::vector<Batch> batches;
  for (std::size_t i = 0; i < sizes.size();) {
    Batch batch;
    batch.first = i;
    int64_t bytes = sizes[i++];
    if (bytes < kSmallEntry) {
      while (i < sizes.size() && sizes[i] < kSmallEntry && bytes + sizes[i] <= kBatchBytes &&
             i - batch.first < mostEntries) {
        bytes += sizes[i++];
      }
    }
    batch.end = i;
    batches.push_back(std::move(batch));
  }
  return batches;
}

class Coding {
 public:
  Coding(const ArchiveOptions& options, const std::vector<int64_t>& sizes, unsigned threads,
         const OpenEntry& open)
      : options_(options), open_(open), threads_(threads), batches_(MakeBatches(sizes, threads)) {
    if (options.progress) {
      options_.progress = [this, told = options.progress](std::size_t entry, int64_t done) {
        std::lock_guard<std::mutex> hold(progressLock_);
        told(entry, done);
      };
    }
  }

  // Runs batches until told to stop or none is left to take.
  void Work() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return stop_ || Takeable(); });
      if (stop_) return;
      RunNext(hold);
    }
  }

  ParallelCoding Place(ArchiveStream& stream) {
    SpentReader spent;  // stands for the readers let go once their entry was coded whole
    ParallelCoding outcome;
    outcome.ok = true;
    for (std::size_t b = 0; b < batches_.size() && outcome.ok; ++b) {
      WaitFor(b);
      Batch& batch = batches_[b];
      for (std::size_t e = batch.first; e < batch.end && outcome.ok; ++e) {
        std::unique_ptr<EntryReader>& reader = batch.readers[e - batch.first];
        if (e == batch.openFailed) {
          outcome.ok = false;
          outcome.openWhy = batch.openWhy;
        } else if (!stream.Place(batch.prepared[e - batch.first],
                                 reader != nullptr ? *reader : spent)) {
          outcome.ok = false;
          outcome.reader = std::move(reader);
        }
        reader.reset();
      }
      Release(b);
    }
    Stop();
    return outcome;
  }

  void Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    changed_.notify_all();
  }

 private:
  bool Takeable() const { return next_ < batches_.size() && next_ < placed_ + threads_; }

  // Takes the next batch and runs it with the lock let go.
  void RunNext(std::unique_lock<std::mutex>& hold) {
    Batch& batch = batches_[next_++];
    hold.unlock();
    Run(batch);
    hold.lock();
    batch.done = true;
    changed_.notify_all();
  }

  void Run(Batch& batch) {
    try {
      Prepare(batch);
    } catch (const std::bad_alloc&) {
      batch.openWhy = "out of memory";
      batch.openFailed = batch.first;
    }
  }

  void Prepare(Batch& batch) {
    batch.openFailed = batch.end;
    batch.prepared.resize(batch.end - batch.first);
    batch.readers.resize(batch.end - batch.first);
    for (std::size_t e = batch.first; e < batch.end; ++e) {
      if (Stopped()) break;
      StreamEntry entry;
      std::unique_ptr<EntryReader>& reader = batch.readers[e - batch.first];
      if (!open_(e, entry, reader, batch.openWhy)) {
        batch.openFailed = e;
        break;
      }
      PreparedEntry& prepared = batch.prepared[e - batch.first];
      PrepareEntry(options_, entry, *reader, e, prepared);
      // A failed one keeps its reader, which may tell more about the failure.
      if (prepared.ok() && !prepared.NeedsSource()) reader.reset();
    }
  }

  bool Stopped() {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
  }

  // Waits until batch b is coded, coding others meanwhile where there are any to take.
  void WaitFor(std::size_t b) {
    std::unique_lock<std::mutex> hold(lock_);
    while (!batches_[b].done) {
      if (Takeable()) {
        RunNext(hold);
      } else {
        changed_.wait(hold);
      }
    }
  }

  void Release(std::size_t b) {
    Batch released;
    std::swap(released, batches_[b]);
    std::lock_guard<std::mutex> hold(lock_);
    batches_[b].done = true;
    ++placed_;
    changed_.notify_all();
  }

  ArchiveOptions options_;
  const OpenEntry& open_;
  std::size_t threads_;
  std::vector<Batch> batches_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t next_ = 0;    // the first batch no thread has taken
  std::size_t placed_ = 0;  // batches placed
  bool stop_ = false;
  std::mutex progressLock_;
};

}  // namespace

ParallelCoding AddEntriesInParallel(ArchiveStream& stream, const ArchiveOptions& options,
                                    const std::vector<int64_t>& sizes, unsigned threads,
                                    const OpenEntry& open) {
  threads = std::max(1u, threads);
  Coding coding(options, sizes, threads, open);
  // The placing thread codes as well, so threads - 1 more do the rest.
  std::vector<std::thread> workers = StartWorkers(threads - 1, [&coding] { coding.Work(); });
  ParallelCoding outcome = coding.Place(stream);
  JoinWorkers(workers);
  return outcome;
}
