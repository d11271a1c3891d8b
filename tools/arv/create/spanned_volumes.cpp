/*
 * Finds, makes and cleans up the files of an archive spread over numbered disk directories. Each
 * function starts in the archive's own directory and steps on with NextDiskDirectory, joining the
 * same file name to each directory. Making directories needs a volume count, while the searches
 * for existing files go on until a directory is missing.
 */
#include "tools/arv/create/spanned_volumes.h"

#include <fstream>
#include <system_error>

#include "platform/little_endian.h"
#include "tools/arv/sources/disk_changer.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

// Whether `file` is a plain file that starts with a volume header of disk `diskNumber`.
bool IsVolumeOfDisk(const fs::path& file, std::size_t diskNumber) {
  // The link itself is examined, not its target, so a symbolic link never passes as a volume.
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return false;
  std::ifstream in(file, std::ios::binary);
  unsigned char header[14] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  // Bytes 12 and 13 hold the disk number, low byte first: 02 00 is disk 2. A file shorter than 14
  // bytes has already been turned down.
  const std::size_t number = little_endian::Read16(header + 12);
  return header[0] == 'A' && header[1] == 'R' && header[2] == 'C' && header[3] == 'V' &&
         number == diskNumber;
}

}  // namespace

std::vector<fs::path> VolumeFileNames(const fs::path& archive, std::size_t count) {
  std::vector<fs::path> files;
  fs::path disk = archive.parent_path();
  for (std::size_t i = 0; i < count; ++i) {
    // The first volume stays in the archive's own directory, so a count of 1 works whatever that
    // directory is called.
    if (i > 0) {
      std::optional<fs::path> next = NextDiskDirectory(disk);
      if (!next) return {};
      disk = *next;
    }
    files.push_back(disk / archive.filename());
  }
  return files;
}

bool MakeVolumeFiles(const fs::path& archive, std::size_t count, std::vector<fs::path>& files,
                     std::string& why) {
  files = VolumeFileNames(archive, count);
  if (files.size() != count) {
    why = archive.parent_path().string() + ": the directory name does not end in a number";
    return false;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code error;
    fs::create_directories(files[i].parent_path(), error);
    // The error code decides, because a false return may just mean that the directory was there
    // before.
    if (error) {
      why = files[i].parent_path().string() + ": " + error.message();
      return false;
    }
  }
  return true;
}

std::vector<fs::path> StandingVolumeFiles(const fs::path& archive) {
  std::vector<fs::path> files;
  std::optional<fs::path> disk = archive.parent_path();
  std::error_code error;
  for (; disk && fs::is_directory(*disk, error); disk = NextDiskDirectory(*disk)) {
    const fs::path file = *disk / archive.filename();
    if (fs::exists(fs::symlink_status(file, error))) files.push_back(file);
  }
  return files;
}

StaleVolumes RemoveStaleVolumes(const fs::path& archive, std::size_t written) {
  StaleVolumes stale;
  fs::path disk = archive.parent_path();
  // Counts steps from the archive's directory, which is disk 1 whatever number its name ends in.
  std::size_t number = 1;
  for (;;) {
    std::optional<fs::path> next = NextDiskDirectory(disk);
    std::error_code error;
    if (!next || !fs::is_directory(*next, error)) break;
    disk = *next;
    ++number;
    // With 2 volumes written, disks 1 and 2 are passed over and disk 3 is the first to be looked
    // at.
    if (number <= written) continue;
    const fs::path file = disk / archive.filename();
    if (!IsVolumeOfDisk(file, number)) continue;
    // A file that cannot be removed is noted with its reason, and the loop goes on to the next
    // disk.
    if (fs::remove(file, error)) {
      stale.removed.push_back(file);
    } else {
      stale.failed.emplace_back(file, error.message());
    }
  }
  return stale;
}

}  // namespace arv
