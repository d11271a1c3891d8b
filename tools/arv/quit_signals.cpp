#include "tools/arv/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace arv {
namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kNameRoom = 4096;

// Read by the handler: changed only while the quit signals are blocked.
struct PendingFile {
  bool armed = false;
  int directoryFd = AT_FDCWD;
  char name[kNameRoom] = {};
};
PendingFile pending;
std::vector<std::string> pendingPaths;
bool messageAfterNewline = false;  // a progress line may be standing on the terminal

sigset_t QuitSignals() {
  sigset_t quit;
  sigemptyset(&quit);
  for (int signal : kQuitSignals) sigaddset(&quit, signal);
  return quit;
}

void OnQuit(int signal) {
  if (pending.armed) unlinkat(pending.directoryFd, pending.name, 0);
  for (const std::string& path : pendingPaths) unlink(path.c_str());
  static const char kText[] = "\narv: interrupted\n";
  const char* text = messageAfterNewline ? kText : kText + 1;
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
  _exit(128 + signal);
}

}  // namespace

void InstallQuitHandlers() {
  messageAfterNewline = isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnQuit;
  action.sa_mask = QuitSignals();
  for (int signal : kQuitSignals) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    // A quit signal ignored by whoever started us (nohup) stays ignored.
    if (old.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
  }
}

// Runs `change` with the quit signals held back, so that the handler never sees half of it.
template <typename Change>
void WithQuitBlocked(Change change) {
  QuitSignalsHeld held;
  change();
}

void SetPendingFile(int directoryFd, const std::string& name) {
  WithQuitBlocked([&] {
    pending.armed = name.size() < kNameRoom;
    pending.directoryFd = directoryFd;
    std::memcpy(pending.name, name.c_str(), pending.armed ? name.size() + 1 : 0);
  });
}

void ClearPendingFile() {
  WithQuitBlocked([] { pending.armed = false; });
}

void AddPendingPath(const std::string& path) {
  std::string copy = path;
  WithQuitBlocked([&] { pendingPaths.push_back(std::move(copy)); });
}

void HoldQuitSignalsUntilExit() {
  const sigset_t quit = QuitSignals();
  sigprocmask(SIG_BLOCK, &quit, nullptr);
}

QuitSignalsHeld::QuitSignalsHeld() : previous{} {
  const sigset_t quit = QuitSignals();
  sigprocmask(SIG_BLOCK, &quit, &previous);
}

QuitSignalsHeld::~QuitSignalsHeld() {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void RemovePendingPath(const std::string& path) {
  WithQuitBlocked([&] {
    pendingPaths.erase(std::remove(pendingPaths.begin(), pendingPaths.end(), path),
                       pendingPaths.end());
  });
}

}  // namespace arv
