// What a disk image is, from its container's first bytes, its boot sector and its root directory:
// enough to name it in a catalogue without reading its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

struct ImageFacts {
  std::string container;  // "raw", "imd", "td0", "zip", "7z", "gzip", "xz"
  bool fat16 = false;
  uint32_t bytesPerSector = 0;
  uint32_t totalSectors = 0;
  uint32_t sectorsPerTrack = 0;  // as the boot sector records them; 0 when it has no BPB
  uint32_t heads = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t rootEntries = 0;
  uint8_t media = 0;
  std::string format;  // "1.44M", "DMF 1.68M", ...; empty for a geometry with no common name
  std::string label;   // the root directory's label, else the boot sector's; empty: none
  uint64_t unreadableBytes = 0;        // what the source cannot give (a cut tail, bad sectors)
  std::vector<std::string> rootFiles;  // the regular files of the root directory, 8.3 names
};

// 0, or MountImage's numbers for an image that cannot be read (ImageProblem() saying why a
// container was refused); `container` is set either way.
uint16_t DescribeImage(const std::string& imageFile, ImageFacts& out);

// DescribeImage that also mounts the image on `letter` as MountImage would when it gives 0
// (`mounted` says whether it did), so that its files are read without decoding it again.
uint16_t DescribeAndMountImage(char letter, const std::string& imageFile, ImageFacts& out,
                               bool& mounted);

}  // namespace dos
