/*
 * Scans a tree of files and prints one row per item. The files found are grouped into items,
 * optionally cut down to one shard, then handed to RunItems with callbacks for scanning, for lost
 * items and for progress. Rows are printed only after all items are done, sorted by key, and one
 * unsound row or unreadable path makes the status SomeFailed.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/arv/commands/commands.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/shelf/disk_grouping.h"
#include "tools/arv/shelf/scan_item.h"
#include "tools/arv/shelf/scan_workers.h"
#include "tools/arv/shelf/shelf_walk.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

// "scanned 12 of 40 items" on a terminal's standard error, written over in place.
void ShowProgress(std::size_t done, std::size_t count) {
  std::fprintf(stderr, "\rscanned %zu of %zu items", done, count);
  std::fflush(stderr);
}

// Stands in for a row that ScanItem did not deliver. Its false flag makes RunScan return
// SomeFailed. The item must hold at least one file, as the first one becomes the key.
ScanRecord LostRecord(const ShelfItem& item, const ScanOptions& options) {
  const std::string& key = item.files.front();
  const std::string why = "the scan of this item ended abnormally";
  if (options.json) {
    return {key,
            "{\"item\":" + JsonPath(key) + ",\"status\":\"unreadable\",\"damage\":\"" + why + "\"}",
            false};
  }
  return {key, TerminalPath(key) + ": unreadable: " + why, false};
}

}  // namespace

ExitStatus RunScan(const ScanOptions& options) {
  std::vector<std::string> files;
  std::vector<std::string> unreadable;
  std::string why;
  if (!ListShelf(options.root, files, unreadable, why)) {
    Complain(nullptr, options.root, why);
    return ExitStatus::Unusable;
  }
  std::vector<ShelfItem> items;
  for (ShelfItem& item : GroupDisks(files)) {
    // Zero parts means no sharding. The test uses an item's first file after grouping, so the
    // disks of one set stay in the same shard.
    if (options.shardParts == 0 ||
        InShard(item.files.front(), options.shardPart, options.shardParts)) {
      items.push_back(std::move(item));
    }
  }
  const bool showProgress = isatty(STDERR_FILENO) == 1;
  HoldMessages(true);  // what a test or extraction meets is told in the item's row
  std::vector<ScanRecord> records = RunItems(
      items.size(), options.jobs, [&](std::size_t item) { return ScanItem(items[item], options); },
      [&](std::size_t item) { return LostRecord(items[item], options); },
      [&](std::size_t done) {
        if (showProgress) ShowProgress(done, items.size());
      });
  HoldMessages(false);
  // Returns to the first column and erases the progress line before rows appear.
  if (showProgress) std::fputs("\r\033[K", stderr);
  // Makes the output order independent of the order in which RunItems returns records.
  std::stable_sort(records.begin(), records.end(),
                   [](const ScanRecord& a, const ScanRecord& b) { return a.key < b.key; });
  ExitStatus status = ExitStatus::Done;
  for (const ScanRecord& record : records) {
    PutOut(record.line + "\n");
    if (!record.sound) status = ExitStatus::SomeFailed;
  }
  for (const std::string& text : unreadable) {
    Complain(nullptr, options.root, "the walk ended early: " + text);
    status = ExitStatus::SomeFailed;
  }
  return status;
}

}  // namespace arv
