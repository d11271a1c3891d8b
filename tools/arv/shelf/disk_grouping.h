// Which files of a shelf are the disks of one set, by their names alone: numbered sibling folders
// (disk1/SETUPMN.ARV, disk2/SETUPMN.ARV), numbered images (disk1.img, disk2.img), numbered
// extensions (SETUPMN.001, SETUPMN.002) and names such as "Title (Disk 2 of 3).img".
#pragma once

#include <string>
#include <vector>

namespace arv {

// One item of a shelf: a file, or the files of a set in the order of their numbers.
struct ShelfItem {
  std::vector<std::string> files;  // relative paths ('/'-separated)
};

// The items the files make, ordered by their first file (byte order); `files` sorted or not.
std::vector<ShelfItem> GroupDisks(const std::vector<std::string>& files);

// Whether the item whose first file is `path` falls to shard `part` (1..parts): a stable hash of
// the path, the same on every machine.
bool InShard(const std::string& path, unsigned part, unsigned parts);

}  // namespace arv
