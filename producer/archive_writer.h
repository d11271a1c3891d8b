// Builds archives: a volume header, then per entry one block (or, across volumes, several pieces)
// of stored or compressed data. The first volume may begin behind other bytes of its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "producer/encoder.h"

enum class EntryMethod : uint8_t {
  Default,  // the archive's method (ArchiveOptions::method)
  Store,
  Compress,
  Smaller,  // compressed when that makes it smaller, else stored
};

struct ArchiveEntry {
  std::string name;  // stored name, directory parts separated by backslashes; at most 255 bytes
  std::vector<uint8_t> data;
  uint8_t attributes = 0x20;  // DOS attribute byte
  uint32_t dateTime = 0;      // packed DOS date (high word) and time (low word)
  EntryMethod method = EntryMethod::Default;
};

inline constexpr int64_t kAppendToFile = -1;

struct ArchiveOptions {
  EntryMethod method = EntryMethod::Compress;
  EncodeLevel level = EncodeLevel::Fast;
  // Largest size of a volume file in bytes; in the first file the bytes before the archive
  // count too. 0: a single volume of any size.
  int64_t volumeSize = 0;
  // Where the archive begins in the first file. The file's bytes before it are kept (zeros where
  // the file is shorter), everything from there on is replaced. kAppendToFile: at the end of the
  // existing file. To put an archive behind given bytes, write them first and append.
  int64_t startOffset = 0;
  // Told how many bytes of entry `entry` have been coded so far, a few times per megabyte.
  std::function<void(std::size_t entry, int64_t bytesDone)> progress;
};

// Where one piece went.
struct PieceLayout {
  std::size_t entry;     // index in the entries given
  uint16_t diskNumber;   // 1 for the first volume
  int64_t headerOffset;  // of its block header, in its volume file
  int32_t dataSize;
  uint32_t flags;
};

struct ArchiveResult {
  bool ok = false;
  std::string error;
  int64_t startOffset = 0;               // of the first volume's header in its file
  std::vector<std::string> volumePaths;  // first to last (empty for an in-memory build)
  std::vector<PieceLayout> pieces;       // in chain order
};

// The archive's volumes in memory: volumes[0] starts with the first volume's header; its file
// offset (options.startOffset, which must not be kAppendToFile here) only counts against the
// volume size and goes into headerOffset.
ArchiveResult BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                           std::vector<std::vector<uint8_t>>& volumes);

// Writes the archive to `path` and, for further volumes, to VolumePath(path, 2), ...
ArchiveResult WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries,
                           const ArchiveOptions& options);

// The file of volume `diskNumber`: the path itself for 1, else the path with ".<number>" added.
std::string VolumePath(const std::string& firstPath, uint16_t diskNumber);

// The archive's CRC register over `size` bytes, preset 0xFFFFFFFF and not inverted at the end.
uint32_t ArchiveCrc(const uint8_t* data, std::size_t size);
// The same, continued from `crcRegister`.
uint32_t ArchiveCrcUpdate(uint32_t crcRegister, const uint8_t* data, std::size_t size);
