// FAT12 floppy images made in one go: a freshly formatted disk of a standard geometry with a
// label and a few files in its root directory, laid out one after the other.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct FloppyFormat {
  const char* name;  // as users name the disk: "1.44M"
  uint16_t totalSectors;
  uint8_t sectorsPerCluster;
  uint16_t rootEntries;
  uint16_t sectorsPerFat;
  uint8_t media;
  uint16_t sectorsPerTrack;
};

inline constexpr uint32_t kFloppySectorBytes = 512;

// 360k, 720k, 1.2M, 1.44M, 1.68M (DMF) and 2.88M, with the BPBs DOS formats them with.
std::span<const FloppyFormat> FloppyFormats();
// The format of that name (case ignored), or of that raw size in bytes; null when none.
const FloppyFormat* FindFloppyFormat(std::string_view name);
const FloppyFormat* FloppyFormatOfSize(int64_t bytes);

int64_t FloppyClusterBytes(const FloppyFormat& format);
// The bytes the files of a freshly formatted disk may take: its clusters, whole.
int64_t FloppyFileRoom(const FloppyFormat& format);
// What a file of `size` bytes takes of that room.
int64_t FloppyFileFootprint(const FloppyFormat& format, int64_t size);

struct FloppyFile {
  std::string name;  // 8.3, upper case: "SETUP.EXE"
  std::vector<uint8_t> data;
  uint32_t dateTime = 0;  // packed DOS date (high word) and time
  uint8_t attributes = 0x20;
};

struct FloppyImageRequest {
  const FloppyFormat* format = nullptr;
  std::string label;        // up to 11 characters; empty: none
  uint32_t labelStamp = 0;  // of the label's directory entry
  std::vector<FloppyFile> files;
};

// Whether `name` can stand in a FAT root directory as it is: 8.3, upper case, no character DOS
// refuses. False with `why`.
bool IsFloppyFileName(std::string_view name, std::string& why);
// The same for a volume label.
bool IsFloppyLabel(std::string_view label, std::string& why);

// The image, its serial number taken from its own bytes so that the same files give the same
// image. False with `why` when the files do not fit.
bool BuildFloppyImage(const FloppyImageRequest& request, std::vector<uint8_t>& image,
                      std::string& why);
