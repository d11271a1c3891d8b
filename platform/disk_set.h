// A set of installation disks kept as image files, and its files unpacked into one host directory
// the way people copy every floppy of a set into one folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// How the disks of a set are numbered, in one place for setup and arv: a directory by the digits
// that end its name (disk1, vol09); a file (an image or an archive volume) by its extension when
// that is all digits (SETUPMN.001), else by the digits that end its stem (disk1.img, DISK2.ARV).
enum class DiskForm { kDirectory, kFile };

// The sibling whose name carries the next number: disk1 -> disk2, vol09 -> vol10. Nothing when
// the name does not end in a digit. A trailing slash is dropped.
std::optional<std::string> NextDiskDirectory(const std::string& directory);
// The sibling file whose name carries the next number: SETUPMN.001 -> SETUPMN.002,
// disk1.img -> disk2.img, DISK09.IMA -> DISK10.IMA. Nothing when the name carries no number.
std::optional<std::string> NextDiskFile(const std::string& file);

// The sibling of `current` that holds the next disk, as it stands on the host: a directory or a
// regular file (by `form`) whose name is `current`'s with the next number, ignoring case and the
// number's width (disk9 -> DISK10, setupmn.001 -> SETUPMN.002); with `anyLater`, the one with the
// least greater number, whatever the gap (disk1 -> disk4 when only disk4 follows).
std::optional<std::string> FindNextDisk(const std::string& current, DiskForm form, bool anyLater);

// The disks a text names: several images separated by ':', or one image followed by its
// numbered siblings (FindNextDisk) for as long as they are regular files. A text that as a
// whole names an existing entry is one path, a ':' in it notwithstanding. Empty when the text
// names a directory (a disk that needs no unpacking) or nothing at all.
std::vector<std::string> DiskSetImages(const std::string& text);

// Told of a file that two disks hold with different bytes: `path` as DOS shows it
// ("DATA\SETUP.INF"), the disk whose copy was kept (the lowest number) and the one passed over.
// A name that is a file on one disk and a directory on another is told the same way.
using DiskConflictCallback = void (*)(const char* path, int keptDisk, int otherDisk, void* context);

// Why unpacking stopped. `disk` is the disk concerned (1 for the first), or 0 when the host
// directory refused a file; `path` is the image or the host file, `code` a DOS error number (2
// missing, 5 unreadable, 26 no FAT volume, 30 damaged, 29 the host could not write, 8 memory).
struct DiskSetFailure {
  uint16_t code = 0;
  int disk = 0;
  std::string path;
  std::string detail;  // the host's reason when the host refused, else empty
};

// Unpacks the files and directories of every image, in order, into the host directory open as
// `directoryFd`, read through the FAT volume each image holds: files keep their stamps and
// attributes and are made read-only, directories keep their stamps. The same name on several
// disks with the same bytes is one file; with other bytes the first disk's copy stays and the
// conflict goes to `conflict`. The first image that cannot be read, or whose directories or
// files are damaged, ends the unpacking: false, with `failure` filled. Nothing is written outside
// the directory: names come from the images' directory entries and never climb or follow links.
bool UnpackDiskSet(const std::vector<std::string>& images, int directoryFd,
                   DiskConflictCallback conflict, void* context, DiskSetFailure& failure);

}  // namespace dos
