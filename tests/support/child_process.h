// Real child processes for the tests: a program run to its end with its output captured, and a
// piece of the test run in a forked child, so that the limits it sets and a crash end with it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace support {

// A variable of the child's environment: its value, or nullopt to remove it.
using Setting = std::pair<std::string, std::optional<std::string>>;

enum class ChildInput { kInherit, kNull, kText };

struct ChildOptions {
  std::filesystem::path directory;  // empty: the test's own
  ChildInput input = ChildInput::kNull;
  std::string inputText;  // with kText, read from a regular file (never a terminal)
  std::vector<Setting> environment;
  // A file size limit the program inherits, with SIGXFSZ ignored, as on a full disk. Output comes
  // back through pipes, so the limit never touches it.
  std::optional<rlim_t> fileSizeLimit;
  double limitSeconds = 0;  // 0: none; else the child is killed (SIGKILL) after that long
  // Standard output and error together into one file rather than pipes, for a program whose own
  // children may outlive it holding them. Both come back in `out`.
  bool outputToFile = false;
};

struct ChildRun {
  bool started = false;
  bool killed = false;  // at the time limit
  int waitStatus = 0;
  double seconds = 0;
  std::string out;
  std::string err;

  bool Exited() const { return started && WIFEXITED(waitStatus); }
  // The exit status, or -1 when the program did not exit normally.
  int ExitStatus() const { return Exited() ? WEXITSTATUS(waitStatus) : -1; }
  // The exit status, or 128 + the signal that ended it.
  int ExitOrSignal() const {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  }
};

inline double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The environment of this process with `changes` made (a later change of a name wins), as execve
// takes it.
inline std::vector<std::string> ChangedEnvironment(const std::vector<Setting>& changes) {
  auto changedName = [&](const std::string& entry) {
    for (const auto& change : changes) {
      const std::string& name = change.first;
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
          entry[name.size()] == '=') {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    if (!changedName(*e)) result.emplace_back(*e);
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < changes.size(); ++j)
      later |= changes[j].first == changes[i].first;
    if (!later && changes[i].second) result.push_back(changes[i].first + "=" + *changes[i].second);
  }
  return result;
}

// Runs `arguments` (the program's path first) and waits for it; its output is read as it comes.
// Once the program has ended, what its own children still hold open is not waited for.
inline ChildRun RunChild(std::vector<std::string> arguments, const ChildOptions& options = {}) {
  ChildRun run;
  TempDir scratch;
  const std::string inputPath = (scratch / "in").string();
  const std::string outputPath = (scratch / "out").string();
  if (options.input == ChildInput::kText) WriteHostFile(inputPath, options.inputText);
  std::vector<std::string> environment = ChangedEnvironment(options.environment);
  std::vector<char*> argv, envp;
  for (std::string& a : arguments) argv.push_back(a.data());
  for (std::string& e : environment) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (!options.outputToFile && (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd >= 0) close(fd);
    }
    return run;
  }
  const double start = MonotonicSeconds();
  const pid_t child = fork();
  if (child == 0) {
    int in = -1;
    if (options.input == ChildInput::kText) in = open(inputPath.c_str(), O_RDONLY);
    if (options.input == ChildInput::kNull) in = open("/dev/null", O_RDONLY);
    if (options.input != ChildInput::kInherit) {
      if (in < 0) _exit(127);
      dup2(in, 0);
    }
    if (options.outputToFile) {
      const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0) _exit(127);
      dup2(out, 1);
      dup2(out, 2);
    } else {
      dup2(outPipe[1], 1);
      dup2(errPipe[1], 2);
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
    if (options.fileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = *options.fileSizeLimit;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    const std::string why = "cannot start " + arguments[0] + ": " + std::strerror(errno) + "\n";
    ssize_t ignored = write(2, why.data(), why.size());
    (void)ignored;
    _exit(127);
  }
  if (!options.outputToFile) {
    close(outPipe[1]);
    close(errPipe[1]);
  }
  if (child < 0) {
    if (!options.outputToFile) {
      close(outPipe[0]);
      close(errPipe[0]);
    }
    return run;
  }
  run.started = true;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  bool ended = false;
  while (true) {
    if (!ended) {
      const pid_t done = waitpid(child, &run.waitStatus, WNOHANG);
      if (done == child || (done < 0 && errno != EINTR)) ended = true;
    }
    const bool open = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (ended && !open) break;
    const int ready = poll(fds, 2, ended ? 0 : 20);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && ended) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (!ended && !run.killed && options.limitSeconds > 0 &&
        MonotonicSeconds() - start > options.limitSeconds) {
      kill(child, SIGKILL);
      run.killed = true;
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  run.seconds = MonotonicSeconds() - start;
  if (options.outputToFile) run.out = ReadHostFile(outputPath);
  return run;
}

// RunChild with the program apart from its arguments.
inline ChildRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const ChildOptions& options = {}) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunChild(std::move(argv), options);
}

// Runs `body` in a forked child and hands back what it returned (a string, or a trivially
// copyable value); nullopt when the child died before it returned.
template <typename Body>
auto InChild(Body&& body) -> std::optional<std::invoke_result_t<Body&>> {
  using Result = std::invoke_result_t<Body&>;
  static_assert(std::is_same_v<Result, std::string> || std::is_trivially_copyable_v<Result>);
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Result result = body();
    std::string bytes;
    if constexpr (std::is_same_v<Result, std::string>) {
      bytes = result;
    } else {
      bytes.assign(reinterpret_cast<const char*>(&result), sizeof result);
    }
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if constexpr (std::is_same_v<Result, std::string>) {
    return bytes;
  } else {
    if (bytes.size() != sizeof(Result)) return std::nullopt;
    Result result;
    std::memcpy(&result, bytes.data(), sizeof result);
    return result;
  }
}

}  // namespace support
