#include "tools/arv/output/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace arv {
namespace {

// Every signal whose default action ends the process and that a user, a limit or a reader going
// away may send; the fault signals (SIGSEGV and the like) are left to their default.
constexpr int kQuitSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM,
                                SIGXCPU, SIGUSR1, SIGUSR2, SIGPIPE};
constexpr std::size_t kNameRoom = 4096;

// Read by the handler: changed only while the quit signals are blocked.
struct PendingFile {
  bool armed = false;
  int directoryFd = AT_FDCWD;
  char name[kNameRoom] = {};
};
PendingFile pending;
// Further files in progress at once (entries decoded on several threads), one slot each.
constexpr std::size_t kPendingSlots = 2 * 64 + 16;  // twice the most jobs, and room
PendingFile pendingSlots[kPendingSlots];
std::vector<std::string> pendingPaths;
bool messageAfterNewline = false;  // a progress line may be standing on the terminal
// Handlers run on the main thread only (every other thread blocks all signals), so a section
// that holds the quit signals back is a depth the handler reads: a signal inside one is noted
// and taken when the outermost section ends, without a change of the signal mask each time.
volatile sig_atomic_t holdDepth = 0;
volatile sig_atomic_t deferredSignal = 0;

sigset_t QuitSignals() {
  sigset_t quit;
  sigemptyset(&quit);
  for (int signal : kQuitSignals) sigaddset(&quit, signal);
  return quit;
}

void Put(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

const char* QuitText(int signal) {
  switch (signal) {
    case SIGQUIT:
      return "interrupted (SIGQUIT)";
    case SIGALRM:
      return "interrupted (SIGALRM)";
    case SIGXCPU:
      return "interrupted: the CPU time limit was reached (SIGXCPU)";
    case SIGUSR1:
      return "interrupted (SIGUSR1)";
    case SIGUSR2:
      return "interrupted (SIGUSR2)";
    default:
      return "interrupted";
  }
}

[[noreturn]] void Quit(int signal) {
  if (pending.armed) unlinkat(pending.directoryFd, pending.name, 0);
  for (const PendingFile& slot : pendingSlots) {
    if (slot.armed) unlinkat(slot.directoryFd, slot.name, 0);
  }
  for (const std::string& path : pendingPaths) unlink(path.c_str());
  // A reader that went away wants no more output, a word on standard error included.
  if (signal != SIGPIPE) {
    const char* text = messageAfterNewline ? "\narv: " : "arv: ";
    Put(text);
    Put(QuitText(signal));
    Put("\n");
  }
  _exit(128 + signal);
}

void OnQuit(int signal) {
  if (holdDepth > 0) {
    deferredSignal = signal;
    return;
  }
  Quit(signal);
}

}  // namespace

void InstallQuitHandlers() {
  // Past the file size limit a write must fail (EFBIG) and be told as a write error.
  struct sigaction size {};
  if (sigaction(SIGXFSZ, nullptr, &size) == 0 && size.sa_handler == SIG_DFL) {
    signal(SIGXFSZ, SIG_IGN);
  }
  messageAfterNewline = isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnQuit;
  action.sa_mask = QuitSignals();
  // A signal held back returns from the handler: what it interrupted goes on.
  action.sa_flags = SA_RESTART;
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

int AddPendingFile(int directoryFd, const std::string& name) {
  int taken = -1;
  WithQuitBlocked([&] {
    for (std::size_t i = 0; i < kPendingSlots && taken < 0; ++i) {
      PendingFile& slot = pendingSlots[i];
      if (slot.armed || name.size() >= kNameRoom) continue;
      slot.directoryFd = directoryFd;
      std::memcpy(slot.name, name.c_str(), name.size() + 1);
      slot.armed = true;
      taken = static_cast<int>(i);
    }
  });
  return taken;
}

void RemovePendingFile(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kPendingSlots) return;
  WithQuitBlocked([slot] { pendingSlots[slot].armed = false; });
}

void AddPendingPath(const std::string& path) {
  std::string copy = path;
  WithQuitBlocked([&] { pendingPaths.push_back(std::move(copy)); });
}

void HoldQuitSignalsUntilExit() {
  const sigset_t quit = QuitSignals();
  sigprocmask(SIG_BLOCK, &quit, nullptr);
}

QuitSignalsHeld::QuitSignalsHeld() {
  holdDepth = holdDepth + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

QuitSignalsHeld::~QuitSignalsHeld() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  holdDepth = holdDepth - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (holdDepth == 0 && deferredSignal != 0) Quit(deferredSignal);
}

void RemovePendingPath(const std::string& path) {
  WithQuitBlocked([&] {
    pendingPaths.erase(std::remove(pendingPaths.begin(), pendingPaths.end(), path),
                       pendingPaths.end());
  });
}

}  // namespace arv
