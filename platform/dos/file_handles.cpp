// DOS file handles over the files the drives open.
//
// Handles 0-4 are the standard devices (0-2 pass through to the host's standard streams for
// reading and writing; 3-4 answer 6); files get 5 and up from a bounded table, whatever drive they
// are on. Sharing modes are enforced among this process's own handles only: an open is refused
// with 32 when an existing handle on the same file denies the access asked for, or the new mode
// denies an access an existing handle has. Compatibility mode counts as deny-none. Other
// processes are not bound.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "platform/dos/dos_internal.h"

namespace dos {

using namespace detail;

namespace {

constexpr int kFirstHandle = 5;
constexpr int kHandleSlots = 40;

struct OpenHandle {
  std::unique_ptr<DriveFile> file;  // null while the slot is free
  uint8_t access = 0;               // Access bits
  uint8_t denied = 0;               // Access bits the sharing mode denies to others
  FileIdentity identity;
};

OpenHandle handles[kHandleSlots];

OpenHandle* Find(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kHandleSlots) return nullptr;
  OpenHandle& entry = handles[handle - kFirstHandle];
  return entry.file ? &entry : nullptr;
}

int FreeSlot() {
  for (int i = 0; i < kHandleSlots; ++i) {
    if (!handles[i].file) return i;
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

bool SharingAllows(const FileIdentity& identity, uint8_t access, uint8_t denied) {
  for (const OpenHandle& other : handles) {
    if (!other.file || other.identity != identity) continue;
    if ((other.denied & access) != 0 || (denied & other.access) != 0) return false;
  }
  return true;
}

// Checks sharing and fills a slot; the file is closed when it gets none.
Reply Register(std::unique_ptr<DriveFile> file, uint8_t access, uint8_t denied) {
  const FileIdentity identity = file->Identity();
  if (!SharingAllows(identity, access, denied)) return Fail(kSharingViolation);
  int slot = FreeSlot();
  if (slot < 0) return Fail(kTooManyOpenFiles);
  handles[slot] = OpenHandle{std::move(file), access, denied, identity};
  return Succeed(static_cast<uint32_t>(kFirstHandle + slot));
}

}  // namespace

Reply OpenFile(const char* path, uint8_t mode) {
  const uint8_t accessCode = mode & 7;
  const uint8_t sharingCode = (mode >> 4) & 7;
  if (accessCode > 2 || sharingCode > 4) return Fail(kInvalidAccessCode);
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kFollow, location)) return Fail(error);
  if (!location.exists) return Fail(kFileNotFound);
  const uint8_t access = AccessBits(accessCode);
  std::unique_ptr<detail::DriveFile> file;
  if (uint16_t error = DriveAt(location.drive).volume->Open(location, access, file)) {
    return Fail(error);
  }
  return Register(std::move(file), access, DeniedBits(sharingCode));
}

Reply CreateFile(const char* path, uint16_t attributes) {
  if ((attributes & (0x08 | 0x10)) != 0) return Fail(kAccessDenied);
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kKeep, location)) return Fail(error);
  // Before anything is made that a full table would leave behind.
  if (FreeSlot() < 0) return Fail(kTooManyOpenFiles);
  std::unique_ptr<detail::DriveFile> file;
  if (uint16_t error = DriveAt(location.drive).volume->Create(location, file)) return Fail(error);
  detail::DriveFile& created = *file;
  Reply reply = Register(std::move(file), kRead | kWrite, 0);
  if (!reply.ok) return reply;
  // Emptied only once sharing allowed the open, so a denied create destroys nothing.
  if (created.StartEmpty(attributes) != 0) {
    CloseFile(static_cast<uint16_t>(reply.value));
    return Fail(kAccessDenied);
  }
  return reply;
}

Reply AdoptHostFile(int fd, uint8_t mode) {
  const uint8_t accessCode = mode & 7;
  const uint8_t sharingCode = (mode >> 4) & 7;
  if (accessCode > 2 || sharingCode > 4) return Fail(kInvalidAccessCode);
  const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  struct stat info {};
  if (flags < 0 || fstat(fd, &info) != 0) return Fail(kInvalidHandle);
  const uint8_t access = AccessBits(accessCode);
  const int hostAccess = flags & O_ACCMODE;
  if (!S_ISREG(info.st_mode) || ((access & kRead) != 0 && hostAccess == O_WRONLY) ||
      ((access & kWrite) != 0 && hostAccess == O_RDONLY)) {
    return Fail(kAccessDenied);
  }
  // Every refusal comes before the descriptor is taken over, so it stays the caller's.
  const uint8_t denied = DeniedBits(sharingCode);
  if (!SharingAllows(HostIdentity(info), access, denied)) return Fail(kSharingViolation);
  if (FreeSlot() < 0) return Fail(kTooManyOpenFiles);
  std::unique_ptr<DriveFile> file;
  if (uint16_t error = HostFileOf(fd, file)) return Fail(error);
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  return Register(std::move(file), access, denied);
}

Reply CloseFile(uint16_t handle) {
  OpenHandle* entry = Find(handle);
  if (entry == nullptr) return Fail(kInvalidHandle);
  *entry = OpenHandle{};
  return Succeed(0);
}

Reply ReadFile(uint16_t handle, void* buffer, uint16_t count) {
  OpenHandle* entry = nullptr;
  if (handle > 2) {
    entry = Find(handle);
    if (entry == nullptr) return Fail(kInvalidHandle);
    if ((entry->access & kRead) == 0) return Fail(kAccessDenied);
  }
  if (buffer == nullptr && count != 0) return Fail(kAccessDenied);
  if (entry == nullptr) return ReadDescriptor(handle, buffer, count, true);
  return entry->file->Read(buffer, count);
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
  if (handle > 2) {
    entry = Find(handle);
    if (entry == nullptr) return Fail(kInvalidHandle);
    if ((entry->access & kWrite) == 0) return Fail(kAccessDenied);
  }
  if (count == 0) {
    // DOS sets the file's length to the current position.
    return entry == nullptr ? Succeed(0) : entry->file->Write(buffer, 0);
  }
  if (buffer == nullptr) return Fail(kAccessDenied);
  if (entry == nullptr) return WriteDescriptor(handle, buffer, count);
  return entry->file->Write(buffer, count);
}

Reply SeekFile(uint16_t handle, int32_t offset, uint8_t origin) {
  OpenHandle* entry = Find(handle);
  if (entry == nullptr) return Fail(kInvalidHandle);
  if (origin > 2) return Fail(kInvalidFunction);
  return entry->file->Seek(offset, origin);
}

Reply GetFileTime(uint16_t handle) {
  OpenHandle* entry = Find(handle);
  if (entry == nullptr) return Fail(kInvalidHandle);
  return entry->file->GetStamp();
}

Reply SetFileTime(uint16_t handle, uint16_t date, uint16_t time) {
  OpenHandle* entry = Find(handle);
  if (entry == nullptr) return Fail(kInvalidHandle);
  return entry->file->SetStamp(date, time);
}

}  // namespace dos
