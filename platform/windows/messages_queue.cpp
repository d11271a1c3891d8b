// The message queue, the quit signals and the yield.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/windows/kernel.h"
#include "platform/windows/messages.h"
#include "platform/windows/user.h"

namespace {

constexpr int kQueueCapacity = 64;
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kQuitSignals / sizeof kQuitSignals[0];

MSG queue[kQueueCapacity];
int queueCount = 0;

bool quitPending = false;
int quitCode = 0;
int quitSignal = 0;

bool started = false;
int signalPipe[2] = {-1, -1};
struct sigaction previousActions[kSignalCount];

// SIGCHLD as a readable byte, set up only once a started program has no pidfd.
bool childSignalCaught = false;
int childPipe[2] = {-1, -1};
struct sigaction previousChildAction;

MessageDispatcher dispatcher = nullptr;
void* dispatcherContext = nullptr;
int idleWait = -1;

// The wait when nothing but a signal could end a longer one (no started program runs whose end
// is seen): a loop that waits for something else, such as a process found by name, still looks.
constexpr int kUnwatchedWait = 50;
constexpr int kMaxChildFds = 16;

void OnQuitSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  ssize_t ignored = write(signalPipe[1], &byte, 1);  // a full pipe already holds a quit request
  (void)ignored;
  errno = savedErrno;
}

void OnChildSignal(int) {
  const int savedErrno = errno;
  const unsigned char byte = 0;
  ssize_t ignored = write(childPipe[1], &byte, 1);  // a full pipe already says a child ended
  (void)ignored;
  errno = savedErrno;
}

void ClosePipe(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool CatchChildSignal() {
  if (childSignalCaught) return true;
  if (pipe2(childPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    childPipe[0] = childPipe[1] = -1;
    return false;
  }
  struct sigaction action = {};
  action.sa_handler = OnChildSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  if (sigaction(SIGCHLD, &action, &previousChildAction) != 0) {
    ClosePipe(childPipe);
    return false;
  }
  childSignalCaught = true;
  return true;
}

void DrainChildPipe() {
  unsigned char bytes[64];
  while (read(childPipe[0], bytes, sizeof bytes) > 0) {
  }
}

void RequestQuit(int code, int signalNumber) {
  if (quitPending) return;
  quitPending = true;
  quitCode = code;
  quitSignal = signalNumber;
}

// Turns the signals caught since the last look into a quit request.
void CollectSignals() {
  if (signalPipe[0] < 0) return;
  unsigned char bytes[32];
  ssize_t got;
  while ((got = read(signalPipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < got; ++i) RequestQuit(128 + bytes[i], bytes[i]);
  }
}

bool Matches(const MSG& message, HWND window, uint16_t first, uint16_t last) {
  if (window != 0 && message.hwnd != window) return false;
  return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

bool Take(MSG* message, HWND window, uint16_t first, uint16_t last, bool remove) {
  for (int i = 0; i < queueCount; ++i) {
    if (!Matches(queue[i], window, first, last)) continue;
    *message = queue[i];
    if (remove) {
      for (int j = i + 1; j < queueCount; ++j) queue[j - 1] = queue[j];
      --queueCount;
    }
    return true;
  }
  // WM_QUIT comes only once nothing else is waiting, and for any window.
  const MSG quit{0, WM_QUIT, static_cast<WPARAM>(quitCode), 0, GetCurrentTime()};
  if (quitPending && ((first == 0 && last == 0) || (WM_QUIT >= first && WM_QUIT <= last))) {
    *message = quit;
    if (remove) quitPending = false;
    return true;
  }
  return false;
}

// Lets the started programs run: blocks until one of them ends, a quit signal or a window event
// arrives, with no time-out unless SetIdleWait gave one or nothing but a signal could end it.
void Yield() {
  pollfd fds[3 + kMaxChildFds];
  int count = 0;
  int timeout = idleWait;
  if (signalPipe[0] >= 0) fds[count++] = {signalPipe[0], POLLIN, 0};
  const int windowFd = WindowSystemFd();
  if (windowFd >= 0) {
    fds[count++] = {windowFd, POLLIN, 0};
    if (!FlushWindowSystem()) timeout = 0;
  }
  const int firstChild = count;
  bool endWatched = false;
  if (UnwatchedChildRunning() && CatchChildSignal()) {
    // Drained before the reap: a child that ends after the reap leaves its byte for the poll.
    DrainChildPipe();
    ReapEndedChildren();
    if (!UnwatchedChildRunning()) return;  // it has ended: the caller looks again at once
    fds[count++] = {childPipe[0], POLLIN, 0};
    endWatched = true;
  }
  int childFds[kMaxChildFds + 1];
  const int children = ChildEndFds(childFds, kMaxChildFds + 1);
  for (int i = 0; i < children && i < kMaxChildFds; ++i) fds[count++] = {childFds[i], POLLIN, 0};
  // With more programs than descriptors watched, the end of one left out must still be seen.
  if (children > kMaxChildFds) {
    endWatched = false;
  } else if (children > 0) {
    endWatched = true;
  }
  if (!endWatched && (timeout < 0 || timeout > kUnwatchedWait)) timeout = kUnwatchedWait;
  if (poll(fds, static_cast<nfds_t>(count), timeout) <= 0) return;
  for (int i = firstChild; i < count; ++i) {
    if (fds[i].revents) {
      ReapEndedChildren();
      break;
    }
  }
}

}  // namespace

void StartMessageQueue() {
  if (started) return;
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe[0] = signalPipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kQuitSignals[i], signalPipe[1] >= 0 ? &action : nullptr, &previousActions[i]);
  }
  started = true;
}

void StopMessageQueue() {
  if (started) {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kQuitSignals[i], &previousActions[i], nullptr);
    ClosePipe(signalPipe);
    started = false;
  }
  if (childSignalCaught) {
    sigaction(SIGCHLD, &previousChildAction, nullptr);
    ClosePipe(childPipe);
    childSignalCaught = false;
  }
  queueCount = 0;
  quitPending = false;
  quitCode = 0;
  quitSignal = 0;
}

bool PeekMessage(MSG* message, HWND window, uint16_t first, uint16_t last, uint16_t flags) {
  if (!message) return false;
  const bool remove = (flags & PM_REMOVE) != 0;
  CollectSignals();
  PumpWindowEvents();
  if (Take(message, window, first, last, remove)) return true;
  if (flags & PM_NOYIELD) return false;
  Yield();
  CollectSignals();
  PumpWindowEvents();
  return Take(message, window, first, last, remove);
}

bool TranslateMessage(const MSG* /*message*/) {
  return false;
}

int32_t DispatchMessage(const MSG* message) {
  return message && dispatcher ? dispatcher(message, dispatcherContext) : 0;
}

void PostQuitMessage(int exitCode) {
  RequestQuit(exitCode, 0);
}

bool PostMessage(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  if (queueCount == kQueueCapacity) return false;
  queue[queueCount++] = MSG{window, message, wParam, lParam, GetCurrentTime()};
  return true;
}

int QuitSignal() {
  return quitSignal;
}

bool QuitPending() {
  CollectSignals();
  return quitPending;
}

int QuitSignalFd() {
  return signalPipe[0];
}

void SetMessageDispatcher(MessageDispatcher newDispatcher, void* context) {
  dispatcher = newDispatcher;
  dispatcherContext = context;
}

void SetIdleWait(int milliseconds) {
  idleWait = milliseconds < 0 ? -1 : milliseconds;
}
