// DOS path -> host entry, one component at a time, never leaving the drive's root.
//
// A DOS component names, in this order of preference: the host entry of exactly that name; the
// entry equal to it ignoring case; the entry whose 8.3 form (ShortName) equals the component's.
// Among several entries of one kind the byte-wise smallest host name wins. Symlinks are followed
// by this code itself (never by the host), so a link that leads outside the drive is refused.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

namespace {

constexpr int kMaxLinks = 16;

struct Step {
  std::string text;
  bool host;  // a host name from a symlink target: matched exactly
};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The host name a DOS component stands for in the directory, or false.
bool LookUp(int directoryFd, const std::string& component, std::string& hostName,
            struct stat& info) {
  if (fstatat(directoryFd, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    hostName = component;
    return true;
  }
  return LookUpName(directoryFd, component, true, hostName) == Indexed::Found &&
         fstatat(directoryFd, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void PushComponents(std::deque<Step>& steps, std::string_view text, bool host, bool atFront) {
  std::deque<Step> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !(host ? text[end] == '/' : IsSeparator(text[end]))) ++end;
    if (end > start) parts.push_back(Step{std::string(text.substr(start, end - start)), host});
    start = end + 1;
  }
  if (atFront) {
    steps.insert(steps.begin(), parts.begin(), parts.end());
  } else {
    steps.insert(steps.end(), parts.begin(), parts.end());
  }
}

// The directory itself as the final entry.
uint16_t FinishAtDirectory(const Drive& drive, HostDirectory& stack, Location& out) {
  out.parent = stack;
  out.name.clear();
  if (!out.parent.empty()) {
    out.name = out.parent.back();
    out.parent.pop_back();
  }
  int fd = OpenBeneath(drive.rootFd, JoinRelative(stack), O_PATH | O_DIRECTORY);
  if (fd < 0) return kPathNotFound;
  bool ok = fstat(fd, &out.info) == 0;
  close(fd);
  if (!ok) return kPathNotFound;
  out.exists = true;
  return 0;
}

uint16_t Walk(const Drive& drive, HostDirectory stack, std::deque<Step> steps, FinalLink finalLink,
              Location& out) {
  int links = 0;
  while (!steps.empty()) {
    Step step = std::move(steps.front());
    steps.pop_front();
    const bool last = steps.empty();
    if (step.text == ".") continue;
    if (step.text == "..") {
      if (stack.empty()) {
        if (step.host) return kAccessDenied;  // a link that climbs out of the drive
      } else {
        stack.pop_back();
      }
      continue;
    }
    if (!step.host && !IsValidComponent(step.text, false)) {
      if (!last) return kPathNotFound;
      out.parent = stack;
      out.dosName = step.text;
      return 0;
    }
    int directoryFd = OpenBeneath(drive.rootFd, JoinRelative(stack), O_PATH | O_DIRECTORY);
    if (directoryFd < 0) return kPathNotFound;
    std::string hostName;
    struct stat info {};
    bool found = step.host
                     ? fstatat(directoryFd, step.text.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                     : LookUp(directoryFd, step.text, hostName, info);
    if (step.host) hostName = step.text;
    if (found && S_ISLNK(info.st_mode) && !(last && finalLink == FinalLink::kKeep)) {
      char target[4096];
      ssize_t length = readlinkat(directoryFd, hostName.c_str(), target, sizeof target - 1);
      close(directoryFd);
      if (length <= 0 || ++links > kMaxLinks) return kAccessDenied;
      std::string_view text(target, static_cast<std::size_t>(length));
      if (text.front() == '/') {
        const std::string& root = drive.rootPath;
        const bool inside = text.substr(0, root.size()) == root &&
                            (text.size() == root.size() || text[root.size()] == '/' || root == "/");
        if (!inside) return kAccessDenied;
        text.remove_prefix(root == "/" ? 0 : root.size());
        stack.clear();
      }
      PushComponents(steps, text, true, true);
      if (steps.empty()) return FinishAtDirectory(drive, stack, out);
      continue;
    }
    close(directoryFd);
    if (!found) {
      if (!last) return kPathNotFound;
      out.parent = stack;
      out.dosName = step.text;
      if (step.host) out.name = hostName;  // a dangling link's target
      return 0;
    }
    if (last) {
      out.parent = stack;
      out.name = hostName;
      out.dosName = step.text;
      out.exists = true;
      out.isLink = S_ISLNK(info.st_mode);
      out.info = info;
      return 0;
    }
    if (!S_ISDIR(info.st_mode)) return kPathNotFound;
    stack.push_back(hostName);
  }
  return FinishAtDirectory(drive, stack, out);
}

}  // namespace

uint16_t SplitDrive(const char* dosPath, int& driveIndex, std::string_view& rest) {
  if (dosPath == nullptr) return kPathNotFound;
  rest = dosPath;
  if (rest.size() > kMaxDosPath) return kPathNotFound;
  driveIndex = CurrentDriveIndex();
  if (rest.size() >= 2 && rest[1] == ':') {
    unsigned char letter = static_cast<unsigned char>(rest[0]);
    if (letter >= 'a' && letter <= 'z') letter -= 0x20;
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    driveIndex = letter - 'A';
    rest.remove_prefix(2);
  }
  if (!DriveAt(driveIndex).mounted) return kInvalidDrive;
  return 0;
}

bool OnImage(const char* dosPath) {
  int driveIndex = 0;
  std::string_view rest;
  return SplitDrive(dosPath, driveIndex, rest) == 0 && DriveAt(driveIndex).image != nullptr;
}

int OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode) {
  static bool haveOpenat2 = true;
  const char* path = relative.empty() ? "." : relative.c_str();
  if (haveOpenat2) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, rootFd, path, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    haveOpenat2 = false;
  }
  // Older kernels: the walk above already refused every symlink on the way.
  return openat(rootFd, path, flags | O_CLOEXEC | O_NOFOLLOW, mode);
}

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

std::string HostPathOf(const Location& location) {
  const std::string& root = DriveAt(location.drive).rootPath;
  std::string relative = JoinRelative(location.parent, location.name);
  if (relative.empty()) return root;
  return root == "/" ? "/" + relative : root + "/" + relative;
}

int OpenParent(const Location& location) {
  return OpenBeneath(DriveAt(location.drive).rootFd, JoinRelative(location.parent),
                     O_PATH | O_DIRECTORY);
}

uint16_t Locate(const char* dosPath, FinalLink finalLink, Location& out) {
  out = Location{};
  std::string_view rest;
  if (uint16_t error = SplitDrive(dosPath, out.drive, rest)) return error;
  const Drive& drive = DriveAt(out.drive);
  // Host entries only: services on image drives take their own way before this.
  if (drive.image) return kAccessDenied;
  const bool absolute = !rest.empty() && IsSeparator(rest.front());
  out.trailingSeparator = rest.size() > 1 && IsSeparator(rest.back());
  std::deque<Step> steps;
  PushComponents(steps, rest, false, false);
  bool trailing = out.trailingSeparator;
  uint16_t error =
      Walk(drive, absolute ? HostDirectory{} : drive.current, std::move(steps), finalLink, out);
  out.trailingSeparator = trailing;
  if (error != 0) return error;
  if (trailing && (!out.exists || !S_ISDIR(out.info.st_mode))) return kPathNotFound;
  return 0;
}

uint16_t LocateIn(int drive, const HostDirectory& directory, const std::string& component,
                  bool hostName, FinalLink finalLink, Location& out) {
  out = Location{};
  out.drive = drive;
  std::deque<Step> steps{Step{component, hostName}};
  return Walk(DriveAt(drive), directory, std::move(steps), finalLink, out);
}

uint16_t SplitLastComponent(const char* dosPath, std::string& directoryPath,
                            std::string& lastComponent, int& driveIndex) {
  std::string_view rest;
  if (uint16_t error = SplitDrive(dosPath, driveIndex, rest)) return error;
  std::size_t cut = rest.size();
  while (cut > 0 && !IsSeparator(rest[cut - 1])) --cut;
  lastComponent = std::string(rest.substr(cut));
  directoryPath.assign(1, static_cast<char>('A' + driveIndex));
  directoryPath += ':';
  directoryPath += rest.substr(0, cut);
  return 0;
}

uint16_t LocateDirectory(const char* dosPath, Location& directory, std::string& lastComponent) {
  int driveIndex = 0;
  std::string directoryPath;
  if (uint16_t error = SplitLastComponent(dosPath, directoryPath, lastComponent, driveIndex)) {
    return error;
  }
  if (DriveAt(driveIndex).image) return kAccessDenied;
  if (uint16_t error = Locate(directoryPath.c_str(), FinalLink::kFollow, directory)) return error;
  if (!directory.exists || !S_ISDIR(directory.info.st_mode)) return kPathNotFound;
  return 0;
}

}  // namespace dos::detail
