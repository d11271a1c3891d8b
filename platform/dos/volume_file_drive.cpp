// A drive that holds one file, read-only: a volume of an archive kept as a file of its own
// (SETUPMN.002 beside SETUPMN.001), shown under the name the archive was opened by, as the floppy
// it was copied from showed it. The reader reopens the same path for every disk of a set, so a
// set of such files is read by mounting each in turn. The host file is opened by its path at each
// open, so a file renamed into place in the meantime is the one read.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

namespace {

constexpr uint8_t kFileAttributes = 0x01 | 0x20;  // read-only, archive

class VolumeFileDrive final : public ReadOnlyVolume {
 public:
  VolumeFileDrive(std::string hostFile, std::string name)
      : hostFile_(std::move(hostFile)), name_(std::move(name)) {}

  uint16_t Enter(const HostDirectory& current, Trail& out) override {
    out = Trail{};
    return current.empty() ? 0 : kPathNotFound;
  }

  uint16_t LookUp(const Trail& trail, const std::string& component, bool exactName,
                  Location& out) override {
    if (!trail.names.empty()) return kPathNotFound;
    const bool named = exactName ? component == name_ : ShortName(component) == ShortName(name_);
    if (!named) return 0;
    if (stat(hostFile_.c_str(), &out.info) != 0 || !S_ISREG(out.info.st_mode)) return 0;
    out.name = name_;
    out.exists = true;
    out.isDirectory = false;
    return 0;
  }

  uint16_t LinkTarget(const Trail&, const std::string&, std::string&, bool&) override {
    return kAccessDenied;
  }

  uint16_t DescribeDirectory(const Trail& trail, Location& out) override {
    if (!trail.names.empty()) return kPathNotFound;
    out.parent.clear();
    out.name.clear();
    out.exists = true;
    out.isDirectory = true;
    return 0;
  }

  uint8_t Attributes(const Location& existing) override {
    return IsRoot(existing) ? kDirectoryBit : kFileAttributes;
  }

  std::pair<uint64_t, uint64_t> Identity(const Location& existing) override {
    const FileIdentity file = HostIdentity(existing.info);
    // The root is no host entry: it is told apart from the file by a number no inode takes.
    return IsRoot(existing) ? std::pair<uint64_t, uint64_t>{file.device, UINT64_MAX}
                            : std::pair<uint64_t, uint64_t>{file.device, file.inode};
  }

  std::optional<std::string> HostPath(const Location& existing) override {
    if (IsRoot(existing)) return std::nullopt;
    return hostFile_;
  }
  std::optional<std::string> HostPathForCreate(const Location&) override { return std::nullopt; }

  uint16_t Search(const Location& directory, const std::string& last, const char fields[11],
                  uint8_t mask, std::vector<Found>& out) override {
    if (uint16_t error = PatternError(last)) return error;
    if (!IsRoot(directory)) return kNoMoreFiles;
    struct stat info {};
    const std::string shown = ShortName(name_);
    if (stat(hostFile_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !MaskAllows(kFileAttributes, mask) || !Matches(shown, fields)) {
      return 0;
    }
    Found one{};
    one.attribute = kFileAttributes;
    const uint32_t stamp = DosDateTimeFromHost(info.st_mtim.tv_sec);
    one.date = static_cast<uint16_t>(stamp >> 16);
    one.time = static_cast<uint16_t>(stamp);
    one.size = info.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(info.st_size);
    shown.copy(one.name, 12);
    out.push_back(one);
    return 0;
  }

  uint16_t Open(const Location& existing, uint8_t access,
                std::unique_ptr<DriveFile>& out) override {
    if (IsRoot(existing) || (access & kWrite) != 0) return kAccessDenied;
    const int fd = open(hostFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return kAccessDenied;
    const uint16_t error = HostFileOf(fd, out);
    if (error != 0) close(fd);
    return error;
  }

 private:
  std::string hostFile_;  // canonical
  std::string name_;
};

}  // namespace

uint16_t MountVolumeFile(const std::string& hostFile, const std::string& name,
                         std::unique_ptr<Volume>& out) {
  char canonical[PATH_MAX];
  struct stat info {};
  if (realpath(hostFile.c_str(), canonical) == nullptr) return kFileNotFound;
  if (stat(canonical, &info) != 0 || !S_ISREG(info.st_mode)) return kAccessDenied;
  if (name.empty() || !IsValidComponent(name, false)) return kFileNotFound;
  out.reset(new (std::nothrow) VolumeFileDrive(canonical, name));
  return out == nullptr ? kNotEnoughMemory : 0;
}

}  // namespace dos::detail
