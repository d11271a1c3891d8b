// Files on a host directory drive, and host descriptors adopted as DOS files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/dos/host_tree.h"

namespace dos::detail {

namespace {

int OpenFlags(uint8_t access) {
  if (access == (kRead | kWrite)) return O_RDWR;
  return access == kWrite ? O_WRONLY : O_RDONLY;
}

class HostFile final : public DriveFile {
 public:
  HostFile(int fd, const struct stat& info) : fd_(fd), identity_(HostIdentity(info)) {}
  // The object owns the descriptor. Marking needs it still open, so it comes before the close, and
  // a file that was only read is left unmarked.
  ~HostFile() override {
    if (written_) MarkArchive(fd_);
    close(fd_);
  }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  FileIdentity Identity() const override { return identity_; }

  Reply Read(void* buffer, uint16_t count) override {
    return ReadDescriptor(fd_, buffer, count, false);
  }

  Reply Write(const void* buffer, uint16_t count) override {
    if (count == 0) {
      // DOS sets the file's length to the current position.
      off_t position = lseek(fd_, 0, SEEK_CUR);
      // Seeking by 0 from the current position only asks where it is. ftruncate then cuts the file
      // there, or extends it when the position lies past the end.
      if (position < 0 || ftruncate(fd_, position) != 0) return Fail(kWriteFault);
      written_ = true;
      return Succeed(0);
    }
    Reply reply = WriteDescriptor(fd_, buffer, count);
    if (reply.ok) written_ = true;
    return reply;
  }

  Reply Seek(int32_t offset, uint8_t origin) override {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    off_t position = lseek(fd_, offset, whence);
    if (position < 0) return Fail(kInvalidFunction);
    return Succeed(static_cast<uint32_t>(position));
  }

  Reply GetStamp() override {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return Fail(kAccessDenied);
    return Succeed(DosDateTimeFromHost(info.st_mtim.tv_sec));
  }

  Reply SetStamp(uint16_t date, uint16_t time) override {
    time_t seconds = 0;
    if (!HostTimeFromDos(uint32_t{date} << 16 | time, seconds)) return Fail(kInvalidFunction);
    // The access time is left as it is; only the modification time, the one GetStamp reports, is
    // set.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    if (futimens(fd_, times) != 0) return Fail(kAccessDenied);
    return Succeed(0);
  }

  uint16_t StartEmpty(uint16_t attributes) override {
    // An empty file is only stamped: a truncation makes ext4 write the data back when the file
    // is closed.
    struct stat opened {};
    // When fstat fails the file counts as not empty, so it is truncated rather than assumed to be
    // clear.
    const bool empty = fstat(fd_, &opened) == 0 && opened.st_size == 0;
    const timespec stamp[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (empty ? futimens(fd_, stamp) != 0 : ftruncate(fd_, 0) != 0) return kAccessDenied;
    // Only hidden (02h) and system (04h) are kept from the request, with archive (20h) added:
    // attributes 03h store 22h here, and the read-only bit is handled below.
    if ((attributes & 0x06) != 0) StoreExtraAttributes(fd_, {}, (attributes & 0x06) | 0x20);
    if ((attributes & 0x01) != 0) {
      struct stat info {};
      // Permissions are checked when a file is opened, so the handle being created can still write
      // after its file has become read-only.
      if (fstat(fd_, &info) == 0) fchmod(fd_, ModeForAttributes(info.st_mode, 0x01));
    }
    return 0;
  }

 private:
  int fd_;
  FileIdentity identity_;
  bool written_ = false;
};

// Takes fd over either way.
uint16_t Wrap(int fd, std::unique_ptr<DriveFile>& out) {
  // errno still belongs to the open that produced fd, so it must be read before any other call.
  if (fd < 0) return ErrorFromErrno(errno);
  // Non-blocking mode was wanted for the open alone; reads and writes through the handle should
  // wait as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  uint16_t error = HostFileOf(fd, out);
  // HostFileOf takes the descriptor only when it succeeds, so a refused one has to be closed here
  // or it would leak.
  if (error != 0) close(fd);
  return error;
}

}  // namespace

// Whatever has no case of its own becomes 5, including EEXIST from an exclusive create.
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

// With `once` the first successful read is the answer, so a console line comes back without
// waiting for `count` bytes. Otherwise short reads are joined until the count or the end of the
// file is reached, and an end at once gives 0.
Reply ReadDescriptor(int fd, void* buffer, uint16_t count, bool once) {
  auto* bytes = static_cast<char*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = read(fd, bytes + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Bytes already read have moved the file position, so they are reported as a short count
      // instead of being lost behind an error.
      if (total > 0) break;
      return Fail(kReadFault);
    }
    total += static_cast<uint32_t>(got);
    if (got == 0 || once) break;
  }
  return Succeed(total);
}

// Repeats partial writes until all is written. With room for 600 of 1000 bytes, the first write
// takes 600, the next fails with ENOSPC, and the reply is a successful 600.
Reply WriteDescriptor(int fd, const void* buffer, uint16_t count) {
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
  return Succeed(total);
}

// The last member is 0 for host files, while FatFile puts its entry position plus 1 there, so a
// file inside an image never shares an identity with the image file itself.
FileIdentity HostIdentity(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), 0};
}

// On failure the descriptor remains the caller's: AdoptHostFile relies on this, and Wrap closes
// it.
uint16_t HostFileOf(int fd, std::unique_ptr<DriveFile>& out) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return kAccessDenied;
  out.reset(new (std::nothrow) HostFile(fd, info));
  return out == nullptr ? kNotEnoughMemory : 0;
}

uint16_t HostTree::Open(const Location& existing, uint8_t access, std::unique_ptr<DriveFile>& out) {
  if (!S_ISREG(existing.info.st_mode)) return kAccessDenied;
  if ((access & kWrite) != 0 && IsReadOnly(existing.info)) return kAccessDenied;
  // The checks above use what was found when the path was resolved, and the name may have been
  // replaced since. O_NONBLOCK keeps the open from hanging on a FIFO, and HostFileOf tests the
  // opened descriptor again.
  return Wrap(OpenBeneath(rootFd_, JoinRelative(existing.parent, existing.name),
                          OpenFlags(access) | O_NOCTTY | O_NONBLOCK),
              out);
}

uint16_t HostTree::Create(const Location& location, std::unique_ptr<DriveFile>& out) {
  if (location.exists) {
    // An existing symlink is never written through, wherever it points.
    if (location.isLink || !S_ISREG(location.info.st_mode)) return kAccessDenied;
    if (IsReadOnly(location.info)) return kAccessDenied;
    // Opened without O_TRUNC: the contents must survive until CreateFile has checked sharing and
    // calls StartEmpty.
    return Wrap(OpenBeneath(rootFd_, JoinRelative(location.parent, location.name),
                            O_RDWR | O_NOCTTY | O_NONBLOCK),
                out);
  }
  if (!IsValidComponent(location.dosName, false)) return kPathNotFound;
  const std::string name = ShortName(location.dosName);
  if (name.empty()) return kPathNotFound;
  // O_EXCL makes the create fail if the name has appeared since the lookup, so a file that was not
  // checked above is never opened here.
  return Wrap(OpenBeneath(rootFd_, JoinRelative(location.parent, name),
                          O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK, 0666),
              out);
}

}  // namespace dos::detail
