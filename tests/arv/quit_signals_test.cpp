// A quit signal that lands while the quit signals are held (a file being made and registered)
// is taken when the outermost hold ends: what was in hand is finished first, and the file then
// registered is removed. Each case runs in a child of its own, which the signal ends.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "arv_fixtures.h"
#include "tools/arv/output/quit_signals.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

void Touch(const fs::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

struct Outcome {
  int status = -1;  // the exit status; -1 when a signal ended it unhandled
  bool wentOn = false;
  bool pendingLeft = false;
  bool afterLeft = false;
};

// In a child: installs the handlers, makes and registers `pending` inside `depth` nested holds
// with `signal` sent in the innermost, notes that it went on, and notes reaching the end.
Outcome RunHeld(const fs::path& dir, int signal, int depth) {
  const fs::path pending = dir / "ARV00001.TMP";
  const fs::path wentOn = dir / "went-on";
  const fs::path after = dir / "after";
  const pid_t child = fork();
  if (child == 0) {
    arv::InstallQuitHandlers();
    {
      arv::QuitSignalsHeld outer;
      if (depth > 1) {
        arv::QuitSignalsHeld inner;
        Touch(pending);
        arv::SetPendingFile(AT_FDCWD, pending.string());
        kill(getpid(), signal);
        Touch(wentOn);
      } else {
        Touch(pending);
        arv::SetPendingFile(AT_FDCWD, pending.string());
        kill(getpid(), signal);
        Touch(wentOn);
      }
      if (depth > 1) Touch(dir / "between");  // the inner hold ended, the outer holds on
    }
    Touch(after);
    _exit(0);
  }
  Outcome outcome;
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  outcome.wentOn = fs::exists(wentOn);
  outcome.pendingLeft = fs::exists(pending);
  outcome.afterLeft = fs::exists(after);
  return outcome;
}

TEST(QuitSignalsHeld, ASignalInsideIsTakenWhenTheOutermostHoldEnds) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    for (int depth : {1, 2}) {
      SCOPED_TRACE(std::to_string(signal) + " at depth " + std::to_string(depth));
      TempDir dir;
      const Outcome outcome = RunHeld(dir.path(), signal, depth);
      EXPECT_EQ(outcome.status, 128 + signal);
      EXPECT_TRUE(outcome.wentOn) << "the held work was cut short";
      EXPECT_EQ(fs::exists(dir / "between"), depth > 1) << "the inner hold let the signal in";
      EXPECT_FALSE(outcome.pendingLeft) << "the file registered in the hold was left";
      EXPECT_FALSE(outcome.afterLeft) << "the run went on past the hold";
    }
  }
}

// Outside a hold a signal ends the run at once, removing the file in progress.
TEST(QuitSignalsHeld, ASignalOutsideEndsTheRunAtOnce) {
  TempDir dir;
  const fs::path pending = dir / "ARV00002.TMP";
  const pid_t child = fork();
  if (child == 0) {
    arv::InstallQuitHandlers();
    Touch(pending);
    arv::SetPendingFile(AT_FDCWD, pending.string());
    kill(getpid(), SIGTERM);
    Touch(dir / "went-on");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_FALSE(fs::exists(dir / "went-on"));
}

}  // namespace
