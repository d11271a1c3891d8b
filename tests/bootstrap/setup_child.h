// The built setup started as a child that runs on while the test acts on it: sends it signals,
// kills its X server, holds it inside its extraction. Its output goes to files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bootstrap/bootstrap_fixture.h"
#include "platform/windows/kernel.h"  // before Xlib's macros (None)
#include "support/xvfb.h"

struct SetupChild {
  pid_t pid = -1;
  std::filesystem::path out;
  std::filesystem::path err;

  // The exit status (128 + the signal that ended it), or -1 when it outlived `timeoutMs` and was
  // killed.
  int Wait(int timeoutMs) {
    if (pid <= 0) return -1;
    const int status = xvfb::WaitForExit(pid, timeoutMs);
    pid = -1;
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Err() const { return ReadHostFile(err); }

  ~SetupChild() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts `program` with `arguments` and the environment changed by `settings` ("NAME=value" sets,
// "NAME" alone removes), in the program's directory, stdin from /dev/null, stdout and stderr to
// files under `outputDir`. Signals start at their defaults and unblocked; `inChild` runs in the
// child just before the program is started.
inline void StartSetupChild(SetupChild& child, const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& settings,
                            const std::filesystem::path& outputDir,
                            const std::function<void()>& inChild = {}) {
  child.out = outputDir / "setup.out";
  child.err = outputDir / "setup.err";
  std::vector<std::string> args = {program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& setting : settings) {
      const size_t equals = setting.find('=');
      if (equals == std::string::npos) {
        unsetenv(setting.c_str());
      } else {
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
      }
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(program.parent_path().c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (inChild) inChild();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  child.pid = pid;
}

// Waits until process `pid`, which is no child of ours, has ended: gone, or a zombie left to the
// parent it was handed to. False when it still runs after `timeoutMs`.
inline bool AwaitProcessEnd(pid_t pid, int timeoutMs) {
  const long deadline = xvfb::NowMs() + timeoutMs;
  while (xvfb::NowMs() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
      return true;
    usleep(10000);
  }
  return false;
}

// Waits until `path` exists; false when it has not come within `timeoutMs`.
inline bool AwaitFile(const std::filesystem::path& path, int timeoutMs) {
  const long deadline = xvfb::NowMs() + timeoutMs;
  while (xvfb::NowMs() < deadline) {
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) return true;
    usleep(10000);
  }
  return false;
}
