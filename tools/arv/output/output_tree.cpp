#include "tools/arv/output/output_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Most directories held open at once: a share of the descriptors the process may open, so that
// the files in work always find one. Beyond, the ones not in use are closed and resolved again
// when next needed.
std::size_t MostResolved() {
  static const std::size_t most = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return std::size_t{64};
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 8), 1, 64);
  }();
  return most;
}

std::string PlacedKey(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return UpperText(name);
  }
  std::string key = name;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// The name a directory the run made holds that is `name` ignoring case.
std::optional<std::string> PlacedName(const OutputDirectory& directory, const std::string& name) {
  auto found = directory.placed.find(PlacedKey(name));
  if (found == directory.placed.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> NameIn(const OutputDirectory& directory, const std::string& name) {
  if (directory.madeHere) return PlacedName(directory, name);
  return FindName(directory.fd, name);
}

std::shared_ptr<OutputDirectory> Opened(int fd, bool madeHere) {
  auto directory = std::make_shared<OutputDirectory>();
  directory->fd = fd;
  directory->madeHere = madeHere;
  return directory;
}

// Makes the directory `name` in `parent` and opens it; null with `why` set, or with `taken` when
// something of that name stands there after all (made meanwhile, or missed by the lookup).
std::shared_ptr<OutputDirectory> MakeDirectory(OutputDirectory& parent, const std::string& name,
                                               std::string& why, bool& taken) {
  taken = false;
  if (mkdirat(parent.fd, name.c_str(), 0777) != 0) {
    taken = errno == EEXIST;
    if (!taken) why = "cannot make directory " + name + ": " + ErrnoText(errno);
    return nullptr;
  }
  if (parent.madeHere) parent.placed[PlacedKey(name)] = name;
  int fd = openat(parent.fd, name.c_str(), kDirectoryFlags);
  if (fd >= 0) return Opened(fd, true);
  why = "cannot open directory " + name + ": " + ErrnoText(errno);
  return nullptr;
}

// Opens (making it when missing) the directory `name` inside `parent`; null with `why` set.
std::shared_ptr<OutputDirectory> OpenOrMakeDirectory(OutputDirectory& parent,
                                                     const std::string& name, std::string& why) {
  bool taken = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Once a name was found taken, the host is asked, whoever made the directory.
    std::optional<std::string> existing = taken ? FindName(parent.fd, name) : NameIn(parent, name);
    if (!existing) {
      std::shared_ptr<OutputDirectory> made = MakeDirectory(parent, name, why, taken);
      if (made != nullptr || !taken) return made;
      continue;
    }
    struct stat info {};
    if (fstatat(parent.fd, existing->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      why = "refused: a symbolic link stands where the directory " + *existing + " belongs";
      return nullptr;
    }
    if (!S_ISDIR(info.st_mode)) {
      why = "a file stands where the directory " + *existing + " belongs";
      return nullptr;
    }
    int fd = openat(parent.fd, existing->c_str(), kDirectoryFlags);
    if (fd >= 0) return Opened(fd, false);
    why = "cannot open directory " + *existing + ": " + ErrnoText(errno);
    return nullptr;
  }
  why = "the directory " + name + " keeps changing";
  return nullptr;
}

// The destination, made when missing (and then known to be the run's own).
std::shared_ptr<OutputDirectory> OpenRoot(const std::filesystem::path& root, std::string& why) {
  bool made = mkdir(root.c_str(), 0777) == 0;
  std::error_code error;
  if (!made && errno == ENOENT) {
    std::filesystem::create_directories(root.parent_path(), error);
    made = mkdir(root.c_str(), 0777) == 0;
  }
  if (!made) std::filesystem::create_directories(root, error);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = error ? error.message() : ErrnoText(errno);
    return nullptr;
  }
  return Opened(fd, made);
}

void MakeCurrent(OutputTree& tree, const std::vector<std::string>& at,
                 std::shared_ptr<OutputDirectory> directory) {
  tree.at = at;
  tree.fd = directory->fd;
  tree.current = std::move(directory);
}

}  // namespace

OutputDirectory::~OutputDirectory() {
  if (fd >= 0) close(fd);
}

OutputTree TreeAt(const std::filesystem::path& root, std::shared_ptr<OutputDirectory> directory) {
  OutputTree tree;
  tree.root = root;
  MakeCurrent(tree, {}, std::move(directory));
  return tree;
}

bool Resolved(const OutputTree& tree, const std::vector<std::string>& directories) {
  return tree.resolved.count(directories) != 0;
}

Entered EnterDirectory(OutputTree& tree, const std::vector<std::string>& directories,
                       std::string& why) {
  if (tree.current != nullptr && tree.at == directories) return Entered::Yes;
  if (auto found = tree.resolved.find(directories); found != tree.resolved.end()) {
    MakeCurrent(tree, directories, found->second);
    return Entered::Yes;
  }
  auto rootEntry = tree.resolved.find({});
  std::shared_ptr<OutputDirectory> directory;
  if (rootEntry == tree.resolved.end()) {
    directory = OpenRoot(tree.root, why);
    if (directory == nullptr) return Entered::RootUnusable;
  } else {
    directory = rootEntry->second;
  }
  if (tree.resolved.size() >= MostResolved()) tree.resolved.clear();
  tree.resolved[{}] = directory;
  std::vector<std::string> at;
  for (const std::string& name : directories) {
    at.push_back(name);
    std::shared_ptr<OutputDirectory>& known = tree.resolved[at];
    if (known == nullptr) known = OpenOrMakeDirectory(*directory, name, why);
    if (known == nullptr) {
      tree.resolved.erase(at);
      return Entered::EntryRefused;
    }
    directory = known;
  }
  MakeCurrent(tree, directories, std::move(directory));
  return Entered::Yes;
}

std::optional<std::string> ExistingName(OutputTree& tree, const std::string& name) {
  if (tree.current == nullptr) return FindName(tree.fd, name);
  return NameIn(*tree.current, name);
}

std::optional<TemporaryFile> CreateTemporaryFile(OutputTree& tree, std::string& why) {
  // The name after the last one taken comes first: the files still in work hold the ones before.
  static unsigned next = 0;
  const auto base = static_cast<unsigned>(getpid()) * 64;
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    char name[16];
    const unsigned slot = (next + attempt) % 64;
    std::snprintf(name, sizeof name, "ARV%05X.TMP", (base + slot) & 0xFFFFF);
    int fd = openat(tree.fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      next = slot + 1;
      return TemporaryFile{name, fd};
    }
    if (errno != EEXIST) {
      why = "cannot create a file: " + ErrnoText(errno);
      return std::nullopt;
    }
  }
  why = "cannot create a file: no free temporary name";
  return std::nullopt;
}

namespace {

Placed NotePlaced(OutputTree& tree, const std::string& name) {
  if (tree.current != nullptr && tree.current->madeHere) {
    tree.current->placed[PlacedKey(name)] = name;
  }
  return Placed::Yes;
}

}  // namespace

Placed MoveIntoPlace(OutputTree& tree, const std::string& temporary, const std::string& name,
                     bool replace, std::string& why) {
  const char* from = temporary.c_str();
  const char* to = name.c_str();
  if (replace) {
    if (renameat(tree.fd, from, tree.fd, to) == 0) return NotePlaced(tree, name);
  } else if (renameat2(tree.fd, from, tree.fd, to, RENAME_NOREPLACE) == 0) {
    return NotePlaced(tree, name);
  } else if (errno == EEXIST) {
    return Placed::NameTaken;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // No atomic no-replace rename here: a second link fails on a taken name just as well.
    if (linkat(tree.fd, from, tree.fd, to, 0) == 0) {
      unlinkat(tree.fd, from, 0);
      return NotePlaced(tree, name);
    }
    if (errno == EEXIST) return Placed::NameTaken;
    // Nor hard links (FAT and the like): test, then rename; only a racing writer can lose.
    struct stat info {};
    if (fstatat(tree.fd, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return Placed::NameTaken;
    if (renameat(tree.fd, from, tree.fd, to) == 0) return NotePlaced(tree, name);
  }
  why = "cannot rename into place: " + ErrnoText(errno);
  return Placed::Failed;
}

void RemoveFile(const OutputTree& tree, const std::string& name) {
  unlinkat(tree.fd, name.c_str(), 0);
}

void CloseOutputTree(OutputTree& tree) {
  tree.current.reset();
  tree.resolved.clear();
  tree.at.clear();
  tree.fd = -1;
}

}  // namespace arv
