// The source disks as an installer sees them: images unpacked into a private directory of the
// run, since a program started on this host reaches only host files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk_set.h"
#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "platform/windows/kernel_tasks.h"

namespace {

std::vector<std::string> sourceImages;

struct ConflictRelay {
  SourceConflictCallback callback;
  void* context;
};

void RelayConflict(const char* path, int keptDisk, int otherDisk, void* context) {
  const auto* relay = static_cast<const ConflictRelay*>(context);
  if (relay->callback != nullptr) relay->callback(path, keptDisk, otherDisk, relay->context);
}

}  // namespace

void kernel_tasks::SetSourceDiskImages(std::vector<std::string> images) {
  sourceImages = std::move(images);
}

const std::vector<std::string>& SourceDiskImages() {
  return sourceImages;
}

uint16_t UnpackSourceDisks(const char* dosPath, DirectoryIdentity* made,
                           SourceConflictCallback conflict, void* context,
                           SourceDiskFailure* failure) {
  SourceDiskFailure local;
  SourceDiskFailure& why = failure != nullptr ? *failure : local;
  why = SourceDiskFailure{};
  const auto host = dos::HostPathForCreate(dosPath);
  if (!host) return dos::kPathNotFound;
  // Made here, never taken over: whatever stands at the path is someone else's.
  if (mkdir(host->c_str(), 0700) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? dos::kPathNotFound : dos::kAccessDenied;
  }
  const int fd = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    if (fd >= 0) close(fd);
    rmdir(host->c_str());
    return dos::kAccessDenied;
  }
  if (made != nullptr) {
    *made = DirectoryIdentity{true, static_cast<uint64_t>(info.st_dev),
                              static_cast<uint64_t>(info.st_ino)};
  }
  // The umask had its say at the make; the directory is the run's alone.
  fchmod(fd, 0700);
  ConflictRelay relay{conflict, context};
  dos::DiskSetFailure failed;
  const bool unpacked = dos::UnpackDiskSet(sourceImages, fd, RelayConflict, &relay, failed);
  close(fd);
  if (unpacked) return 0;
  why.disk = failed.disk;
  why.path = failed.path;
  why.detail = failed.detail;
  return failed.code;
}
