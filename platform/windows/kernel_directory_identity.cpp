// Which host directory a DOS path leads to, for telling a directory a program made from whatever
// may stand at its path later.
#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/windows/kernel.h"

DirectoryIdentity IdentifyDirectory(const char* dosPath) {
  // The create form keeps a symlink at the end unresolved and refuses it.
  const auto host = dos::HostPathForCreate(dosPath);
  struct stat info;
  if (!host || lstat(host->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return DirectoryIdentity{true, static_cast<uint64_t>(info.st_dev),
                           static_cast<uint64_t>(info.st_ino)};
}

bool SameDirectory(const DirectoryIdentity& a, const DirectoryIdentity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}
