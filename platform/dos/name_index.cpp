// Indexes of the directories the lookup had to read, so that a miss of the exact name does not
// read the whole directory again for every file made in it.
//
// An index is kept true by inotify: the kernel queues every entry made, removed or renamed in a
// watched directory, by this process or any other, before the call that changed it returns, and
// the queue is applied here before an index answers. Where no watch can be had (no inotify, no
// /proc, a filesystem that another host may change), the caller reads the directory itself.
//
// A move is the one event that can lie: an exchange (renameat2 RENAME_EXCHANGE) of a and b queues
// "a moved to b" then "b moved to a", which replayed drops b though both names remain, and no
// event sequence tells it from two plain renames. So a name a move touched is only marked, and
// looked up in the directory itself before the index answers again.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "platform/dos/dos_internal.h"

namespace dos::detail {
namespace {

constexpr std::size_t kMaxIndexes = 8;
constexpr std::size_t kMaxMoved = 4096;  // beyond, reading the directory again is cheaper
constexpr uint32_t kWatched =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// (key, host name) pairs: the first pair of a key holds its byte-wise smallest host name.
using Keyed = std::set<std::pair<std::string, std::string>>;

struct Index {
  dev_t device = 0;
  ino_t inode = 0;
  int watch = -1;
  uint64_t used = 0;
  Keyed byFold;                 // Fold(name)
  Keyed byShort;                // ShortName(name)
  std::set<std::string> moved;  // names a move touched, whether they are here still unknown
  bool stale = false;           // too many moves: to be read again
};

struct Indexes {
  int fd = -1;
  pid_t owner = 0;  // a forked child must not read the queue its parent reads
  bool tried = false;
  uint64_t clock = 0;
  std::vector<Index> list;
};

Indexes& State() {
  static Indexes state;
  return state;
}

void Add(Index& index, const std::string& name) {
  index.byFold.emplace(Fold(name), name);
  index.byShort.emplace(ShortName(name), name);
}

void Remove(Index& index, const std::string& name) {
  index.byFold.erase({Fold(name), name});
  index.byShort.erase({ShortName(name), name});
}

void DropAll(Indexes& state) {
  for (const Index& index : state.list) inotify_rm_watch(state.fd, index.watch);
  state.list.clear();
}

Index* ByWatch(Indexes& state, int watch) {
  for (Index& index : state.list) {
    if (index.watch == watch) return &index;
  }
  return nullptr;
}

void Forget(Indexes& state, const Index* index) {
  state.list.erase(state.list.begin() + (index - state.list.data()));
}

void Drop(Indexes& state, const Index* index) {
  inotify_rm_watch(state.fd, index->watch);
  Forget(state, index);
}

void Apply(Indexes& state, const inotify_event& event) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    DropAll(state);
    return;
  }
  Index* index = ByWatch(state, event.wd);
  if (index == nullptr) return;
  if ((event.mask & IN_IGNORED) != 0) {
    Forget(state, index);
  } else if ((event.mask & IN_DELETE_SELF) != 0) {
    Drop(state, index);
  } else if (event.len > 0 && (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
    if (index->moved.size() >= kMaxMoved) {
      index->stale = true;
    } else {
      index->moved.emplace(event.name);
    }
  } else if (event.len > 0 && (event.mask & IN_CREATE) != 0) {
    Add(*index, event.name);
  } else if (event.len > 0 && (event.mask & IN_DELETE) != 0) {
    Remove(*index, event.name);
  }
}

// Applies every change queued so far; false when the queue cannot be read.
bool Drain(Indexes& state) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t got = read(state.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    if (got <= 0) return false;
    for (const char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      Apply(state, *event);
      at += sizeof(inotify_event) + event->len;
    }
  }
}

// Filesystems whose every change passes through this kernel, and so through its queue.
bool ChangesAreSeen(int directoryFd) {
  struct statfs info {};
  if (fstatfs(directoryFd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool ReadInto(int directoryFd, Index& index) {
  return ForEachEntryName(openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                          [&](std::string_view name) { Add(index, std::string(name)); });
}

// The rules applied while the directory is read, for a directory that has no index.
Indexed ScanFor(int directoryFd, const std::string& component, bool shortForms,
                std::string& hostName) {
  const std::string folded = Fold(component);
  const std::string shortForm = shortForms ? ShortName(component) : std::string();
  std::string byCase, byShortName;
  bool haveCase = false, haveShort = false;
  const bool listed = ForEachEntryName(
      openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), [&](std::string_view name) {
        if (Fold(name) == folded) {
          if (!haveCase || name < byCase) byCase = name;
          haveCase = true;
        } else if (shortForms && !haveCase && ShortName(name) == shortForm) {
          if (!haveShort || name < byShortName) byShortName = name;
          haveShort = true;
        }
      });
  if (!listed) return Indexed::Unknown;
  if (!haveCase && !haveShort) return Indexed::Missing;
  hostName = haveCase ? byCase : byShortName;
  return Indexed::Found;
}

// A new index of the directory, watched before it is read so that no change slips between.
Index* Build(Indexes& state, int directoryFd, const struct stat& info) {
  if (!ChangesAreSeen(directoryFd)) return nullptr;
  if (state.list.size() >= kMaxIndexes) {
    Index* oldest = &state.list.front();
    for (Index& index : state.list) {
      if (index.used < oldest->used) oldest = &index;
    }
    Drop(state, oldest);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(directoryFd);
  int watch = inotify_add_watch(state.fd, self.c_str(), kWatched);
  if (watch < 0) return nullptr;
  Index index;
  index.device = info.st_dev;
  index.inode = info.st_ino;
  index.watch = watch;
  if (ByWatch(state, watch) != nullptr || !ReadInto(directoryFd, index)) {
    if (ByWatch(state, watch) == nullptr) inotify_rm_watch(state.fd, watch);
    return nullptr;
  }
  state.list.push_back(std::move(index));
  if (!Drain(state)) return nullptr;
  return ByWatch(state, watch);
}

bool Open(Indexes& state) {
  if (state.tried && state.owner != getpid()) {
    // The queue is shared with the parent: leave it to the parent and start a new one.
    if (state.fd >= 0) close(state.fd);
    state = Indexes{};
  }
  if (!state.tried) {
    state.tried = true;
    state.owner = getpid();
    state.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  return state.fd >= 0;
}

// Settles each name a move touched by looking it up in the directory; false when one cannot be
// (the index is then no longer to be trusted).
bool SettleMoves(int directoryFd, Index& index) {
  if (index.stale) return false;
  for (const std::string& name : index.moved) {
    struct stat info {};
    if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      Add(index, name);
    } else if (errno == ENOENT) {
      Remove(index, name);
    } else {
      return false;
    }
  }
  index.moved.clear();
  return true;
}

bool Pick(const Keyed& keyed, const std::string& key, std::string& hostName) {
  auto first = keyed.lower_bound({key, std::string()});
  if (first == keyed.end() || first->first != key) return false;
  hostName = first->second;
  return true;
}

}  // namespace

Indexed LookUpName(int directoryFd, const std::string& component, bool shortForms,
                   std::string& hostName) {
  Indexes& state = State();
  if (!Open(state)) return ScanFor(directoryFd, component, shortForms, hostName);
  if (!Drain(state)) {
    DropAll(state);
    return ScanFor(directoryFd, component, shortForms, hostName);
  }
  struct stat info {};
  if (fstat(directoryFd, &info) != 0) return Indexed::Unknown;
  Index* index = nullptr;
  for (Index& each : state.list) {
    if (each.device == info.st_dev && each.inode == info.st_ino) index = &each;
  }
  if (index != nullptr && !SettleMoves(directoryFd, *index)) {
    Drop(state, index);
    index = nullptr;
  }
  if (index == nullptr) index = Build(state, directoryFd, info);
  if (index != nullptr && !SettleMoves(directoryFd, *index)) {
    Drop(state, index);
    index = nullptr;
  }
  if (index == nullptr) return ScanFor(directoryFd, component, shortForms, hostName);
  index->used = ++state.clock;
  // The rules' order: a name equal ignoring case, else one of the same 8.3 form.
  if (Pick(index->byFold, Fold(component), hostName) ||
      (shortForms && Pick(index->byShort, ShortName(component), hostName))) {
    return Indexed::Found;
  }
  return Indexed::Missing;
}

}  // namespace dos::detail

namespace dos {

std::optional<std::string> HostNameIgnoringCase(int directoryFd, const std::string& name) {
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
  std::string hostName;
  if (detail::LookUpName(directoryFd, name, false, hostName) != detail::Indexed::Found) {
    return std::nullopt;
  }
  return hostName;
}

}  // namespace dos
