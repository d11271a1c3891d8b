// What stands on the archive's drive when a disk has been changed: the disk number of the volume
// there, and whether it is the disk of this set that the walk asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace arv {

// The disk number of the volume at a DOS path, or 0 when none can be read there.
uint16_t DiskNumberAt(const char* dosPath);

// The entry left open at the end of the volume at a DOS path (its last block is not its last
// piece), read before the disk is changed; nothing when the volume ends an entry or cannot be read.
std::optional<std::string> EntryOpenAtEnd(const char* dosPath, int32_t startOffset);

// What the walk asks for: disk `wanted` under the DOS path the reader reopens, going on with the
// entry cut at the end of the disk before, if one was.
struct DiskRequest {
  uint16_t wanted = 0;
  std::string dosPath;
  std::optional<std::string> openEntry;
  bool laterWelcome = false;  // missing disks are passed over: a later disk will do
};

// Why the disk now on the drive is not the one asked for, for a message ("holds disk 1 of the
// archive, not disk 2"); empty when it is. A disk with the right number whose first entry is not
// the rest of the entry cut before it belongs to another archive.
std::string WrongDiskText(const DiskRequest& request);

}  // namespace arv
