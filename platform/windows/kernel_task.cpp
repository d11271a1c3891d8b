// Task start-up, the running program's own name, the Windows directories, the clock and the
// error mode.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk_set.h"
#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "platform/windows/kernel_tasks.h"
#include "platform/windows/messages.h"

namespace {

constexpr HINSTANCE kOwnInstance = kernel_tasks::kInstanceBase;

bool taskStarted = false;
std::string commandLineText;
char ownDosPath[256];  // A:\ and the program's name as the DOS layer reaches it
uint16_t errorMode = 0;
std::string driveCProblem;  // why SETUP_DRIVE_C cannot be used; empty when it can
bool sizeSignalIgnored = false;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool SameFile(const std::string& a, const struct stat& b) {
  struct stat sa;
  return stat(a.c_str(), &sa) == 0 && sa.st_dev == b.st_dev && sa.st_ino == b.st_ino;
}

// How the program's own file is named on A:: its DOS form (8.3, upper case) when the DOS layer
// resolves that back to this very file; else the whole name in upper case, else the host name as
// it is. A lower-case "setup" is thus A:\SETUP, and "setup-bootstrap" A:\SETUP-BO unless another
// file in the directory has that short form too.
void ChooseOwnDosName(const std::string& hostName, const struct stat& program) {
  for (const std::string& candidate : {dos::ShortForm(hostName), Upper(hostName), hostName}) {
    if (candidate.empty() || candidate.size() > 250) continue;
    const std::string dosPath = "A:\\" + candidate;
    const auto host = dos::HostPath(dosPath.c_str());
    if (host && SameFile(*host, program)) {
      std::snprintf(ownDosPath, sizeof ownDosPath, "%s", dosPath.c_str());
      return;
    }
  }
  std::snprintf(ownDosPath, sizeof ownDosPath, "A:\\%s", hostName.c_str());
}

// Makes `path` a directory of its own with mode 0700: created when missing, tightened when it is
// ours, refused when it is a link or belongs to someone else.
bool MakePrivateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    return false;
  }
  return (info.st_mode & 07777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

// Makes the missing directories above `path`, new ones private.
bool MakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The directory SETUP_DRIVE_C names, made (private, parents too) when missing. Returns why it
// cannot serve as drive C:, or "" when it can.
std::string PrepareNamedDriveC(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return std::string("cannot be examined (") + std::strerror(errno) + ")";
    if (!MakeParents(path) || (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
      return std::string("cannot be made (") + std::strerror(errno) + ")";
    }
    if (stat(path.c_str(), &info) != 0) {
      return std::string("cannot be examined (") + std::strerror(errno) + ")";
    }
  }
  if (!S_ISDIR(info.st_mode)) return "is not a directory";
  // C:\WINDOWS and the run's own directory are made there.
  if (access(path.c_str(), W_OK | X_OK) != 0) {
    return std::string("cannot be written to (") + std::strerror(errno) + ")";
  }
  if (!dos::MountDrive('C', path)) return "cannot be mounted as a drive";
  return "";
}

// Makes "C:\WINDOWS" or a directory below it when missing.
void EnsureDosDirectory(const char* path) {
  if (!dos::GetAttributes(path).ok) dos::MakeDirectory(path);
}

int CopyOut(const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const int length = static_cast<int>(std::min<size_t>(std::strlen(text), size - 1));
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return length;
}

}  // namespace

std::string DefaultDriveCDirectory() {
  std::string dataHome;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    dataHome = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* user = getpwuid(geteuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return {};
    dataHome = std::string(home) + "/.local/share";
  }
  while (dataHome.size() > 1 && dataHome.back() == '/') dataHome.pop_back();
  return dataHome + "/setup-bootstrap/drive_c";
}

bool StartTaskAs(const char* programHostPath, int argc, const char* const* argv) {
  // Before anything reaches stderr: a write past the file size limit must come back short, as
  // DOS would have it, not end the process.
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    signal(SIGXFSZ, SIG_IGN);
    sizeSignalIgnored = true;
  }
  try {
    char* resolved = realpath(programHostPath, nullptr);
    if (!resolved) return false;
    const std::string program = resolved;
    std::free(resolved);
    struct stat info;
    if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const size_t slash = program.rfind('/');
    const std::string directory = slash == 0 ? "/" : program.substr(0, slash);
    const std::string name = program.substr(slash + 1);

    dos::MountFromEnvironment();
    // A: is the program's own directory unless SETUP_DRIVE_A names the source disk, a directory
    // or a disk image: the run then starts from there as from a floppy (and fails on A: when it
    // could not be mounted, rather than reading another disk).
    // Several images (or disk1.img and its numbered siblings) make a set: A: is its first disk.
    const char* driveA = std::getenv("SETUP_DRIVE_A");
    std::vector<std::string> images;
    if (driveA && *driveA) {
      images = dos::DiskSetImages(driveA);
      if (!dos::MountDrive('A', images.empty() ? std::string(driveA) : images.front())) {
        dos::UnmountDrive('A');
      }
      if (!dos::IsImageDrive('A')) images.clear();
    } else if (!dos::MountDrive('A', directory)) {
      return false;
    }
    const char* driveC = std::getenv("SETUP_DRIVE_C");
    driveCProblem.clear();
    if (driveC && *driveC) {
      const std::string why = PrepareNamedDriveC(driveC);
      if (!why.empty()) {
        dos::UnmountDrive('C');
        driveCProblem = std::string("SETUP_DRIVE_C names \"") + driveC + "\", which " + why + ".";
      }
    } else {
      // A C: that cannot be made stays unmounted; the run then fails on it with a message.
      const std::string defaultC = DefaultDriveCDirectory();
      if (!defaultC.empty() && MakeParents(defaultC) && MakePrivateDirectory(defaultC)) {
        dos::MountDrive('C', defaultC);
      }
    }
    kernel_tasks::SetSourceDiskImages(std::move(images));
    ChooseOwnDosName(name, info);

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    commandLineText = JoinCommandLine(arguments);
    StartMessageQueue();
    taskStarted = true;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool StartTask(int argc, const char* const* argv) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    return argc > 0 && argv[0] && std::strchr(argv[0], '/') && StartTaskAs(argv[0], argc, argv);
  }
  self[length] = '\0';
  return StartTaskAs(self, argc, argv);
}

HINSTANCE CurrentInstance() {
  return kOwnInstance;
}

bool kernel_tasks::SizeSignalIgnoredAtStart() {
  return sizeSignalIgnored;
}

const char* DriveCProblem() {
  return driveCProblem.empty() ? nullptr : driveCProblem.c_str();
}

const char* CommandLineText() {
  return commandLineText.c_str();
}

int GetModuleFileName(HINSTANCE instance, char* buffer, int size) {
  if (instance == kOwnInstance || instance == kernel_tasks::kModuleBase) {
    return taskStarted ? CopyOut(ownDosPath, buffer, size) : 0;
  }
  const char* path = kernel_tasks::ChildProgramPath(instance);
  return path ? CopyOut(path, buffer, size) : 0;
}

int GetWindowsDirectory(char* buffer, int size) {
  EnsureDosDirectory("C:\\WINDOWS");
  return CopyOut("C:\\WINDOWS", buffer, size);
}

int GetSystemDirectory(char* buffer, int size) {
  EnsureDosDirectory("C:\\WINDOWS");
  EnsureDosDirectory("C:\\WINDOWS\\SYSTEM");
  return CopyOut("C:\\WINDOWS\\SYSTEM", buffer, size);
}

uint32_t GetCurrentTime() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t milliseconds =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(milliseconds);
}

uint16_t SetErrorMode(uint16_t mode) {
  const uint16_t previous = errorMode;
  errorMode = mode;
  return previous;
}
