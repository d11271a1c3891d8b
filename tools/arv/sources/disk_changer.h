// The next volume of a spanned archive, as the archive reader asks for it (callback code 4 with
// a null header): its drive is moved onto the directory that holds the next disk, or, on a
// terminal with nowhere to move, the user is asked to put the disk in and the same path is
// opened again, as with real floppies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace arv {

// Disks of a set found missing: first..last (last 0: no later disk was found at all), and the
// entries cut by the gap: the one open at the end of the disk before it, the one whose pieces
// open the disk after it.
struct DiskGap {
  uint16_t first = 0;
  uint16_t last = 0;
  std::optional<std::string> before;
  std::optional<std::string> after;
};

struct DiskChanger {
  char drive = 0;                            // the archive's drive letter
  std::filesystem::path mounted;             // host directory (or disk image) the drive stands on
  bool images = false;                       // the disks are image files
  std::vector<std::filesystem::path> given;  // --disk directories, used in order
  std::size_t nextGiven = 0;
  bool mayPrompt = false;  // a person at a terminal can swap disks
  // Missing disks may be passed over: the next disk present is taken for the one asked for.
  bool skipMissing = false;
  std::vector<DiskGap> gaps;
  bool gapPending = false;  // the last change passed over missing disks; the walk has to go on
  unsigned changes = 0;     // disk changes so far
};

// The sibling whose name carries the next number: disk1 -> disk2, vol09 -> vol10. Nothing when
// the name does not end in a digit.
std::optional<std::filesystem::path> NextDiskDirectory(const std::filesystem::path& directory);

// The sibling image whose name carries the next number before its extension:
// disk1.img -> disk2.img, DISK09.IMA -> DISK10.IMA. Nothing when no digit ends the stem.
std::optional<std::filesystem::path> NextDiskImage(const std::filesystem::path& image);

// The first sibling after `current` (a directory, or an image file with its extension) whose name
// carries a greater number, whatever the gap: disk1 -> disk4 when only disk4 follows.
std::optional<std::filesystem::path> NextPresentDisk(const std::filesystem::path& current,
                                                     bool images);

// Makes disk `diskNumber` available on the changer's drive; false refuses the change.
// `note` is told what happened, for a message.
bool ChangeDisk(DiskChanger& changer, uint16_t diskNumber, std::string& note);

// Whether the process talks with a person: standard input and error are terminals.
bool HasTerminal();

}  // namespace arv
