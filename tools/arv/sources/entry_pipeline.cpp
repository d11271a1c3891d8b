#include "tools/arv/sources/entry_pipeline.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "producer/worker_threads.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

// A batch is handed over when it holds this many entries or packed bytes.
constexpr std::size_t kBatchEntries = 8;
constexpr int64_t kBatchBytes = 64 << 10;

// A decoded entry's output, gathered into writes of up to kBufferSize bytes: a small file is
// written in one call.
constexpr std::size_t kBufferSize = 64 << 10;

struct BufferedOutput {
  int fd;
  std::vector<uint8_t>& buffer;
  std::size_t used = 0;
};

bool WriteAll(int fd, const uint8_t* data, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Flush(BufferedOutput& output) {
  const bool written = WriteAll(output.fd, output.buffer.data(), output.used);
  output.used = 0;
  return written;
}

bool Gather(const uint8_t* data, uint16_t count, void* sink) {
  auto& output = *static_cast<BufferedOutput*>(sink);
  if (output.used + count > output.buffer.size() && !Flush(output)) return false;
  if (count > output.buffer.size()) return WriteAll(output.fd, data, count);
  std::memcpy(output.buffer.data() + output.used, data, count);
  output.used += count;
  return true;
}

// Decodes and checks the job's entry, writing its output to the job's descriptor.
PackedOutcome Decode(const PipelineJob& job, DecoderState* decoder, std::vector<uint8_t>& buffer) {
  PackedOutcome outcome;
  outcome.code = dos::kNotEnoughMemory;
  if (decoder == nullptr) return outcome;
  if (job.output == -1) return CheckPackedEntry(job.packed, *decoder, nullptr, nullptr);
  if (buffer.size() < kBufferSize) buffer.resize(kBufferSize);
  BufferedOutput output{job.output, buffer};
  outcome = CheckPackedEntry(job.packed, *decoder, Gather, &output);
  // What is still gathered is the entry's tail: a disk that does not take it fails the entry.
  if (!Flush(output) && outcome.code == 0) outcome.code = dos::kWriteFault;
  return outcome;
}

}  // namespace

bool WorthAWorker(const BlockHeader& header) {
  constexpr int32_t kSmallStored = 64 << 10;
  return (header.flags & MethodCompressed) != 0 || header.dataSize > kSmallStored;
}

void ShowDecoded(ProgressMeter& meter, const BlockHeader& header, int64_t produced) {
  MeterStartEntry(meter, TerminalName(header.name), header.unpackedSize);
  MeterAdvance(meter, produced);
  MeterRefresh(meter);
}

EntryPipeline::EntryPipeline(unsigned workers) : most_(workers < 1 ? 1 : workers) {
  if (workers > 1) workers_ = StartWorkers(workers, [this] { Work(); });
}

EntryPipeline::~EntryPipeline() {
  Drain();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    work_.notify_all();
  }
  JoinWorkers(workers_);
  DeleteDecoderState(here_);
}

void EntryPipeline::Work() {
  DecoderState* decoder = NewDecoderState();
  std::vector<uint8_t> buffer;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
    if (stop_) break;
    std::vector<PipelineJob*> batch = std::move(waiting_.front());
    waiting_.pop_front();
    for (PipelineJob* job : batch) {
      hold.unlock();
      job->outcome = Decode(*job, decoder, buffer);
      const auto size = static_cast<int64_t>(job->packed.data.size());
      hold.lock();
      Recycle(job->packed.data);  // what stays in flight is only the outcome
      job->decoded = true;
      heldBytes_ -= size;
      decoded_.notify_one();
    }
    --batches_;
    decoded_.notify_one();
  }
  hold.unlock();
  DeleteDecoderState(decoder);
}

void EntryPipeline::FinishDecoded() {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (inFlight_.empty() || !inFlight_.front()->decoded) return;
    }
    FinishOldest();
  }
}

void EntryPipeline::HandGathered() {
  if (gathering_.empty()) return;
  waiting_.push_back(std::move(gathering_));
  gathering_.clear();
  gatheredBytes_ = 0;
  ++batches_;
  work_.notify_one();
}

bool EntryPipeline::HasRoom() const {
  // One batch more than the workers take may be gathered while they work; an entry of the
  // largest size is read only while the others hold what `most_ - 1` of them would.
  const auto most = static_cast<int64_t>(most_);
  return batches_ <= most_ && heldBytes_ <= (most - 1) * MostPacked() &&
         inFlight_.size() < 2 * most_ + kBatchEntries;
}

void EntryPipeline::MakeRoom() {
  FinishDecoded();
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (HasRoom()) return;
      // Nothing waited for may stay in the batch being gathered.
      HandGathered();
      decoded_.wait(hold, [this] { return inFlight_.front()->decoded || HasRoom(); });
    }
    FinishDecoded();
  }
}

void EntryPipeline::Recycle(PackedBytes& data) {
  // As many as may be in flight at once: storage is then never made anew once the walk is going.
  if (spare_.size() <= 2 * most_) {
    data.clear();
    spare_.push_back(std::move(data));
  }
  data = {};
}

std::unique_ptr<PipelineJob> EntryPipeline::NewJob() {
  auto job = std::make_unique<PipelineJob>();
  std::lock_guard<std::mutex> hold(lock_);
  if (!spare_.empty()) {
    job->packed.data = std::move(spare_.back());
    spare_.pop_back();
  }
  return job;
}

void EntryPipeline::Submit(std::unique_ptr<PipelineJob> job) {
  MakeRoom();
  if (workers_.empty() || job->here) {
    // No thread to hand it to, or no work worth one.
    if (here_ == nullptr) here_ = NewDecoderState();
    job->outcome = Decode(*job, here_, hereBuffer_);
    std::lock_guard<std::mutex> hold(lock_);
    Recycle(job->packed.data);
    job->decoded = true;
    inFlight_.push_back(std::move(job));
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  const auto size = static_cast<int64_t>(job->packed.data.size());
  heldBytes_ += size;
  gatheredBytes_ += size;
  gathering_.push_back(job.get());
  inFlight_.push_back(std::move(job));
  if (gathering_.size() >= kBatchEntries || gatheredBytes_ >= kBatchBytes) HandGathered();
}

void EntryPipeline::FinishOldest() {
  std::unique_ptr<PipelineJob> job;
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (!inFlight_.front()->decoded) HandGathered();  // the oldest may be in it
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
