// Services on directory entries: delete, rename, make and remove directory, attributes.
// On a disk image drive every change is refused with 5 once the path has been found, as for a
// read-only file: 19 (write-protected) is a number no caller tests for.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos_internal.h"

namespace dos {

using namespace detail;

namespace {

bool IsReadOnly(const struct stat& info) {
  return (info.st_mode & S_IWUSR) == 0;
}

bool IsRoot(const Location& location) {
  return location.exists && location.parent.empty() && location.name.empty();
}

// True when the directory is some drive's current directory or holds one.
bool HoldsCurrentDirectory(const Location& location) {
  HostDirectory directory = location.parent;
  directory.push_back(location.name);
  const HostDirectory& current = DriveAt(location.drive).current;
  if (current.size() < directory.size()) return false;
  for (std::size_t i = 0; i < directory.size(); ++i) {
    if (current[i] != directory[i]) return false;
  }
  return true;
}

// The name a new entry gets, or empty when DOS could not hold the name.
std::string NewName(const Location& location) {
  return NewEntryName(location.dosName).value_or(std::string());
}

// The refusal of a change on an image: the path's own error first, as DOS looks before writing.
Reply RefuseOnImage(const char* path, uint16_t missing) {
  ImagePlace place;
  if (uint16_t error = LocateOnImage(path, place)) return Fail(error);
  if (missing != 0 && !place.exists) return Fail(missing);
  return Fail(kAccessDenied);
}

}  // namespace

Reply DeleteFile(const char* path) {
  if (OnImage(path)) return RefuseOnImage(path, kFileNotFound);
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kKeep, location)) return Fail(error);
  if (!location.exists) return Fail(kFileNotFound);
  if (!location.isLink) {
    if (!S_ISREG(location.info.st_mode) || IsReadOnly(location.info)) return Fail(kAccessDenied);
  }
  int parentFd = OpenParent(location);
  if (parentFd < 0) return Fail(kPathNotFound);
  int result = unlinkat(parentFd, location.name.c_str(), 0);
  int error = errno;
  close(parentFd);
  if (result != 0) return Fail(error == ENOENT ? kFileNotFound : kAccessDenied);
  return Succeed(0);
}

Reply RenameFile(const char* from, const char* to) {
  if (OnImage(from) || OnImage(to)) {
    int fromDrive = 0, toDrive = 0;
    std::string_view rest;
    if (uint16_t error = SplitDrive(from, fromDrive, rest)) return Fail(error);
    if (uint16_t error = SplitDrive(to, toDrive, rest)) return Fail(error);
    if (OnImage(from)) {
      const Reply refused = RefuseOnImage(from, kFileNotFound);
      if (refused.error != kAccessDenied || fromDrive == toDrive) return refused;
    }
    return Fail(fromDrive != toDrive ? kNotSameDevice : kAccessDenied);
  }
  Location source, target;
  if (uint16_t error = Locate(from, FinalLink::kKeep, source)) return Fail(error);
  if (!source.exists) return Fail(kFileNotFound);
  if (IsRoot(source)) return Fail(kAccessDenied);
  if (uint16_t error = Locate(to, FinalLink::kKeep, target)) return Fail(error);
  if (target.drive != source.drive) return Fail(kNotSameDevice);
  if (target.exists) return Fail(kAccessDenied);
  const std::string name = NewName(target);
  if (name.empty()) return Fail(kPathNotFound);
  if (!source.isLink && S_ISDIR(source.info.st_mode) && HoldsCurrentDirectory(source)) {
    return Fail(kAccessDenied);
  }
  int sourceFd = OpenParent(source);
  int targetFd = OpenParent(target);
  int result = -1, error = ENOENT;
  if (sourceFd >= 0 && targetFd >= 0) {
    result = renameat2(sourceFd, source.name.c_str(), targetFd, name.c_str(), RENAME_NOREPLACE);
    error = errno;
  }
  if (sourceFd >= 0) close(sourceFd);
  if (targetFd >= 0) close(targetFd);
  if (result != 0) return Fail(error == ENOENT ? kPathNotFound : kAccessDenied);
  return Succeed(0);
}

Reply MakeDirectory(const char* path) {
  if (OnImage(path)) return RefuseOnImage(path, 0);
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kKeep, location)) return Fail(error);
  if (location.exists) return Fail(kAccessDenied);
  const std::string name = NewName(location);
  if (name.empty()) return Fail(kPathNotFound);
  int parentFd = OpenParent(location);
  if (parentFd < 0) return Fail(kPathNotFound);
  int result = mkdirat(parentFd, name.c_str(), 0777);
  int error = errno;
  close(parentFd);
  if (result != 0) return Fail(error == ENOENT ? kPathNotFound : kAccessDenied);
  return Succeed(0);
}

Reply RemoveDirectory(const char* path) {
  if (OnImage(path)) return RefuseOnImage(path, kPathNotFound);
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kKeep, location)) return Fail(error);
  if (!location.exists || location.isLink || !S_ISDIR(location.info.st_mode)) {
    return Fail(kPathNotFound);
  }
  if (IsRoot(location)) return Fail(kAccessDenied);
  if (HoldsCurrentDirectory(location)) return Fail(kCurrentDirectory);
  if (IsReadOnly(location.info)) return Fail(kAccessDenied);
  int parentFd = OpenParent(location);
  if (parentFd < 0) return Fail(kPathNotFound);
  int result = unlinkat(parentFd, location.name.c_str(), AT_REMOVEDIR);
  close(parentFd);
  if (result != 0) return Fail(kAccessDenied);
  return Succeed(0);
}

Reply GetAttributes(const char* path) {
  if (OnImage(path)) {
    ImagePlace place;
    if (uint16_t error = LocateOnImage(path, place)) return Fail(error);
    if (!place.exists) return Fail(kFileNotFound);
    return Succeed(place.isRoot ? kDirectoryBit : place.entry.attribute);
  }
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kFollow, location)) return Fail(error);
  if (!location.exists) return Fail(kFileNotFound);
  return Succeed(AttributesOf(location));
}

Reply SetAttributes(const char* path, uint8_t attributes) {
  if (OnImage(path)) return RefuseOnImage(path, kFileNotFound);
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kFollow, location)) return Fail(error);
  if (!location.exists) return Fail(kFileNotFound);
  const bool directory = S_ISDIR(location.info.st_mode);
  if (IsRoot(location) || (attributes & 0x08) != 0) return Fail(kAccessDenied);
  if ((attributes & 0x10) != 0 && !directory) return Fail(kAccessDenied);
  int parentFd = OpenParent(location);
  if (parentFd < 0) return Fail(kPathNotFound);
  mode_t mode = location.info.st_mode & 07777;
  mode = (attributes & 0x01) != 0 ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  int result = fchmodat(parentFd, location.name.c_str(), mode, 0);
  close(parentFd);
  if (result != 0) return Fail(kAccessDenied);
  // Hidden, system and archive are dropped where the filesystem keeps no user attributes.
  StoreExtraAttributes(-1, HostPathOf(location), attributes);
  return Succeed(0);
}

std::optional<std::pair<uint64_t, uint64_t>> EntryIdentity(const char* dosPath) {
  if (OnImage(dosPath)) {
    ImagePlace place;
    if (LocateOnImage(dosPath, place) != 0 || !place.exists) return std::nullopt;
    const FatVolume& volume = *DriveAt(place.drive).image;
    // A directory is its first cluster (0, the root, also for entries that point there).
    const uint64_t which = IsImageDirectory(place) ? (place.isRoot ? 0 : place.entry.firstCluster)
                                                   : (uint64_t{1} << 32) + place.entry.position;
    return std::make_pair(volume.inode ^ (volume.device << 32), which);
  }
  Location location;
  if (Locate(dosPath, FinalLink::kFollow, location) != 0 || !location.exists) return std::nullopt;
  return std::make_pair(static_cast<uint64_t>(location.info.st_dev),
                        static_cast<uint64_t>(location.info.st_ino));
}

}  // namespace dos
