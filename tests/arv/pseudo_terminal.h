// Runs the real `arv` on a pseudo-terminal, as a person at a terminal would meet it.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#ifndef ARV_BINARY
#error "ARV_BINARY must name the arv program"
#endif

namespace arvtest {

struct Terminal {
  pid_t pid = -1;
  int master = -1;
  std::string seen;  // everything the program wrote to the terminal
};

inline Terminal StartOnTerminal(const std::vector<std::string>& arguments,
                                const std::filesystem::path& directory) {
  std::vector<std::string> argv = {ARV_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 30;
  Terminal t;
  t.pid = forkpty(&t.master, nullptr, nullptr, &size);
  if (t.pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    // Every signal at its default and none blocked, as a shell starts a program.
    for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setenv("TZ", "UTC", 1);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return t;
}

// Reads until `text` was seen, the program closed the terminal, or ten seconds passed.
inline bool WaitFor(Terminal& t, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.empty() || t.seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{t.master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(t.master, buffer, sizeof buffer);
    if (n <= 0) return text.empty();  // EIO once the program has gone
    t.seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

inline int Finish(Terminal& t) {
  if (!WaitFor(t, "")) kill(t.pid, SIGKILL);  // a program still waiting fails, never hangs
  int status = 0;
  waitpid(t.pid, &status, 0);
  close(t.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace arvtest
