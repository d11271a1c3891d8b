// What cannot be read of a FAT disk image, and whose it is: the sectors its source cannot give (a
// raw image cut short; a container's bad sectors) and the files and directories they lie under,
// with the bytes of each that are lost. A file whose cluster chain breaks off loses the rest of
// its bytes too, though no sector is unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

struct Run {  // first..last, both included
  uint64_t first = 0;
  uint64_t last = 0;
};

struct DamagedEntry {
  std::string path;  // from the root, "SUB\FILE.EXT"; a directory's ends in "\"
  bool directory = false;
  uint32_t size = 0;
  std::vector<Run> clusters;  // its clusters that hold unreadable sectors
  std::vector<Run> sectors;   // those sectors
  std::vector<Run> bytes;     // the bytes of the file that cannot be read (for a directory: of it)
  bool chainBroken = false;   // its chain breaks off before its size: the bytes after it are lost
};

struct ImageDamage {
  uint32_t sectorBytes = 0;
  uint64_t sectors = 0;               // the volume's, as its boot sector declares
  std::vector<Run> unreadable;        // sectors
  std::vector<std::string> areas;     // parts of the system area hit: "boot sector", "FAT", ...
  std::vector<DamagedEntry> entries;  // in the order of a listing
};

// Reads the image's directory tree and tells what lies on its unreadable sectors: 0, or why the
// image cannot be read at all (MountImage's numbers).
uint16_t DescribeImageDamage(const std::string& imageFile, ImageDamage& out);

}  // namespace dos
