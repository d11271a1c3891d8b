// Which host directory a DOS path leads to, for telling a directory a program made from whatever
// may stand at its path later, and the removal of such a directory with all it holds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

namespace {

bool Is(const struct stat& info, const DirectoryIdentity& identity) {
  return static_cast<uint64_t>(info.st_dev) == identity.device &&
         static_cast<uint64_t>(info.st_ino) == identity.inode;
}

DirectoryIdentity IdentityOf(const struct stat& info) {
  return DirectoryIdentity{true, static_cast<uint64_t>(info.st_dev),
                           static_cast<uint64_t>(info.st_ino)};
}

// The entries of an open directory other than "." and "..". False with errno when it cannot be
// read to its end.
bool ListEntries(int fd, std::vector<std::string>& names) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return false;
  }
  rewinddir(dir);
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  const int error = errno;
  closedir(dir);
  errno = error;
  return error == 0;
}

// Opens the directory `name` in `parentFd` so that it can be emptied: never through a link, never
// onto another device than `device`; its owner gets the rights that emptying needs when it lacks
// them (the tree is the caller's own). With `expected`, anything else found there is left as it is,
// its rights too. -1 with errno: EXDEV for another device, ESTALE for another directory.
int OpenToEmpty(int parentFd, const char* name, uint64_t device, struct stat& info,
                const DirectoryIdentity* expected = nullptr) {
  const auto foreign = [&](const struct stat& seen) {
    return static_cast<uint64_t>(seen.st_dev) != device ||
           (expected != nullptr && !Is(seen, *expected));
  };
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parentFd, name, kFlags);
  if (fd < 0 && errno == EACCES) {
    // Not even readable: opened up through a handle that cannot be a link.
    const int handle = openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return -1;
    struct stat seen;
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", handle);
    const bool opened = fstat(handle, &seen) == 0 && !foreign(seen) &&
                        chmod(proc, (seen.st_mode & 07777) | S_IRWXU) == 0;
    close(handle);
    if (!opened) {
      errno = EACCES;
      return -1;
    }
    fd = openat(parentFd, name, kFlags);
  }
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (foreign(info)) {
    close(fd);
    errno = static_cast<uint64_t>(info.st_dev) != device ? EXDEV : ESTALE;
    return -1;
  }
  if ((info.st_mode & S_IRWXU) != S_IRWXU && fchmod(fd, (info.st_mode & 07777) | S_IRWXU) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::string Because(const char* what, int error) {
  return std::string(what) + " (" + std::strerror(error) + ")";
}

// One directory of the walk: who it is, where, and the entries still to remove.
struct Level {
  DirectoryIdentity identity;
  std::string path;
  std::string name;  // in the level above
  std::vector<std::string> entries;
  size_t next = 0;
};

// Empties the directory open as `fd` (its identity and path in `top`), depth first, holding one
// directory open at a time: the walk climbs back through ".." only to the very directory it came
// from. Returns the descriptor of `top` (to be closed), or -1 when the tree moved under the walk.
int EmptyTree(int fd, Level top, uint64_t device, LeftBehindCallback leftBehind, void* context) {
  const auto leave = [&](const std::string& path, const std::string& why) {
    if (leftBehind != nullptr) leftBehind(path.c_str(), why.c_str(), context);
  };
  std::vector<Level> levels;
  if (!ListEntries(fd, top.entries)) leave(top.path, Because("could not be read", errno));
  levels.push_back(std::move(top));
  for (;;) {
    Level& level = levels.back();
    if (level.next < level.entries.size()) {
      const std::string& name = level.entries[level.next++];
      const std::string path = level.path + "/" + name;
      struct stat entry;
      if (fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) leave(path, Because("could not be removed", errno));
        continue;
      }
      if (!S_ISDIR(entry.st_mode)) {
        if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
          leave(path, Because("could not be removed", errno));
        }
        continue;
      }
      if (static_cast<uint64_t>(entry.st_dev) != device) {
        leave(path, "lies on another device and is left as it is");
        continue;
      }
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) continue;  // empty already
      struct stat info;
      const int child = OpenToEmpty(fd, name.c_str(), device, info);
      if (child < 0) {
        leave(path, errno == EXDEV ? std::string("lies on another device and is left as it is")
                                   : Because("could not be removed", errno));
        continue;
      }
      Level below{IdentityOf(info), path, name, {}, 0};
      if (!ListEntries(child, below.entries)) leave(path, Because("could not be read", errno));
      close(fd);
      fd = child;
      levels.push_back(std::move(below));
      continue;
    }
    if (levels.size() == 1) return fd;
    const Level done = std::move(levels.back());
    levels.pop_back();
    const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    close(fd);
    if (parent < 0 || fstat(parent, &info) != 0 || !Is(info, levels.back().identity)) {
      // Moved while the walk was inside it: the walk stops rather than go where it leads.
      if (parent >= 0) close(parent);
      leave(done.path, "was moved while it was removed, and is left as it is");
      return -1;
    }
    fd = parent;
    // Not empty: what stayed in it has been named already.
    if (unlinkat(fd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY &&
        errno != EEXIST && errno != ENOENT) {
      leave(done.path, Because("could not be removed", errno));
    }
  }
}

}  // namespace

bool RemoveDirectoryTree(const char* dosPath, const DirectoryIdentity& made,
                         LeftBehindCallback leftBehind, void* context) {
  const auto leave = [&](const std::string& path, const std::string& why) {
    if (leftBehind != nullptr) leftBehind(path.c_str(), why.c_str(), context);
  };
  // The parent as the DOS layer reaches it, and the last component as it was made: whatever
  // stands there now (a link, say) is judged by this walk, not resolved.
  if (!made.known) return false;
  const char* separator = std::strrchr(dosPath, '\\');
  if (separator == nullptr || separator[1] == '\0') return false;
  const std::string parentDos(dosPath, separator);
  const auto parentHost =
      dos::HostPath(parentDos.size() == 2 ? (parentDos + '\\').c_str() : parentDos.c_str());
  if (!parentHost) return false;
  const std::string parentPath = *parentHost;
  const std::string name = separator + 1;
  const std::string host = (parentPath == "/" ? "" : parentPath) + "/" + name;

  const int parentFd = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) {
    if (errno != ENOENT) leave(host, Because("could not be removed", errno));
    return false;
  }
  struct stat info;
  const int fd = OpenToEmpty(parentFd, name.c_str(), made.device, info, &made);
  if (fd < 0) {
    // Gone (the installer's own doing), or something else in its place: nothing of this run's
    // to remove there.
    if (errno != ENOENT) {
      leave(host, "is no longer the directory this run made, and is left as it is");
    }
    close(parentFd);
    return false;
  }
  const int topFd = EmptyTree(fd, Level{made, host, name, {}, 0}, made.device, leftBehind, context);
  if (topFd < 0) {
    close(parentFd);
    return false;
  }
  close(topFd);
  // Removed only while its path still leads to it.
  struct stat now;
  bool removed = false;
  if (fstatat(parentFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !Is(now, made)) {
    leave(host, "is no longer the directory this run made, and is left as it is");
  } else if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0) {
    removed = true;
  } else if (errno == ENOTEMPTY || errno == EEXIST) {
    leave(host, "is left with what could not be removed");
  } else {
    leave(host, Because("could not be removed", errno));
  }
  close(parentFd);
  return removed;
}
