// The next volume of a spanned archive, as the archive reader asks for it (callback code 4 with
// a null header): its drive is moved onto what holds the next disk (the numbered sibling
// directory, image or volume file), or, on a terminal with nowhere to move, the user is asked to
// put the disk in (or to say where it is) and the same path is opened again, as with real
// floppies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/arv/sources/volume_check.h"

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

// What the archive's drive stands on.
enum class DiskKind {
  kDirectory,   // a host directory that holds the archive
  kImage,       // a disk image with the archive on it
  kVolumeFile,  // one volume of a set kept as files of their own (SETUPMN.002)
};

struct DiskChanger {
  char drive = 0;                 // the archive's drive letter
  std::string archiveName;        // the archive on the drive, below its root ("SETUPMN.001")
  std::filesystem::path mounted;  // the directory, image or volume file the drive stands on
  DiskKind kind = DiskKind::kDirectory;
  std::vector<std::filesystem::path> given;  // --disk paths, used in order
  std::size_t nextGiven = 0;
  bool mayPrompt = false;   // a person at a terminal can swap disks
  bool inputEnded = false;  // the person ended the input at the prompt: nothing more is asked
  // Missing disks may be passed over: the next disk present is taken for the one asked for.
  bool skipMissing = false;
  std::vector<DiskGap> gaps;
  bool gapPending = false;  // the last change passed over missing disks; the walk has to go on
  unsigned changes = 0;     // disk changes so far
};

// The sibling whose name carries the next number: disk1 -> disk2, vol09 -> vol10. Nothing when
// the name does not end in a digit.
std::optional<std::filesystem::path> NextDiskDirectory(const std::filesystem::path& directory);

// The sibling file whose name carries the next number: SETUPMN.001 -> SETUPMN.002,
// disk1.img -> disk2.img, DISK09.IMA -> DISK10.IMA. Nothing when the name carries no number.
std::optional<std::filesystem::path> NextDiskFile(const std::filesystem::path& file);

// The first sibling after `current` (a directory, or a file: an image or a volume) whose name
// carries a greater number, whatever the gap: disk1 -> disk4 when only disk4 follows.
std::optional<std::filesystem::path> NextPresentDisk(const std::filesystem::path& current,
                                                     bool file);

// Puts the drive on a directory, a disk image or a volume file; false with `why`.
bool PutDiskOnDrive(DiskChanger& changer, const std::filesystem::path& disk, std::string& why);

// Makes the disk `request` asks for available on the changer's drive; false refuses the change,
// with `note` saying why. At the prompt a wrong disk is named and asked for again.
bool ChangeDisk(DiskChanger& changer, const DiskRequest& request, std::string& note);

// Whether the process talks with a person: standard input and error are terminals.
bool HasTerminal();

}  // namespace arv
