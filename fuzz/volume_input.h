// The input of the archive targets: three control bytes, then the volumes of one archive, each
// after the first preceded by kVolumeMarker. The volume in the drive is the file the archive
// path names; answering "insert the next disk" with true puts the next volume there (or leaves
// the last one, as a user who inserts the same disk again).
//
//   byte 0: bits 0-2  how many requests for the next disk are answered with true
//           bit 3     keepPaths (extraction)
//           bit 4     the archive is opened read/write, denying all (shared false; walk only)
//   bytes 1-2: start position of the first volume in its file, little-endian
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fileservices/file_primitives.h"

namespace fuzzinput {

inline constexpr std::string_view kVolumeMarker = "|VOLUME|";

struct VolumeInput {
  unsigned diskAnswers = 0;
  bool keepPaths = false;
  bool exclusive = false;
  int32_t startOffset = 0;
  std::vector<std::string> volumes;  // at least one
};

inline bool Parse(const uint8_t* data, std::size_t size, VolumeInput& input) {
  if (size < 3) return false;
  input.diskAnswers = data[0] & 7u;
  input.keepPaths = (data[0] & 8u) != 0;
  input.exclusive = (data[0] & 16u) != 0;
  input.startOffset = data[1] | (data[2] << 8);
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  input.volumes.clear();
  for (;;) {
    std::size_t marker = rest.find(kVolumeMarker);
    input.volumes.emplace_back(rest.substr(0, marker));
    if (marker == std::string_view::npos) break;
    rest.remove_prefix(marker + kVolumeMarker.size());
  }
  return true;
}

inline void WriteHost(const std::string& hostPath, const std::string& bytes) {
  std::FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror("fuzz: cannot write a volume");
    std::abort();
  }
  std::fclose(f);
}

// Every DOS handle closed again: the lowest handle is free.
inline bool NoHandleLeft(const char* anyExistingFile) {
  int16_t handle = DosOpen(anyExistingFile, 0);
  if (handle == -1) return true;  // nothing to tell by
  DosClose(handle);
  return handle == 5;
}

}  // namespace fuzzinput
