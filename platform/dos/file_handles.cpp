// DOS file handles over host descriptors.
//
// Handles 0-4 are the standard devices (0-2 pass through to the host's standard streams for
// reading and writing; 3-4 answer 6); files get 5 and up from a bounded table. Sharing modes are
// enforced among this process's own handles only: an open is refused with 32 when an existing
// handle on the same file denies the access asked for, or the new mode denies an access an
// existing handle has. Compatibility mode counts as deny-none. Other processes are not bound.
// A file on a disk image drive takes a slot like any other and is read through its clusters.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/dos/dos_internal.h"

namespace dos {

using namespace detail;

namespace {

constexpr int kFirstHandle = 5;
constexpr int kHandleSlots = 40;

enum Access : uint8_t { kRead = 1, kWrite = 2 };

struct OpenHandle {
  bool used = false;
  int fd = -1;
  uint8_t access = 0;  // Access bits
  uint8_t denied = 0;  // Access bits the sharing mode denies to others
  dev_t device = 0;
  ino_t inode = 0;
  bool written = false;
  uint64_t part = 0;                 // on an image: its directory entry's position + 1
  std::shared_ptr<ImageFile> image;  // set for a file on an image drive (fd is then -1)
};

OpenHandle handles[kHandleSlots];

OpenHandle* Find(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kHandleSlots) return nullptr;
  OpenHandle& entry = handles[handle - kFirstHandle];
  return entry.used ? &entry : nullptr;
}

int FreeSlot() {
  for (int i = 0; i < kHandleSlots; ++i) {
    if (!handles[i].used) return i;
  }
  return -1;
}

uint8_t AccessBits(uint8_t accessCode) {
  return accessCode == 0 ? kRead : accessCode == 1 ? kWrite : kRead | kWrite;
}

uint8_t DeniedBits(uint8_t sharingCode) {
  switch (sharingCode) {
    case 1:
      return kRead | kWrite;
    case 2:
      return kWrite;
    case 3:
      return kRead;
    default:
      return 0;
  }
}

bool SharingAllows(dev_t device, ino_t inode, uint64_t part, uint8_t access, uint8_t denied) {
  for (const OpenHandle& other : handles) {
    if (!other.used || other.device != device || other.inode != inode || other.part != part) {
      continue;
    }
    if ((other.denied & access) != 0 || (denied & other.access) != 0) return false;
  }
  return true;
}

uint16_t ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EROFS:
      return kWriteProtected;
    case ENOMEM:
      return kNotEnoughMemory;
    default:
      return kAccessDenied;
  }
}

// Takes ownership of fd; checks sharing and fills a slot.
Reply Register(int fd, uint8_t access, uint8_t denied) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Fail(kAccessDenied);
  }
  if (!SharingAllows(info.st_dev, info.st_ino, 0, access, denied)) {
    close(fd);
    return Fail(kSharingViolation);
  }
  int slot = FreeSlot();
  if (slot < 0) {
    close(fd);
    return Fail(kTooManyOpenFiles);
  }
  handles[slot] = OpenHandle{true, fd, access, denied, info.st_dev, info.st_ino, false, 0, nullptr};
  return Succeed(static_cast<uint32_t>(kFirstHandle + slot));
}

// Image drives are read-only: 5, as for a read-only file, since that is what callers test for.
Reply OpenOnImage(const char* path, uint8_t access, uint8_t denied) {
  if ((access & kWrite) != 0) {
    ImagePlace place;
    if (uint16_t error = LocateOnImage(path, place)) return Fail(error);
    return Fail(place.exists ? kAccessDenied : kFileNotFound);
  }
  std::shared_ptr<ImageFile> file;
  try {
    file = std::make_shared<ImageFile>();
  } catch (const std::bad_alloc&) {
    return Fail(kNotEnoughMemory);
  }
  if (uint16_t error = OpenImageFile(path, *file)) return Fail(error);
  const dev_t device = static_cast<dev_t>(file->volume->device);
  const ino_t inode = static_cast<ino_t>(file->volume->inode);
  const uint64_t part = file->entryPosition + 1;
  if (!SharingAllows(device, inode, part, access, denied)) return Fail(kSharingViolation);
  int slot = FreeSlot();
  if (slot < 0) return Fail(kTooManyOpenFiles);
  handles[slot] = OpenHandle{true, -1, access, denied, device, inode, false, part, std::move(file)};
  return Succeed(static_cast<uint32_t>(kFirstHandle + slot));
}

int OpenFlags(uint8_t access) {
  if (access == (kRead | kWrite)) return O_RDWR;
  return access == kWrite ? O_WRONLY : O_RDONLY;
}

}  // namespace

Reply OpenFile(const char* path, uint8_t mode) {
  const uint8_t accessCode = mode & 7;
  const uint8_t sharingCode = (mode >> 4) & 7;
  if (accessCode > 2 || sharingCode > 4) return Fail(kInvalidAccessCode);
  if (OnImage(path)) {
    if (FreeSlot() < 0) return Fail(kTooManyOpenFiles);
    return OpenOnImage(path, AccessBits(accessCode), DeniedBits(sharingCode));
  }
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kFollow, location)) return Fail(error);
  if (!location.exists) return Fail(kFileNotFound);
  if (!S_ISREG(location.info.st_mode)) return Fail(kAccessDenied);
  const uint8_t access = AccessBits(accessCode);
  if ((access & kWrite) != 0 && (location.info.st_mode & S_IWUSR) == 0) {
    return Fail(kAccessDenied);
  }
  if (FreeSlot() < 0) return Fail(kTooManyOpenFiles);
  int fd = OpenBeneath(DriveAt(location.drive).rootFd, JoinRelative(location.parent, location.name),
                       OpenFlags(access) | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Fail(ErrorFromErrno(errno));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return Register(fd, access, DeniedBits(sharingCode));
}

Reply CreateFile(const char* path, uint16_t attributes) {
  if ((attributes & (0x08 | 0x10)) != 0) return Fail(kAccessDenied);
  if (OnImage(path)) {
    ImagePlace place;
    if (uint16_t error = LocateOnImage(path, place)) return Fail(error);
    return Fail(kAccessDenied);
  }
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kKeep, location)) return Fail(error);
  if (FreeSlot() < 0) return Fail(kTooManyOpenFiles);
  const int rootFd = DriveAt(location.drive).rootFd;
  int fd = -1;
  if (location.exists) {
    // An existing symlink is never written through, wherever it points.
    if (location.isLink || !S_ISREG(location.info.st_mode)) return Fail(kAccessDenied);
    if ((location.info.st_mode & S_IWUSR) == 0) return Fail(kAccessDenied);
    fd = OpenBeneath(rootFd, JoinRelative(location.parent, location.name),
                     O_RDWR | O_NOCTTY | O_NONBLOCK);
  } else {
    if (!IsValidComponent(location.dosName, false)) return Fail(kPathNotFound);
    const std::string name = ShortName(location.dosName);
    if (name.empty()) return Fail(kPathNotFound);
    fd = OpenBeneath(rootFd, JoinRelative(location.parent, name),
                     O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK, 0666);
  }
  if (fd < 0) return Fail(ErrorFromErrno(errno));
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Reply reply = Register(fd, kRead | kWrite, 0);
  if (!reply.ok) return reply;
  // Truncate only once sharing allowed the open, so a denied create destroys nothing. An empty
  // file is only stamped: a truncation makes ext4 write the data back when the file is closed.
  struct stat opened {};
  const bool empty = fstat(fd, &opened) == 0 && opened.st_size == 0;
  const timespec stamp[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  if (empty ? futimens(fd, stamp) != 0 : ftruncate(fd, 0) != 0) {
    CloseFile(static_cast<uint16_t>(reply.value));
    return Fail(kAccessDenied);
  }
  if ((attributes & 0x06) != 0) StoreExtraAttributes(fd, {}, (attributes & 0x06) | 0x20);
  if ((attributes & 0x01) != 0) {
    struct stat info {};
    if (fstat(fd, &info) == 0) fchmod(fd, info.st_mode & 07555);
  }
  return reply;
}

Reply CloseFile(uint16_t handle) {
  OpenHandle* entry = Find(handle);
  if (entry == nullptr) return Fail(kInvalidHandle);
  if (entry->written) MarkArchive(entry->fd);
  if (entry->fd >= 0) close(entry->fd);
  *entry = OpenHandle{};
  return Succeed(0);
}

Reply ReadFile(uint16_t handle, void* buffer, uint16_t count) {
  int fd = -1;
  if (handle <= 2) {
    fd = handle;
  } else if (OpenHandle* entry = Find(handle)) {
    if ((entry->access & kRead) == 0) return Fail(kAccessDenied);
    if (entry->image) return ReadImageFile(*entry->image, buffer, count);
    fd = entry->fd;
  } else {
    return Fail(kInvalidHandle);
  }
  if (buffer == nullptr && count != 0) return Fail(kAccessDenied);
  auto* bytes = static_cast<char*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = read(fd, bytes + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (total > 0) break;
      return Fail(kReadFault);
    }
    if (got == 0 || handle <= 2) {
      total += static_cast<uint32_t>(got);
      break;
    }
    total += static_cast<uint32_t>(got);
  }
  return Succeed(total);
}

Reply WriteFile(uint16_t handle, const void* buffer, uint16_t count) {
  // A write past the file size limit must come back short, not end the process.
  static const bool sizeSignalIgnored = [] {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGXFSZ, SIG_IGN);
    }
    return true;
  }();
  (void)sizeSignalIgnored;
  OpenHandle* entry = nullptr;
  int fd = -1;
  if (handle <= 2) {
    fd = handle;
  } else if ((entry = Find(handle)) != nullptr) {
    if ((entry->access & kWrite) == 0) return Fail(kAccessDenied);
    fd = entry->fd;
  } else {
    return Fail(kInvalidHandle);
  }
  if (count == 0) {
    // DOS sets the file's length to the current position.
    if (entry == nullptr) return Succeed(0);
    off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(fd, position) != 0) return Fail(kWriteFault);
    entry->written = true;
    return Succeed(0);
  }
  if (buffer == nullptr) return Fail(kAccessDenied);
  const auto* bytes = static_cast<const char*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    ssize_t put = write(fd, bytes + total, count - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A full disk or the size limit is a short count, as on DOS; anything else a fault.
      if (put == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT || total > 0) break;
      return Fail(kWriteFault);
    }
    total += static_cast<uint32_t>(put);
  }
  if (entry != nullptr) entry->written = true;
  return Succeed(total);
}

Reply SeekFile(uint16_t handle, int32_t offset, uint8_t origin) {
  OpenHandle* entry = Find(handle);
  if (entry == nullptr) return Fail(kInvalidHandle);
  if (origin > 2) return Fail(kInvalidFunction);
  if (ImageFile* file = entry->image.get()) {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? file->position : file->size;
    const int64_t position = base + offset;
    if (position < 0 || position > int64_t{UINT32_MAX}) return Fail(kInvalidFunction);
    file->position = static_cast<uint32_t>(position);
    return Succeed(file->position);
  }
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t position = lseek(entry->fd, offset, whence);
  if (position < 0) return Fail(kInvalidFunction);
  return Succeed(static_cast<uint32_t>(position));
}

Reply GetFileTime(uint16_t handle) {
  OpenHandle* entry = Find(handle);
  if (entry == nullptr) return Fail(kInvalidHandle);
  if (entry->image) return Succeed(uint32_t{entry->image->date} << 16 | entry->image->time);
  struct stat info {};
  if (fstat(entry->fd, &info) != 0) return Fail(kAccessDenied);
  return Succeed(PackLocalTime(info.st_mtim.tv_sec));
}

Reply SetFileTime(uint16_t handle, uint16_t date, uint16_t time) {
  OpenHandle* entry = Find(handle);
  if (entry == nullptr) return Fail(kInvalidHandle);
  if (entry->image) return Fail(kAccessDenied);
  time_t seconds = 0;
  if (!UnpackLocalTime(date, time, seconds)) return Fail(kInvalidFunction);
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  if (futimens(entry->fd, times) != 0) return Fail(kAccessDenied);
  return Succeed(0);
}

}  // namespace dos
