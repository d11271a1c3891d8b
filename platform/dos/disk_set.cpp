// A set of disk images unpacked into one host directory: each image read through its own FAT
// volume (never mounted on a letter), the disks merged in order.
#include "platform/disk_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "platform/dos/dos_internal.h"
#include "platform/dos_stamp.h"

namespace dos {

namespace {

using detail::Found;
using detail::Location;
using detail::Trail;
using detail::Volume;

// Deeper than any path DOS can name (64 characters); a deeper tree is a damaged one.
constexpr int kDeepest = 32;
// Fits the 16-bit count that DriveFile::Read takes. File allocates two chunks (65536 bytes), so
// that Compare can hold image data in the first half and host data in the second.
constexpr uint16_t kChunk = 32768;
// Read-only, hidden, system and archive; the volume label (0x08) and directory (0x10) bits are
// dropped.
constexpr uint8_t kKeptAttributes = 0x01 | 0x02 | 0x04 | 0x20;

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool WriteAll(int fd, const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns 0 sets no errno, yet HostFailed builds its message from errno, so a
      // full disk is reported.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads up to `count` bytes (the whole count unless the file ends); -1 with errno.
ssize_t ReadFully(int fd, uint8_t* bytes, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    const ssize_t got = read(fd, bytes + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

// Merges the disks one after another into the directory open as rootFd_. Disk mounts an image and
// Directory walks it, handing each entry to Subdirectory, which recurses, or to File. The first
// copy of a name stays: identical files merge silently, anything else goes to Conflict and the
// walk continues. The bool results mean "go on"; false comes from Fail, which has filled failure_
// by then. StampDirectories must come after the last disk.
class SetMerge {
 public:
  SetMerge(int rootFd, DiskConflictCallback conflict, void* context, DiskSetFailure& failure)
      : rootFd_(rootFd), conflict_(conflict), context_(context), failure_(failure) {}

  bool Disk(const std::string& image, int number) {
    disk_ = number;
    image_ = image;
    std::unique_ptr<Volume> volume;
    char canonical[PATH_MAX];
    if (realpath(image.c_str(), canonical) == nullptr) {
      // A missing image or path component gives "file not found"; other failures to resolve the
      // path, such as a directory that may not be searched, give "access denied".
      return Fail(errno == ENOENT || errno == ENOTDIR ? kFileNotFound : kAccessDenied);
    }
    if (!IsRegularFile(canonical)) return Fail(kAccessDenied);
    if (const uint16_t error = detail::MountFatImage(canonical, volume)) return Fail(error);
    Location root;
    if (const uint16_t error = volume->DescribeDirectory(Trail{}, root)) return Fail(error);
    // Identities are compared within one volume only, so each disk starts afresh. The root goes in
    // first, so that a subdirectory entry leading back to it is not walked again.
    visited_.clear();
    visited_.insert(volume->Identity(root));
    return Directory(*volume, Trail{}, root, rootFd_, "", "", 0);
  }

  // Directories get their stamps once nothing more is written into them.
  void StampDirectories() {
    // A child's path is longer than its parent's, so children are stamped first: "A/B" (3
    // characters) before "A" (1).
    std::sort(directoryStamps_.begin(), directoryStamps_.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [path, stamp] : directoryStamps_) {
      std::time_t when = 0;
      // Stamps are best effort: one that cannot be converted is skipped, and a failing utimensat
      // does not fail the merge.
      if (!HostTimeFromDos(stamp, when)) continue;
      const timespec times[2] = {{when, 0}, {when, 0}};
      utimensat(rootFd_, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  }

 private:
  // Records the failure and returns false, so callers can write "return Fail(...)". A negative
  // disk stands for the current one and an empty path for its image; HostFailed passes 0 because
  // no disk is at fault.
  bool Fail(uint16_t code, int disk = -1, std::string path = {}, std::string detail = {}) {
    failure_.code = code;
    failure_.disk = disk < 0 ? disk_ : disk;
    failure_.path = path.empty() ? image_ : std::move(path);
    failure_.detail = std::move(detail);
    return false;
  }

  // The host refused a file: the destination, not the disk, is at fault.
  bool HostFailed(const std::string& shown) {
    // Saved first, as building the strings for Fail could change errno.
    const int error = errno;
    return Fail(kWriteFault, 0, shown, std::strerror(error));
  }

  bool Directory(Volume& volume, const Trail& trail, const Location& here, int hostFd,
                 const std::string& shown, const std::string& hostPath, int depth) {
    // The root is depth 0, so directories nested 32 deep are still read and one at depth 33 is
    // reported as a read fault.
    if (depth > kDeepest) return Fail(kReadFault);
    char fields[11];
    detail::ToFields("*.*", fields);
    std::vector<Found> found;
    try {
      // Mask 0x37 lets read-only, hidden, system, directory and archive entries through, but not
      // the volume label (0x08). "No more files" only means an empty directory.
      if (const uint16_t error = volume.Search(here, "*.*", fields, 0x37, found)) {
        if (error != kNoMoreFiles) return Fail(error);
      }
    } catch (const std::bad_alloc&) {
      return Fail(kNotEnoughMemory);
    }
    for (const Found& one : found) {
      const std::string name = one.name;
      // The name becomes a host name as it stands, so one with a '/' would reach into another
      // directory; such entries are skipped without an error.
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        continue;
      }
      Location entry;
      if (const uint16_t error = volume.LookUp(trail, name, true, entry)) return Fail(error);
      if (!entry.exists) continue;
      // Two paths grow side by side: the one with backslashes is for messages and the key of
      // origin_, the one with slashes is relative to rootFd_ for stamping.
      const std::string entryShown = shown.empty() ? name : shown + "\\" + name;
      const std::string entryHost = hostPath.empty() ? name : hostPath + "/" + name;
      const bool ok = entry.isDirectory ? Subdirectory(volume, trail, entry, one, hostFd,
                                                       entryShown, entryHost, depth)
                                        : File(volume, entry, one, hostFd, entryShown);
      if (!ok) return false;
    }
    return true;
  }

  bool Subdirectory(Volume& volume, const Trail& trail, const Location& entry, const Found& one,
                    int hostFd, const std::string& shown, const std::string& hostPath, int depth) {
    // A directory that holds itself (or an ancestor) is listed once.
    if (!visited_.insert(volume.Identity(entry)).second) return true;
    struct stat info {};
    // Symlinks are not followed, so a link in this place counts as something other than a
    // directory and is a conflict. A directory already there is merged into.
    if (fstatat(hostFd, one.name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(info.st_mode)) return Conflict(shown);
    } else if (errno != ENOENT || mkdirat(hostFd, one.name, 0700) != 0) {
      return HostFailed(shown);
    } else {
      // Only the disk that creates a directory is recorded, and only its date and time are kept
      // for StampDirectories.
      origin_[shown] = disk_;
      directoryStamps_.emplace_back(hostPath, uint32_t{one.date} << 16 | one.time);
    }
    const int fd = openat(hostFd, one.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return HostFailed(shown);
    // A later disk that merges into the directory leaves its attributes alone. For a directory
    // that was there before the set, the lookup yields 0, which matches no disk, as they count
    // from 1.
    if (origin_[shown] == disk_) {
      detail::StoreExtraAttributes(fd, {}, one.attribute & (0x02 | 0x04 | 0x20));
    }
    // A copy, so that the caller's trail still ends at the parent for the next sibling. Names and
    // refs grow together, one of each per level.
    Trail inner = trail;
    inner.names.push_back(entry.name);
    inner.refs.push_back(entry.ref);
    const bool ok = Directory(volume, inner, entry, fd, shown, hostPath, depth + 1);
    close(fd);
    return ok;
  }

  // Reports the clash through the callback, if there is one, and returns true: a conflict leaves
  // the earlier entry in place and does not stop the merge.
  bool Conflict(const std::string& shown) {
    const auto kept = origin_.find(shown);
    if (conflict_ != nullptr) {
      conflict_(shown.c_str(), kept != origin_.end() ? kept->second : 1, disk_, context_);
    }
    return true;
  }

  bool File(Volume& volume, const Location& entry, const Found& one, int hostFd,
            const std::string& shown) {
    std::unique_ptr<detail::DriveFile> file;
    if (const uint16_t error = volume.Open(entry, detail::kRead, file)) return Fail(error);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[2 * std::size_t{kChunk}]);
    if (buffer == nullptr) return Fail(kNotEnoughMemory);

    struct stat info {};
    if (fstatat(hostFd, one.name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      // Different sizes settle the matter without comparing bytes; only a regular file of equal
      // size goes on to Compare.
      if (!S_ISREG(info.st_mode) || info.st_size != one.size) {
        // Still read to its end: a damaged copy on a later disk is damage all the same.
        if (!ReadThrough(*file, buffer.get())) return false;
        return Conflict(shown);
      }
      return Compare(*file, hostFd, one.name, buffer.get(), shown);
    }
    if (errno != ENOENT) return HostFailed(shown);

    // O_EXCL makes the open fail if the name has appeared since the check above, so no existing
    // file is overwritten.
    const int fd =
        openat(hostFd, one.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return HostFailed(shown);
    bool ok = true;
    for (;;) {
      const Reply got = file->Read(buffer.get(), kChunk);
      if (!got.ok) {
        ok = Fail(got.error);
        break;
      }
      if (got.value == 0) break;
      if (!WriteAll(fd, buffer.get(), got.value)) {
        ok = HostFailed(shown);
        break;
      }
    }
    if (ok) {
      std::time_t when = 0;
      if (HostTimeFromDos(uint32_t{one.date} << 16 | one.time, when)) {
        // Set after the last write, since a later one would move the modification time again.
        const timespec times[2] = {{when, 0}, {when, 0}};
        futimens(fd, times);
      }
    }
    // Some filesystems report a failed write only at close. An earlier failure is kept rather than
    // replaced by this one.
    if (close(fd) != 0 && ok) ok = HostFailed(shown);
    if (!ok) {
      unlinkat(hostFd, one.name, 0);  // nothing half-written stays
      return false;
    }
    origin_[shown] = disk_;
    // Read-only is added to every unpacked file whatever the image says: 0x20 (archive) becomes
    // 0x21. This waits until the contents are complete.
    const uint16_t error =
        SetHostFileAttributes(hostFd, one.name, (one.attribute & kKeptAttributes) | 0x01);
    if (error != 0) {
      // SetHostFileAttributes reports a DOS error number, while HostFailed reads errno, so one is
      // supplied here.
      errno = EACCES;
      return HostFailed(shown);
    }
    return true;
  }

  // Reads to the end and discards the data; its only result is whether the image could deliver the
  // whole file.
  bool ReadThrough(detail::DriveFile& file, uint8_t* buffer) {
    for (;;) {
      const Reply got = file.Read(buffer, kChunk);
      if (!got.ok) return Fail(got.error);
      if (got.value == 0) return true;
    }
  }

  // The same bytes are one file; other bytes are a conflict.
  bool Compare(detail::DriveFile& file, int hostFd, const char* name, uint8_t* buffer,
               const std::string& shown) {
    const int fd = openat(hostFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return HostFailed(shown);
    bool same = true;
    for (;;) {
      const Reply got = file.Read(buffer, kChunk);
      if (!got.ok) {
        close(fd);
        return Fail(got.error);
      }
      if (got.value == 0) break;
      // Once a difference is known the host file is no longer read, but the image still is, so
      // damage further on is found.
      if (!same) continue;
      const ssize_t have = ReadFully(fd, buffer + kChunk, got.value);
      if (have < 0) {
        // close may change errno, which HostFailed needs for its message.
        const int error = errno;
        close(fd);
        errno = error;
        return HostFailed(shown);
      }
      // A host file that ends early gives a short count and so differs; memcmp then runs only over
      // bytes that were really read.
      same = static_cast<uint32_t>(have) == got.value &&
             std::memcmp(buffer, buffer + kChunk, got.value) == 0;
    }
    close(fd);
    return same ? true : Conflict(shown);
  }

  int rootFd_;
  DiskConflictCallback conflict_;
  void* context_;
  DiskSetFailure& failure_;
  // Counts from 1; 0 in a failure means the host side.
  int disk_ = 0;
  std::string image_;
  std::map<std::string, int> origin_;  // what each disk put there first
  std::set<std::pair<uint64_t, uint64_t>> visited_;
  std::vector<std::pair<std::string, uint32_t>> directoryStamps_;
};

}  // namespace

// An existing path wins over the list form, so a file with a colon in its name is taken as one
// image. Otherwise the text is split at colons and empty pieces are dropped: "a.img::b.img" gives
// two images. An empty result means that the text names no set, for example an existing directory.
std::vector<std::string> DiskSetImages(const std::string& text) {
  std::vector<std::string> images;
  struct stat info {};
  if (stat(text.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return images;
    images.push_back(text);
    // Siblings are looked for only while they are there: a missing number ends the set, and
    // a set of a thousand disks is no set.
    for (auto next = FindNextDisk(text, DiskForm::kFile, false); next && images.size() < 999;
         next = FindNextDisk(*next, DiskForm::kFile, false)) {
      images.push_back(*next);
    }
    return images;
  }
  if (text.find(':') == std::string::npos) return images;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(':', start);
    const std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
    if (!piece.empty()) images.push_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return images;
}

// Stops at the first disk that fails, with the reason in failure. Files already unpacked then
// stay, and the directories have not been given their stamps. The order of images decides which
// copy of a name is kept.
bool UnpackDiskSet(const std::vector<std::string>& images, int directoryFd,
                   DiskConflictCallback conflict, void* context, DiskSetFailure& failure) {
  failure = DiskSetFailure{};
  try {
    SetMerge merge(directoryFd, conflict, context, failure);
    for (std::size_t i = 0; i < images.size(); ++i) {
      // Disk numbers start at 1, as 0 marks a host failure.
      if (!merge.Disk(images[i], static_cast<int>(i) + 1)) return false;
    }
    merge.StampDirectories();
    return true;
  } catch (const std::bad_alloc&) {
    failure.code = kNotEnoughMemory;
    return false;
  }
}

}  // namespace dos
