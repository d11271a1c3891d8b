// One item of `arv scan`: its files identified, a set's disks checked to belong together, its
// archive tested (and extracted), and the line that tells it.
#pragma once

#include <string>
#include <vector>

#include "tools/arv/shelf/content_digests.h"
#include "tools/arv/shelf/disk_grouping.h"

namespace arv {

struct ScanOptions {
  std::string root;
  bool json = false;
  std::vector<DigestKind> hashes;  // of each whole file
  std::string extractTo;           // empty: nothing extracted
  unsigned jobs = 1;
  unsigned shardPart = 0;  // 1..shardParts; 0: every item
  unsigned shardParts = 0;
};

// What one item gave: the line (no line end) and whether the item is whole.
struct ScanRecord {
  std::string key;  // the item's first file, by which lines are ordered
  std::string line;
  bool sound = true;
};

// An item named by its files may give several records: files that turn out not to be disks of
// the set are told apart.
std::vector<ScanRecord> ScanItem(const ShelfItem& item, const ScanOptions& options);

}  // namespace arv
