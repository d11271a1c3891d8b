#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <filesystem>
#include <vector>

#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "platform/windows/messages.h"
#include "platform_windows/kernel_test_support.h"
#include "support/refused_syscall.h"
#include "support/temp_dir.h"

namespace {

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StopMessageQueue();
    StartMessageQueue();
  }
  void TearDown() override {
    StopMessageQueue();
    SetIdleWait(kNoIdleLimit);
    SetMessageDispatcher(nullptr, nullptr);
  }

  // Every message waiting, taken without yielding.
  std::vector<MSG> Drain() {
    std::vector<MSG> taken;
    MSG message;
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) taken.push_back(message);
    return taken;
  }
};

std::vector<uint16_t> Numbers(const std::vector<MSG>& messages) {
  std::vector<uint16_t> numbers;
  for (const MSG& message : messages) numbers.push_back(message.message);
  return numbers;
}

TEST_F(MessageQueueTest, PostedMessagesComeInOrderAndQuitLast) {
  PostMessage(7, WM_USER + 1, 10, 100);
  PostMessage(0, WM_USER + 2, 20, 200);
  PostQuitMessage(5);
  PostQuitMessage(6);  // the first request stands
  PostMessage(0, WM_USER + 3, 30, 300);
  const std::vector<MSG> taken = Drain();
  ASSERT_EQ(Numbers(taken),
            (std::vector<uint16_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_QUIT}));
  EXPECT_EQ(taken[0].hwnd, 7);
  EXPECT_EQ(taken[0].wParam, 10);
  EXPECT_EQ(taken[0].lParam, 100);
  EXPECT_EQ(taken[3].wParam, 5);
  EXPECT_EQ(QuitSignal(), 0);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(MessageQueueTest, FiltersAndPeekingWithoutRemoving) {
  PostMessage(1, WM_USER + 1, 0, 0);
  PostMessage(2, WM_USER + 2, 0, 0);
  PostQuitMessage(0);
  MSG message;
  ASSERT_TRUE(PeekMessage(&message, 2, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  EXPECT_EQ(message.message, WM_USER + 2);
  ASSERT_TRUE(PeekMessage(&message, 0, WM_USER + 2, WM_USER + 9, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(message.hwnd, 2);
  // WM_QUIT stays behind messages that are still waiting, whatever the window filter.
  ASSERT_TRUE(PeekMessage(&message, 5, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(Numbers(Drain()), (std::vector<uint16_t>{WM_USER + 1}));
}

TEST_F(MessageQueueTest, QuitSignalsBecomeWmQuit) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    PostMessage(0, WM_USER, 0, 0);
    ASSERT_EQ(raise(signalNumber), 0);
    const std::vector<MSG> taken = Drain();
    ASSERT_EQ(Numbers(taken), (std::vector<uint16_t>{WM_USER, WM_QUIT})) << signalNumber;
    EXPECT_EQ(taken[1].wParam, 128 + signalNumber);
    EXPECT_EQ(QuitSignal(), signalNumber);
  }
  // Stopped, the signals have their earlier handling back.
  StopMessageQueue();
  struct sigaction action;
  sigaction(SIGTERM, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

int32_t Record(const MSG* message, void* context) {
  static_cast<std::vector<uint16_t>*>(context)->push_back(message->message);
  return message->wParam;
}

TEST_F(MessageQueueTest, DispatchGoesToTheDispatcher) {
  MSG message{0, WM_USER, 42, 0, 0};
  EXPECT_EQ(DispatchMessage(&message), 0);
  std::vector<uint16_t> seen;
  SetMessageDispatcher(Record, &seen);
  EXPECT_FALSE(TranslateMessage(&message));
  EXPECT_EQ(DispatchMessage(&message), 42);
  EXPECT_EQ(seen, (std::vector<uint16_t>{WM_USER}));
}

TEST_F(MessageQueueTest, AnEmptyQueueYieldsUntilAStartedProgramEnds) {
  TempDir root;
  dos::UnmountAll();
  ASSERT_TRUE(dos::MountDrive('C', root.str()));
  WriteProgram(root / "QUICK.EXE", "#!/bin/sh\nsleep 0.2\n");
  // An idle wait far longer than the program lives: its end must cut the wait short.
  SetIdleWait(60 * 1000);
  const uint16_t instance = WinExec(R"(C:\QUICK.EXE)", SW_SHOWNORMAL);
  ASSERT_GE(instance, 32);
  const double start = SecondsNow();
  MSG message;
  while (GetModuleHandle(static_cast<HINSTANCE>(instance)) != 0) {
    ASSERT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
    ASSERT_LT(SecondsNow() - start, 30) << "the end of the program did not end the yield";
  }
  dos::UnmountAll();
}

TEST_F(MessageQueueTest, ASignalCutsTheYieldShort) {
  SetIdleWait(60 * 1000);
  // The signal comes from another process while this one blocks.
  TempDir root;
  dos::UnmountAll();
  ASSERT_TRUE(dos::MountDrive('C', root.str()));
  WriteProgram(root / "SIGNAL.EXE", "#!/bin/sh\nsleep 0.2\nkill -HUP $PPID\nsleep 1\n");
  const uint16_t instance = WinExec(R"(C:\SIGNAL.EXE)", SW_SHOWNORMAL);
  ASSERT_GE(instance, 32);
  MSG message;
  const double start = SecondsNow();
  while (!PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    ASSERT_LT(SecondsNow() - start, 30) << "the signal did not end the yield";
  }
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 128 + SIGHUP);
  EXPECT_EQ(QuitSignal(), SIGHUP);
  EXPECT_NE(GetModuleHandle(static_cast<HINSTANCE>(instance)), 0);
  SetIdleWait(50);
  EXPECT_TRUE(WaitForEnd(instance));
  dos::UnmountAll();
}

// Makes pidfd_open fail with ENOSYS in this process and its children, as on a host older than
// Linux 5.3; false when the filter cannot be installed.
bool RefusePidfds() {
  return support::RefuseSyscall(SYS_pidfd_open) && syscall(SYS_pidfd_open, getpid(), 0) < 0 &&
         errno == ENOSYS;
}

// Exit codes of the child process in the test below.
constexpr int kWaitEndedRight = 0;
constexpr int kNoFilter = 3;
constexpr int kNotStarted = 4;
constexpr int kWrongOutcome = 5;

// In a child process: starts a program that outlives several yields, waits with no idle limit
// until it has ended, and tells how it went by the exit code.
[[noreturn]] void WaitForProgramInChild(bool withoutPidfd, const char* quitSignalFrom) {
  if (withoutPidfd && !RefusePidfds()) _exit(kNoFilter);
  StopMessageQueue();
  StartMessageQueue();
  SetIdleWait(kNoIdleLimit);
  const uint16_t instance = WinExec(quitSignalFrom, SW_SHOWNORMAL);
  if (instance < 32) _exit(kNotStarted);
  MSG message{};
  bool quit = false;
  while (GetModuleHandle(static_cast<HINSTANCE>(instance)) != 0 && !quit) {
    if (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) quit = message.message == WM_QUIT;
  }
  InstanceExit exit{};
  GetInstanceExit(instance, &exit);
  // The program that signals runs on: the quit alone must have ended the wait.
  const bool right = quit ? message.wParam == 128 + SIGTERM && !exit.ended
                          : exit.ended && exit.exited && exit.exitCode == 7;
  if (!exit.ended && exit.processId > 0) kill(exit.processId, SIGKILL);
  _exit(right ? kWaitEndedRight : kWrongOutcome);
}

TEST(MessageQueueWait, TheEndOfAProgramAndAQuitSignalEndAWaitWithNoIdleLimit) {
  TempDir root;
  dos::UnmountAll();
  ASSERT_TRUE(dos::MountDrive('C', root.str()));
  WriteProgram(root / "ENDS.EXE", "#!/bin/sh\nsleep 0.3\nexit 7\n");
  WriteProgram(root / "QUITS.EXE", "#!/bin/sh\nsleep 0.3\nkill -TERM $PPID\nexec sleep 30\n");
  struct Case {
    bool withoutPidfd;  // the end then comes only as SIGCHLD
    const char* program;
  };
  const Case cases[] = {
      {false, R"(C:\ENDS.EXE)"},
      {true, R"(C:\ENDS.EXE)"},
      {false, R"(C:\QUITS.EXE)"},
      {true, R"(C:\QUITS.EXE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.withoutPidfd ? " without pidfd" : " with pidfd"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) WaitForProgramInChild(c.withoutPidfd, c.program);
    // A wait that never ends is the fault looked for; a minute is far beyond any real wake-up.
    int status = 0;
    pid_t done = 0;
    for (int tenths = 0; tenths < 600 && done == 0; ++tenths) {
      done = waitpid(child, &status, WNOHANG);
      if (done == 0) usleep(100000);
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the wait did not end";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kNoFilter) GTEST_SKIP() << "seccomp filters are not available";
    EXPECT_EQ(WEXITSTATUS(status), kWaitEndedRight);
  }
  dos::UnmountAll();
}

}  // namespace
