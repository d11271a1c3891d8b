// The host directory drive: paths, listings and changes.
//
// A DOS component names, in this order of preference: the host entry of exactly that name; the
// entry equal to it ignoring case; the entry whose 8.3 form (ShortName) equals the component's.
// Among several entries of one kind the byte-wise smallest host name wins. Entries are listed in
// byte order of their host names, after "." and ".." (which a directory other than the root
// shows, as on DOS); links show as what they lead to, and entries that are neither files nor
// directories (or links that lead outside or nowhere) are left out.
#include "platform/dos/host_tree.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dos::detail {

namespace {

// The host name a DOS component stands for in the directory, or false.
bool LookUpIn(int directoryFd, const std::string& component, std::string& hostName,
              struct stat& info) {
  // The component is tried as typed before the name index is asked, so an exact host name wins
  // over entries that differ in case. AT_SYMLINK_NOFOLLOW makes a link answer as itself; whether
  // to follow it is decided later in the walk.
  if (fstatat(directoryFd, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    hostName = component;
    return true;
  }
  // The index yields only a name, so a second stat fills info. An entry that has vanished from the
  // host since it was indexed fails here and counts as not found.
  return LookUpName(directoryFd, component, true, hostName) == Indexed::Found &&
         fstatat(directoryFd, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// True when the directory is its drive's current directory or holds it.
bool HoldsCurrentDirectory(const Location& location) {
  // Compares whole names from the root down, within the location's own drive. With the current
  // directory GAMES/DOOM, GAMES and GAMES/DOOM give true, while GAMES/DO gives false.
  HostDirectory directory = location.parent;
  directory.push_back(location.name);
  const HostDirectory& current = DriveAt(location.drive).current;
  // A shorter path cannot lie at or below the directory, and this test also keeps the loop's index
  // inside current.
  if (current.size() < directory.size()) return false;
  for (std::size_t i = 0; i < directory.size(); ++i) {
    if (current[i] != directory[i]) return false;
  }
  return true;
}

// The name a new entry gets, or empty when DOS could not hold the name.
std::string NewName(const Location& location) {
  return NewEntryName(location.dosName).value_or(std::string());
}

// Builds a search result from the stat data already in entry.info. The packed stamp holds the date
// in its high 16 bits and the time in its low 16. At most 12 bytes of name are copied, the longest
// 8.3 form: eight characters, a dot and three more.
Found Describe(const Location& entry, uint8_t attribute, std::string_view name) {
  Found found{};
  found.attribute = attribute;
  const uint32_t stamp = DosDateTimeFromHost(entry.info.st_mtim.tv_sec);
  found.date = static_cast<uint16_t>(stamp >> 16);
  found.time = static_cast<uint16_t>(stamp);
  const off_t size = S_ISDIR(entry.info.st_mode) ? 0 : entry.info.st_size;
  // Sizes beyond 32 bits are pinned to the largest value instead of wrapping: a 5 GiB file shows
  // as 0xFFFFFFFF, where a bare cast would show 1 GiB.
  found.size = size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  std::memcpy(found.name, name.data(), std::min<std::size_t>(name.size(), 12));
  return found;
}

}  // namespace

int OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
  // Shared by all calls: the first ENOSYS turns openat2 off, so later opens go straight to openat.
  static bool haveOpenat2 = true;
  // An empty relative path means the root itself. The kernel refuses an empty path string, so "."
  // is passed in its place.
  const char* path = relative.empty() ? "." : relative.c_str();
  if (haveOpenat2) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode when no file is to be created, where openat would ignore it.
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, rootFd, path, &how, sizeof how);
    // Only a missing system call leads on to openat. Any other failure is returned with errno
    // untouched, so a path that openat2 refused is not tried a second way.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    haveOpenat2 = false;
  }
  // Older kernels: the walk already refused every symlink on the way.
  return openat(rootFd, path, flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

// Builds "GAMES/DOOM/WAD" from {GAMES, DOOM} and WAD. The result has no leading slash, which
// openat2 would refuse under RESOLVE_BENEATH, and it is empty for the root, which OpenBeneath
// turns into ".".
std::string JoinRelative(const HostDirectory& directory, std::string_view name) {
  std::string joined;
  for (const std::string& component : directory) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  if (!name.empty()) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  return joined;
}

uint16_t MountHostTree(const std::string& directory, std::unique_ptr<Volume>& out) {
  // O_PATH is enough because the descriptor serves only as the starting point for lookups;
  // ListNames opens a readable one of its own.
  int fd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kPathNotFound;
  // From here the HostTree owns fd and closes it in its destructor. If the allocation gives null,
  // no constructor has run and fd must be closed here.
  out.reset(new (std::nothrow) HostTree(fd, directory));
  if (out == nullptr) {
    close(fd);
    return kNotEnoughMemory;
  }
  return 0;
}

HostTree::~HostTree() {
  close(rootFd_);
}

// Gives the path as text, for the calls that take no descriptor. The root is returned as it
// stands, and a root of "/" is special-cased so that A becomes "/A" and not "//A".
std::string HostTree::PathOf(const Location& location) const {
  std::string relative = JoinRelative(location.parent, location.name);
  if (relative.empty()) return rootPath_;
  return rootPath_ == "/" ? "/" + relative : rootPath_ + "/" + relative;
}

// The change methods act on one name relative to this descriptor. The caller must close it; a
// negative value means the parent could not be opened.
int HostTree::OpenParent(const Location& location) const {
  return OpenBeneath(rootFd_, JoinRelative(location.parent), O_PATH | O_DIRECTORY);
}

// --- the walk ---

uint16_t HostTree::Enter(const HostDirectory& current, Trail& out) {
  // Opening below the root checks each name again, so the names are taken as they are.
  out.names = current;
  // Host directories are found by name alone, so the references are zeros, kept at one per name.
  out.refs.assign(current.size(), 0);
  return 0;
}

// A missing name is no error: the result is 0 with out left as the caller passed it. Only a
// directory that cannot be opened gives kPathNotFound.
uint16_t HostTree::LookUp(const Trail& trail, const std::string& component, bool exactName,
                          Location& out) {
  int directoryFd = OpenBeneath(rootFd_, JoinRelative(trail.names), O_PATH | O_DIRECTORY);
  if (directoryFd < 0) return kPathNotFound;
  std::string hostName;
  struct stat info {};
  // With exactName the component is already a host name and must match byte for byte. Otherwise
  // readme.txt from a listing could end up standing for README.TXT beside it.
  const bool found = exactName
                         ? fstatat(directoryFd, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                         : LookUpIn(directoryFd, component, hostName, info);
  close(directoryFd);
  if (!found) return 0;
  out.name = exactName ? component : std::move(hostName);
  out.exists = true;
  out.isLink = S_ISLNK(info.st_mode);
  out.isDirectory = S_ISDIR(info.st_mode);
  out.info = info;
  return 0;
}

uint16_t HostTree::LinkTarget(const Trail& trail, const std::string& name, std::string& target,
                              bool& fromRoot) {
  int directoryFd = OpenBeneath(rootFd_, JoinRelative(trail.names), O_PATH | O_DIRECTORY);
  if (directoryFd < 0) return kAccessDenied;
  char text[4096];
  ssize_t length = readlinkat(directoryFd, name.c_str(), text, sizeof text - 1);
  close(directoryFd);
  if (length <= 0) return kAccessDenied;
  // readlinkat writes no terminating zero, so the returned length alone bounds the text.
  std::string_view view(text, static_cast<std::size_t>(length));
  fromRoot = view.front() == '/';
  if (fromRoot) {
    const std::string& root = rootPath_;
    // The prefix must end at a component boundary. With the root /srv/dos, the target
    // /srv/dos/GAMES is inside and becomes /GAMES, while /srv/dosbox is refused.
    const bool inside = view.substr(0, root.size()) == root &&
                        (view.size() == root.size() || view[root.size()] == '/' || root == "/");
    if (!inside) return kAccessDenied;
    view.remove_prefix(root == "/" ? 0 : root.size());
  }
  target = view;
  return 0;
}

uint16_t HostTree::DescribeDirectory(const Trail& trail, Location& out) {
  out.parent = trail.names;
  out.name.clear();
  // Splits the trail into the directory's own name and the names above it. At the drive's root
  // there is nothing to split, and both stay empty.
  if (!out.parent.empty()) {
    out.name = out.parent.back();
    out.parent.pop_back();
  }
  int fd = OpenBeneath(rootFd_, JoinRelative(trail.names), O_PATH | O_DIRECTORY);
  if (fd < 0) return kPathNotFound;
  bool ok = fstat(fd, &out.info) == 0;
  close(fd);
  if (!ok) return kPathNotFound;
  out.exists = true;
  out.isDirectory = S_ISDIR(out.info.st_mode);
  return 0;
}

// --- reading ---

uint8_t HostTree::Attributes(const Location& existing) {
  return AttributesFromStat(existing.info, -1, PathOf(existing));
}

// Device and inode together identify the file, so two hard-linked names give the same pair.
std::pair<uint64_t, uint64_t> HostTree::Identity(const Location& existing) {
  return {static_cast<uint64_t>(existing.info.st_dev), static_cast<uint64_t>(existing.info.st_ino)};
}

std::optional<std::string> HostTree::HostPath(const Location& existing) {
  return PathOf(existing);
}

std::optional<std::string> HostTree::HostPathForCreate(const Location& location) {
  if (location.exists) {
    if (location.isLink) return std::nullopt;
    return PathOf(location);
  }
  // A missing entry qualifies only when its DOS name is valid and the lookup left no host name in
  // it.
  if (!IsValidComponent(location.dosName, false) || !location.name.empty()) return std::nullopt;
  Location created = location;
  created.name = ShortName(location.dosName);
  if (created.name.empty()) return std::nullopt;
  return PathOf(created);
}

void HostTree::Consider(const Location& entry, std::string_view dosName, uint8_t mask,
                        std::vector<Found>& out) {
  // The type is taken from entry.info. Search passes entries located with links followed, so a
  // link to a file is listed as that file, and sockets, pipes and devices drop out.
  if (!entry.exists || (!S_ISREG(entry.info.st_mode) && !S_ISDIR(entry.info.st_mode))) return;
  const uint8_t attribute = Attributes(entry);
  if (MaskAllows(attribute, mask)) out.push_back(Describe(entry, attribute, dosName));
}

// The directory itself, or the one above it (the directory itself at the root).
Location HostTree::DirectoryEntry(const Location& directory, bool parent) {
  // Rebuilds the full path, drops one name for "..", then splits it again. For SUB inside GAMES,
  // "." describes GAMES/SUB and ".." describes GAMES.
  HostDirectory path = directory.parent;
  if (!directory.name.empty()) path.push_back(directory.name);
  if (parent && !path.empty()) path.pop_back();
  Location entry;
  entry.drive = directory.drive;
  if (!path.empty()) {
    entry.name = path.back();
    path.pop_back();
  }
  entry.parent = path;
  int fd = OpenBeneath(rootFd_, JoinRelative(entry.parent, entry.name), O_PATH | O_DIRECTORY);
  if (fd >= 0) {
    entry.exists = fstat(fd, &entry.info) == 0;
    close(fd);
  }
  return entry;
}

bool HostTree::ListNames(const Location& directory, std::vector<std::string>& names) {
  int fd =
      OpenBeneath(rootFd_, JoinRelative(directory.parent, directory.name), O_RDONLY | O_DIRECTORY);
  const bool listed = ForEachEntryName(fd, [&](std::string_view name) {
    // A name with no 8.3 form could not be shown to a DOS program, so it is left out here.
    if (!ShortName(name).empty()) names.emplace_back(name);
  });
  // The host returns names in no useful order; sorting by bytes gives repeated searches the same
  // sequence.
  std::sort(names.begin(), names.end());
  return listed;
}

uint16_t HostTree::Search(const Location& directory, const std::string& last, const char fields[11],
                          uint8_t mask, std::vector<Found>& out) {
  if (uint16_t error = PatternError(last)) return error;
  if (mask == 0x08) return kNoMoreFiles;  // no volume labels here
  if (!IsRoot(directory)) {
    if (Matches(".", fields)) Consider(DirectoryEntry(directory, false), ".", mask, out);
    if (Matches("..", fields)) Consider(DirectoryEntry(directory, true), "..", mask, out);
  }
  // The dot names were answered above, so no directory entry is looked up for them.
  if (last == "." || last == "..") return 0;
  const Trail trail = TrailOf(directory);
  std::vector<std::string> names;
  const bool plain = last.find_first_of("*?") == std::string::npos;
  if (plain) {
    // A plain name means the very entry every other service would open under it.
    Location named;
    // Only the host name is wanted here, so a final link is kept. The loop below locates that name
    // again and follows it.
    if (LocateIn(directory.drive, trail, last, false, FinalLink::kKeep, named) == 0 &&
        named.exists) {
      names.push_back(named.name);
    }
  } else if (!ListNames(directory, names)) {
    return kPathNotFound;
  }
  for (const std::string& name : names) {
    // The shown name comes from the entry's own host name, while size, stamp and attributes come
    // from what a link leads to.
    const std::string shortName = ShortName(name);
    // A plain name was already chosen by the lookup rules, so it is not matched against the
    // pattern again.
    if (!plain && !Matches(shortName, fields)) continue;
    Location entry;
    // An entry that cannot be located, such as a link leading off the drive, is passed over
    // without failing the search.
    if (LocateIn(directory.drive, trail, name, true, FinalLink::kFollow, entry) == 0) {
      Consider(entry, shortName, mask, out);
    }
  }
  return 0;
}

// --- changes ---

uint16_t HostTree::Delete(const Location& existing) {
  // For a link, unlinkat removes the link and leaves its target, so the target's type and mode do
  // not matter. For a file, the read-only state must be tested here, because the host checks the
  // directory's permissions on removal and not the file's.
  if (!existing.isLink) {
    if (!S_ISREG(existing.info.st_mode) || IsReadOnly(existing.info)) return kAccessDenied;
  }
  int parentFd = OpenParent(existing);
  if (parentFd < 0) return kPathNotFound;
  int result = unlinkat(parentFd, existing.name.c_str(), 0);
  // errno is saved before close, which may overwrite it.
  int error = errno;
  close(parentFd);
  if (result != 0) return error == ENOENT ? kFileNotFound : kAccessDenied;
  return 0;
}

uint16_t HostTree::Rename(const Location& source, const char* to) {
  if (IsRoot(source)) return kAccessDenied;
  Location target;
  // A missing target still locates with result 0. Keeping a final link makes a link at the new
  // name count as an existing entry.
  if (uint16_t error = Locate(to, FinalLink::kKeep, target)) return error;
  if (target.drive != source.drive) return kNotSameDevice;
  if (target.exists) return kAccessDenied;
  const std::string name = NewName(target);
  if (name.empty()) return kPathNotFound;
  // The drive stores its current directory by name, so renaming it or a directory above it would
  // leave that path leading nowhere.
  if (!source.isLink && S_ISDIR(source.info.st_mode) && HoldsCurrentDirectory(source)) {
    return kAccessDenied;
  }
  int sourceFd = OpenParent(source);
  int targetFd = OpenParent(target);
  // These starting values make a parent that cannot be opened come out as kPathNotFound.
  int result = -1, error = ENOENT;
  if (sourceFd >= 0 && targetFd >= 0) {
    // RENAME_NOREPLACE makes the kernel refuse an entry that appeared at the new name after the
    // check above, so it is not overwritten.
    result = renameat2(sourceFd, source.name.c_str(), targetFd, name.c_str(), RENAME_NOREPLACE);
    error = errno;
  }
  if (sourceFd >= 0) close(sourceFd);
  if (targetFd >= 0) close(targetFd);
  if (result != 0) return error == ENOENT ? kPathNotFound : kAccessDenied;
  return 0;
}

uint16_t HostTree::MakeDirectory(const Location& location) {
  if (location.exists) return kAccessDenied;
  const std::string name = NewName(location);
  if (name.empty()) return kPathNotFound;
  int parentFd = OpenParent(location);
  if (parentFd < 0) return kPathNotFound;
  // The process umask narrows these permissions. A name created on the host in the meantime makes
  // the call fail, which returns kAccessDenied.
  int result = mkdirat(parentFd, name.c_str(), 0777);
  int error = errno;
  close(parentFd);
  if (result != 0) return error == ENOENT ? kPathNotFound : kAccessDenied;
  return 0;
}

uint16_t HostTree::RemoveDirectory(const Location& existing) {
  if (existing.isLink || !S_ISDIR(existing.info.st_mode)) return kPathNotFound;
  if (IsRoot(existing)) return kAccessDenied;
  if (HoldsCurrentDirectory(existing)) return kCurrentDirectory;
  if (IsReadOnly(existing.info)) return kAccessDenied;
  int parentFd = OpenParent(existing);
  if (parentFd < 0) return kPathNotFound;
  // AT_REMOVEDIR removes only an empty directory. The emptiness test is left to the kernel, and
  // its refusal becomes kAccessDenied.
  int result = unlinkat(parentFd, existing.name.c_str(), AT_REMOVEDIR);
  close(parentFd);
  if (result != 0) return kAccessDenied;
  return 0;
}

uint16_t HostTree::SetAttributes(const Location& existing, uint8_t attributes) {
  const bool directory = S_ISDIR(existing.info.st_mode);
  // The volume label bit, 08h, cannot be set on any entry, and the directory bit, 10h, is accepted
  // only where the entry is a directory already.
  if (IsRoot(existing) || (attributes & 0x08) != 0) return kAccessDenied;
  if ((attributes & 0x10) != 0 && !directory) return kAccessDenied;
  int parentFd = OpenParent(existing);
  if (parentFd < 0) return kPathNotFound;
  // The new mode is worked out from the mode read when the entry was located. The extra attributes
  // are stored only after this change succeeds.
  int result = fchmodat(parentFd, existing.name.c_str(),
                        ModeForAttributes(existing.info.st_mode, attributes), 0);
  close(parentFd);
  if (result != 0) return kAccessDenied;
  // Hidden, system and archive are dropped where the filesystem keeps no user attributes.
  StoreExtraAttributes(-1, PathOf(existing), attributes);
  return 0;
}

}  // namespace dos::detail
