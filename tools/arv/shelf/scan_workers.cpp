#include "tools/arv/shelf/scan_workers.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>

#include "tools/arv/output/standard_output.h"

namespace arv {
namespace {

// What the workers share: the next item to take and how many are done.
struct Tally {
  std::atomic<std::size_t> next;
  std::atomic<std::size_t> done;
};

void PutText(std::FILE* file, const std::string& text) {
  const uint64_t size = text.size();
  std::fwrite(&size, sizeof size, 1, file);
  std::fwrite(text.data(), 1, text.size(), file);
}

bool GetText(std::FILE* file, std::string& text) {
  uint64_t size = 0;
  if (std::fread(&size, sizeof size, 1, file) != 1 || size > (1u << 30)) return false;
  text.resize(size);
  return std::fread(text.data(), 1, size, file) == size;
}

// A worker: items until none is left, each record after its item's number; never returns.
[[noreturn]] void Work(Tally& tally, std::size_t count, const ItemWork& work, std::FILE* out) {
  for (std::size_t item; (item = tally.next.fetch_add(1)) < count;) {
    for (const ScanRecord& record : work(item)) {
      const uint64_t number = item;
      const uint8_t sound = record.sound ? 1 : 0;
      std::fwrite(&number, sizeof number, 1, out);
      std::fwrite(&sound, 1, 1, out);
      PutText(out, record.key);
      PutText(out, record.line);
    }
    std::fflush(out);  // kept should this worker die on a later item
    tally.done.fetch_add(1);
  }
  _exit(std::fflush(out) == 0 ? 0 : 1);
}

// The records a worker left in its file; the items they came from into `seen`.
void Collect(std::FILE* file, std::vector<ScanRecord>& records, std::set<std::size_t>& seen) {
  std::rewind(file);
  for (;;) {
    uint64_t number = 0;
    uint8_t sound = 0;
    ScanRecord record;
    if (std::fread(&number, sizeof number, 1, file) != 1 || std::fread(&sound, 1, 1, file) != 1 ||
        !GetText(file, record.key) || !GetText(file, record.line)) {
      return;
    }
    record.sound = sound != 0;
    records.push_back(std::move(record));
    seen.insert(number);
  }
}

}  // namespace

std::vector<ScanRecord> RunItems(std::size_t count, unsigned jobs, const ItemWork& work,
                                 const LostItem& lost, const ItemsDone& progress) {
  std::vector<ScanRecord> records;
  if (jobs <= 1 || count <= 1) {
    for (std::size_t item = 0; item < count; ++item) {
      for (ScanRecord& record : work(item)) records.push_back(std::move(record));
      progress(item + 1);
    }
    return records;
  }
  void* shared =
      mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return RunItems(count, 1, work, lost, progress);
  Tally& tally = *new (shared) Tally{};
  FlushOut();  // nothing buffered is written twice
  std::vector<std::FILE*> files;
  std::vector<pid_t> workers;
  for (unsigned i = 0; i < jobs && i < count; ++i) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) break;
    const pid_t pid = fork();
    if (pid == 0) Work(tally, count, work, file);
    if (pid < 0) {
      std::fclose(file);
      break;
    }
    files.push_back(file);
    workers.push_back(pid);
  }
  if (workers.empty()) {
    munmap(shared, sizeof(Tally));
    return RunItems(count, 1, work, lost, progress);
  }
  std::size_t running = workers.size();
  while (running > 0) {
    for (pid_t& pid : workers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = 0, --running;
    }
    progress(tally.done.load());
    if (running > 0) usleep(50 * 1000);
  }
  std::set<std::size_t> seen;
  for (std::FILE* file : files) {
    Collect(file, records, seen);
    std::fclose(file);
  }
  munmap(shared, sizeof(Tally));
  // An item whose worker died on it is told, never tried again here: it might kill this process.
  for (std::size_t item = 0; item < count; ++item) {
    if (seen.count(item) == 0) records.push_back(lost(item));
  }
  return records;
}

}  // namespace arv
