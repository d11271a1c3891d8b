// Entries coded on several threads at once: each is read and coded on its own (every entry starts
// a fresh model) and placed in the order given, so the archive is the same bytes whatever the
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "producer/archive_writer.h"

// Describes entry `index` and opens its reader; false with `why`. Called from any thread.
using OpenEntry = std::function<bool(std::size_t index, StreamEntry& entry,
                                     std::unique_ptr<EntryReader>& reader, std::string& why)>;

struct ParallelCoding {
  bool ok = false;
  // When not ok: openWhy, when the entry could not be opened (the stream is not told), else the
  // stream's result says why; reader, the failing entry's reader where it was opened.
  std::string openWhy;
  std::unique_ptr<EntryReader> reader;
};

// Adds `count` entries to `stream` in order, with at most `threads` batches read and coded but
// not yet placed: a batch is one entry, or a run of small ones (by `sizes`, one per entry)
// together, so that handing work to a thread costs next to nothing. `options` are the stream's;
// its progress is called from any thread, one call at a time.
ParallelCoding AddEntriesInParallel(ArchiveStream& stream, const ArchiveOptions& options,
                                    const std::vector<int64_t>& sizes, unsigned threads,
                                    const OpenEntry& open);
