// The items of a scan shared among worker processes: each takes the next item not yet taken,
// so a slow item holds up one worker only. Processes, not threads: the DOS layer a read goes
// through keeps one drive table and one set of handles per process.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/arv/shelf/scan_item.h"

namespace arv {

using ItemWork = std::function<std::vector<ScanRecord>(std::size_t item)>;
// Told how many items are done, now and then, in the process that started the workers.
using ItemsDone = std::function<void(std::size_t done)>;

// The record of an item whose worker died on it.
using LostItem = std::function<ScanRecord(std::size_t item)>;

// Every record `work` gives for items 0..count-1, run in `jobs` processes (1: this one), in no
// set order.
std::vector<ScanRecord> RunItems(std::size_t count, unsigned jobs, const ItemWork& work,
                                 const LostItem& lost, const ItemsDone& progress);

}  // namespace arv
