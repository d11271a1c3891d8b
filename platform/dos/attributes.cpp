// The DOS attribute byte on a host entry, and the date and time DOS programs ask for.
//
// Read-only is the owner's write bit and the directory bit is the host's. Hidden, system and
// archive live in the user extended attribute "user.dos.attributes" (one byte); without it a
// file reads as archive (as DOS marks every new or written file) and a directory as nothing.
#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <ctime>

#include "platform/dos/dos_internal.h"
#include "platform/dos/host_tree.h"

namespace dos::detail {

namespace {

constexpr const char* kAttributeName = "user.dos.attributes";
constexpr uint8_t kKeptBits = 0x02 | 0x04 | 0x20;

bool ReadExtra(int fd, const std::string& hostPath, uint8_t& value) {
  unsigned char byte = 0;
  ssize_t length = fd >= 0 ? fgetxattr(fd, kAttributeName, &byte, 1)
                           : lgetxattr(hostPath.c_str(), kAttributeName, &byte, 1);
  if (length != 1) return false;
  value = byte & kKeptBits;
  return true;
}

}  // namespace

uint8_t AttributesFromStat(const struct stat& info, int fd, const std::string& hostPath) {
  uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= 0x10;
  if (IsReadOnly(info)) attributes |= 0x01;
  uint8_t extra = 0;
  if (ReadExtra(fd, hostPath, extra)) {
    attributes |= extra;
  } else if (!S_ISDIR(info.st_mode)) {
    attributes |= 0x20;
  }
  return attributes;
}

bool StoreExtraAttributes(int fd, const std::string& hostPath, uint8_t attributes) {
  const unsigned char byte = attributes & kKeptBits;
  int result = fd >= 0 ? fsetxattr(fd, kAttributeName, &byte, 1, 0)
                       : lsetxattr(hostPath.c_str(), kAttributeName, &byte, 1, 0);
  return result == 0;
}

bool IsReadOnly(const struct stat& info) {
  return (info.st_mode & S_IWUSR) == 0;
}

void MarkArchive(int fd) {
  uint8_t extra = 0;
  if (ReadExtra(fd, {}, extra) && (extra & 0x20) == 0) StoreExtraAttributes(fd, {}, extra | 0x20);
}

mode_t ModeForAttributes(mode_t mode, uint8_t attributes) {
  mode &= 07777;
  return (attributes & 0x01) != 0 ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
}

}  // namespace dos::detail

namespace dos {

std::optional<uint8_t> HostAttributes(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return std::nullopt;
  return detail::AttributesFromStat(info, fd, {});
}

uint16_t SetHostFileAttributesOf(int fd, uint8_t attributes) {
  if ((attributes & (0x08 | 0x10)) != 0) return kAccessDenied;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return kAccessDenied;
  const mode_t mode = detail::ModeForAttributes(info.st_mode, attributes);
  if (mode != (info.st_mode & 07777) && fchmod(fd, mode) != 0) return kAccessDenied;
  // Hidden, system and archive are dropped where the filesystem keeps no user attributes.
  detail::StoreExtraAttributes(fd, {}, attributes);
  return 0;
}

uint16_t SetHostFileAttributes(int directoryFd, const std::string& name, uint8_t attributes) {
  if ((attributes & (0x08 | 0x10)) != 0) return kAccessDenied;
  const int fd = openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return detail::ErrorFromErrno(errno);
  const uint16_t error = SetHostFileAttributesOf(fd, attributes);
  close(fd);
  return error;
}

uint16_t SetHostFileStamp(int fd, uint32_t dateTime) {
  time_t seconds = 0;
  if (!HostTimeFromDos(dateTime, seconds)) return kInvalidFunction;
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  return futimens(fd, times) == 0 ? 0 : kAccessDenied;
}

Date GetDate() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return Date{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
              static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_wday)};
}

Time GetTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  return Time{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
              static_cast<uint8_t>(local.tm_sec), static_cast<uint8_t>(now.tv_nsec / 10000000)};
}

}  // namespace dos
