#include "tools/arv/sources/entry_pipeline.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dos.h"
#include "producer/worker_threads.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

bool WriteAll(const uint8_t* data, uint16_t count, void* sink) {
  const int fd = *static_cast<const int*>(sink);
  for (uint16_t done = 0; done < count;) {
    const ssize_t n = write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done = static_cast<uint16_t>(done + n);
  }
  return true;
}

}  // namespace

void ShowDecoded(ProgressMeter& meter, const BlockHeader& header, int64_t produced) {
  MeterStartEntry(meter, TerminalName(header.name), header.unpackedSize);
  MeterAdvance(meter, produced);
  MeterRefresh(meter);
}

EntryPipeline::EntryPipeline(unsigned workers) : most_(workers < 1 ? 1 : workers) {
  workers_ = StartWorkers(workers, [this] { Work(); });
}

EntryPipeline::~EntryPipeline() {
  Drain();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    work_.notify_all();
  }
  JoinWorkers(workers_);
}

void EntryPipeline::Work() {
  DecoderState* decoder = NewDecoderState();
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
    if (stop_) break;
    PipelineJob& job = *waiting_.front();
    waiting_.pop_front();
    hold.unlock();
    if (decoder != nullptr) {
      job.outcome = CheckPackedEntry(job.packed, *decoder, job.output == -1 ? nullptr : WriteAll,
                                     &job.output);
    } else {
      job.outcome.code = dos::kNotEnoughMemory;
    }
    job.packed.data = {};  // what stays in flight is only the outcome
    hold.lock();
    job.decoded = true;
    // Only the oldest job is waited for.
    if (&job == inFlight_.front().get()) decoded_.notify_one();
  }
  hold.unlock();
  DeleteDecoderState(decoder);
}

void EntryPipeline::MakeRoom() {
  while (inFlight_.size() >= most_) FinishOldest();
}

void EntryPipeline::Submit(std::unique_ptr<PipelineJob> job) {
  MakeRoom();
  std::lock_guard<std::mutex> hold(lock_);
  if (workers_.empty()) {
    // No thread could be started: the walk's thread decodes it here.
    DecoderState* decoder = NewDecoderState();
    job->outcome.code = dos::kNotEnoughMemory;
    if (decoder != nullptr) {
      job->outcome = CheckPackedEntry(job->packed, *decoder, job->output == -1 ? nullptr : WriteAll,
                                      &job->output);
    }
    DeleteDecoderState(decoder);
    job->decoded = true;
  } else {
    waiting_.push_back(job.get());
  }
  inFlight_.push_back(std::move(job));
  work_.notify_one();
}

void EntryPipeline::FinishOldest() {
  std::unique_ptr<PipelineJob> job;
  {
    std::unique_lock<std::mutex> hold(lock_);
    decoded_.wait(hold, [this] { return inFlight_.front()->decoded; });
    job = std::move(inFlight_.front());
    inFlight_.pop_front();
  }
  finishing_ = true;
  if (job->finish) job->finish(*job);
  finishing_ = false;
}

void EntryPipeline::Drain() {
  if (finishing_) return;
  while (!inFlight_.empty()) FinishOldest();
}

}  // namespace arv
