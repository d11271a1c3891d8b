#include "tools/arv/output/output_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/dos.h"
#include "tools/arv/text/code_page.h"

namespace arv {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string ErrnoText(int error) {
  return std::generic_category().message(error);
}

void CloseCurrent(OutputTree& tree) {
  if (tree.fd >= 0 && tree.fd != tree.rootFd) close(tree.fd);
  tree.fd = -1;
  tree.at.clear();
}

// A name outside ASCII, compared by its characters: the DOS layer folds byte by byte in the
// Windows character set, which is no case rule for UTF-8 names.
std::optional<std::string> FindUnicodeName(int directoryFd, const std::string& name) {
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
  int fd = openat(directoryFd, ".", kDirectoryFlags);
  DIR* directory = fd < 0 ? nullptr : fdopendir(fd);
  if (directory == nullptr) {
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  const std::string folded = UpperText(name);
  std::optional<std::string> found;
  while (const dirent* entry = readdir(directory)) {
    std::string candidate = entry->d_name;
    if (!Utf8Characters(candidate) || UpperText(candidate) != folded) continue;
    if (!found || candidate < *found) found = std::move(candidate);
  }
  closedir(directory);
  return found;
}

// The host entry in `directoryFd` that is `name` ignoring case, exact spelling first.
std::optional<std::string> FindName(int directoryFd, const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return FindUnicodeName(directoryFd, name);
  }
  return dos::HostNameIgnoringCase(directoryFd, name);
}

// Opens (making it when missing) the directory `name` inside `parentFd`; -1 with `why` set.
int OpenOrMakeDirectory(int parentFd, const std::string& name, std::string& why) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<std::string> existing = FindName(parentFd, name);
    if (!existing) {
      if (mkdirat(parentFd, name.c_str(), 0777) == 0 || errno == EEXIST) continue;
      why = "cannot make directory " + name + ": " + ErrnoText(errno);
      return -1;
    }
    struct stat info {};
    if (fstatat(parentFd, existing->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      why = "refused: a symbolic link stands where the directory " + *existing + " belongs";
      return -1;
    }
    if (!S_ISDIR(info.st_mode)) {
      why = "a file stands where the directory " + *existing + " belongs";
      return -1;
    }
    int fd = openat(parentFd, existing->c_str(), kDirectoryFlags);
    if (fd >= 0) return fd;
    why = "cannot open directory " + *existing + ": " + ErrnoText(errno);
    return -1;
  }
  why = "the directory " + name + " keeps changing";
  return -1;
}

}  // namespace

Entered EnterDirectory(OutputTree& tree, const std::vector<std::string>& directories,
                       std::string& why) {
  if (tree.fd >= 0 && tree.at == directories) return Entered::Yes;
  if (tree.rootFd < 0) {
    std::error_code error;
    std::filesystem::create_directories(tree.root, error);
    tree.rootFd = open(tree.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tree.rootFd < 0) {
      why = error ? error.message() : ErrnoText(errno);
      return Entered::RootUnusable;
    }
  }
  CloseCurrent(tree);
  int fd = tree.rootFd;
  std::vector<std::string> at;
  for (const std::string& name : directories) {
    int next = OpenOrMakeDirectory(fd, name, why);
    if (fd != tree.rootFd) close(fd);
    if (next < 0) return Entered::EntryRefused;
    fd = next;
    at.push_back(name);
  }
  tree.fd = fd;
  tree.at = std::move(at);
  return Entered::Yes;
}

std::optional<std::string> ExistingName(OutputTree& tree, const std::string& name) {
  return FindName(tree.fd, name);
}

std::optional<TemporaryFile> CreateTemporaryFile(OutputTree& tree, std::string& why) {
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "ARV%05X.TMP",
                  (static_cast<unsigned>(getpid()) * 64 + attempt) & 0xFFFFF);
    int fd = openat(tree.fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return TemporaryFile{name, fd};
    if (errno != EEXIST) {
      why = "cannot create a file: " + ErrnoText(errno);
      return std::nullopt;
    }
  }
  why = "cannot create a file: no free temporary name";
  return std::nullopt;
}

Placed MoveIntoPlace(OutputTree& tree, const std::string& temporary, const std::string& name,
                     bool replace, std::string& why) {
  const char* from = temporary.c_str();
  const char* to = name.c_str();
  if (replace) {
    if (renameat(tree.fd, from, tree.fd, to) == 0) return Placed::Yes;
  } else if (renameat2(tree.fd, from, tree.fd, to, RENAME_NOREPLACE) == 0) {
    return Placed::Yes;
  } else if (errno == EEXIST) {
    return Placed::NameTaken;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // No atomic no-replace rename here: a second link fails on a taken name just as well.
    if (linkat(tree.fd, from, tree.fd, to, 0) == 0) {
      unlinkat(tree.fd, from, 0);
      return Placed::Yes;
    }
    if (errno == EEXIST) return Placed::NameTaken;
    // Nor hard links (FAT and the like): test, then rename; only a racing writer can lose.
    struct stat info {};
    if (fstatat(tree.fd, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return Placed::NameTaken;
    if (renameat(tree.fd, from, tree.fd, to) == 0) return Placed::Yes;
  }
  why = "cannot rename into place: " + ErrnoText(errno);
  return Placed::Failed;
}

void RemoveFile(const OutputTree& tree, const std::string& name) {
  unlinkat(tree.fd, name.c_str(), 0);
}

void CloseOutputTree(OutputTree& tree) {
  CloseCurrent(tree);
  if (tree.rootFd >= 0) close(tree.rootFd);
  tree.rootFd = -1;
}

}  // namespace arv
