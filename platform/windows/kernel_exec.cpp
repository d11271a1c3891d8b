// WinExec: a DOS command line started as a host program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "platform/windows/kernel_tasks.h"

namespace {

ExecFailure lastFailure = ExecFailure::kNone;

uint16_t Fail(ExecFailure failure) {
  lastFailure = failure;
  switch (failure) {
    case ExecFailure::kFileNotFound:
    case ExecFailure::kNoInterpreter:
      return kExecFileNotFound;
    case ExecFailure::kPathNotFound:
      return kExecPathNotFound;
    case ExecFailure::kAccessDenied:
      return kExecAccessDenied;
    case ExecFailure::kOutOfMemory:
      return kExecNoMemory;
    default:
      return kExecBadFormat;
  }
}

// Why an execve of a file known to exist failed.
ExecFailure FailureOfExecError(int error) {
  switch (error) {
    case ENOENT:  // the file is there, so its interpreter or loader is not
      return ExecFailure::kNoInterpreter;
    case EACCES:
    case EPERM:
    case ETXTBSY:
    case EISDIR:
      return ExecFailure::kAccessDenied;
    case ENOEXEC:
      return ExecFailure::kBadFormat;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return ExecFailure::kOutOfMemory;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return ExecFailure::kPathNotFound;
    default:
      return ExecFailure::kOther;
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A command name looked up as a shell would: a name with a slash as it is, else along PATH.
std::optional<std::string> FindCommand(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    return IsExecutableFile(name) ? std::optional<std::string>(name) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const size_t colon = rest.find(':');
    // An empty entry is the current directory.
    const std::string_view directory = colon == 0 || rest.empty() ? "." : rest.substr(0, colon);
    std::string candidate(directory);
    candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The command that runs Windows programs: SETUP_WINE (split like a command line), else `wine`.
std::optional<std::vector<std::string>> WineCommand() {
  const char* setting = std::getenv("SETUP_WINE");
  std::vector<std::string> command =
      setting && *setting ? SplitCommandLine(setting) : std::vector<std::string>{"wine"};
  if (command.empty()) return std::nullopt;
  const auto program = FindCommand(command[0]);
  if (!program) return std::nullopt;
  command[0] = *program;
  return command;
}

// The host directory of the current DOS drive and directory; empty when it has none.
std::string CurrentHostDirectory() {
  char directory[64] = {};
  std::string dosPath = "A:\\";
  dosPath[0] = static_cast<char>('A' + dos::GetCurrentDrive());
  if (dos::GetCurrentDirectory(0, directory).ok) dosPath += directory;
  return dos::HostPath(dosPath.c_str()).value_or(std::string());
}

ExecFailure FailureOfDosError(uint16_t error) {
  switch (error) {
    case dos::kFileNotFound:
      return ExecFailure::kFileNotFound;
    case dos::kAccessDenied:
      return ExecFailure::kAccessDenied;
    case dos::kNotEnoughMemory:
      return ExecFailure::kOutOfMemory;
    default:
      return ExecFailure::kPathNotFound;
  }
}

// Runs `arguments` (the first one the host program) in `directory`. Returns the process id, or -1
// with `error` set to the errno of the failed fork or exec. The exec is seen to succeed when the
// close-on-exec pipe closes without a word from the child.
int Spawn(const std::vector<std::string>& arguments, const std::string& directory, int* error) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  struct sigaction sizeDefault {};
  sizeDefault.sa_handler = SIG_DFL;
  sigemptyset(&sizeDefault.sa_mask);
  const bool restoreSize = kernel_tasks::SizeSignalIgnoredAtStart();
  const pid_t child = fork();
  if (child < 0) {
    *error = errno;
    close(pipeFds[0]);
    close(pipeFds[1]);
    return -1;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    close(pipeFds[0]);
    if (restoreSize) sigaction(SIGXFSZ, &sizeDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      // The program still runs, in the bootstrap's own directory.
    }
    execv(argv[0], argv.data());
    const int failure = errno;
    ssize_t ignored = write(pipeFds[1], &failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  close(pipeFds[1]);
  int failure = 0;
  ssize_t got;
  do {
    got = read(pipeFds[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(pipeFds[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    *error = failure;
    return -1;
  }
  return child;
}

uint16_t Exec(const char* commandLine) {
  lastFailure = ExecFailure::kNone;
  std::string_view text = commandLine ? commandLine : "";
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::string program;
  if (!text.empty() && text.front() == '"') {
    const size_t close = text.find('"', 1);
    program = text.substr(1, close == std::string_view::npos ? close : close - 1);
    text.remove_prefix(close == std::string_view::npos ? text.size() : close + 1);
  } else {
    const size_t blank = text.find_first_of(" \t");
    program = text.substr(0, blank);
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank);
  }
  if (program.empty()) return Fail(ExecFailure::kFileNotFound);

  const dos::Reply attributes = dos::GetAttributes(program.c_str());
  if (!attributes.ok) return Fail(FailureOfDosError(attributes.error));
  if (attributes.value & 0x10) return Fail(ExecFailure::kAccessDenied);
  const auto hostProgram = dos::HostPath(program.c_str());
  if (!hostProgram) return Fail(ExecFailure::kFileNotFound);

  const int fd = open(hostProgram->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Fail(errno == ENOENT ? ExecFailure::kFileNotFound : ExecFailure::kAccessDenied);
  }
  unsigned char magic[4] = {};
  ssize_t got;
  do {
    got = read(fd, magic, sizeof magic);
  } while (got < 0 && errno == EINTR);
  struct stat info;
  const bool statted = fstat(fd, &info) == 0;
  std::vector<std::string> arguments;
  if (got >= 2 && magic[0] == 'M' && magic[1] == 'Z') {
    close(fd);
    auto wine = WineCommand();
    if (!wine) return Fail(ExecFailure::kNoWine);
    arguments = std::move(*wine);
    arguments.push_back(*hostProgram);
  } else if ((got >= 2 && magic[0] == '#' && magic[1] == '!') ||
             (got == 4 && std::memcmp(magic,
                                      "\x7f"
                                      "ELF",
                                      4) == 0)) {
    // Extracted programs come without execute bits; the owner's is what the host needs.
    if (!statted || (!(info.st_mode & S_IXUSR) && fchmod(fd, info.st_mode | S_IXUSR) != 0)) {
      close(fd);
      return Fail(ExecFailure::kAccessDenied);
    }
    close(fd);
    arguments.push_back(*hostProgram);
  } else {
    close(fd);
    return Fail(ExecFailure::kBadFormat);
  }
  for (std::string& argument : SplitCommandLine(text)) arguments.push_back(std::move(argument));

  const int slot = kernel_tasks::ReserveChildSlot();
  if (slot < 0) return Fail(ExecFailure::kOutOfMemory);
  int error = 0;
  const int child = Spawn(arguments, CurrentHostDirectory(), &error);
  if (child < 0) return Fail(FailureOfExecError(error));
  // Without a pidfd (Linux before 5.3, or a filter that refuses it) the queue waits for SIGCHLD.
  const int endFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  return kernel_tasks::RecordChild(slot, child, endFd, program.c_str());
}

// Reads up to `size` bytes from the start of a host file; the count read, -1 when it cannot.
ssize_t ReadHead(const std::string& path, uint8_t* buffer, size_t size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  size_t total = 0;
  while (total < size) {
    const ssize_t got = read(fd, buffer + total, size - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  close(fd);
  return static_cast<ssize_t>(total);
}

bool IsElf32(const std::string& path) {
  uint8_t head[5] = {};
  return ReadHead(path, head, sizeof head) == 5 &&
         std::memcmp(head,
                     "\x7f"
                     "ELF",
                     4) == 0 &&
         head[4] == 1;  // ELFCLASS32
}

// Runs `loader --version` with its output thrown away; true when it ran and succeeded.
bool Runs(const std::string& loader) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(loader.c_str(), loader.c_str(), "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ProgramKind ProgramKindOf(const char* dosPath) {
  const auto host = dos::HostPath(dosPath);
  if (!host) return ProgramKind::NotAProgram;
  std::vector<uint8_t> head(kProgramHeadBytes);
  const ssize_t got = ReadHead(*host, head.data(), head.size());
  return got < 0 ? ProgramKind::NotAProgram
                 : ClassifyProgram(head.data(), static_cast<size_t>(got));
}

bool WineRuns32BitPrograms() {
  const auto command = WineCommand();
  if (!command) return false;
  std::vector<std::string> candidates;
  if (char* resolved = realpath((*command)[0].c_str(), nullptr)) {
    const std::string loader = resolved;
    std::free(resolved);
    candidates.push_back(loader);
    candidates.push_back(loader.substr(0, loader.rfind('/') + 1) + "wine");
  }
  // Where Debian's wine32 and the Wine project's own packages put the 32-bit loader.
  for (const char* known :
       {"/usr/lib/wine/wine", "/usr/lib/i386-linux-gnu/wine/wine", "/opt/wine-stable/bin/wine",
        "/opt/wine-devel/bin/wine", "/opt/wine-staging/bin/wine"}) {
    candidates.emplace_back(known);
  }
  for (const std::string& candidate : candidates) {
    if (IsElf32(candidate) && Runs(candidate)) return true;
  }
  return false;
}

uint16_t WinExec(const char* commandLine, uint16_t /*show*/) {
  try {
    return Exec(commandLine);
  } catch (const std::bad_alloc&) {
    return Fail(ExecFailure::kOutOfMemory);
  }
}

ExecFailure LastExecFailure() {
  return lastFailure;
}
