// A quit signal while arv writes: the process ends with 128 + the signal and leaves nothing
// half-written, neither under the final name nor under a temporary one, and a file it was
// replacing stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "pseudo_terminal.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = ReadHostFile(entry.path());
    }
  }
  return files;
}

// True once a file whose name starts with `prefix` stands in `directory`.
bool Appeared(const fs::path& directory, const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Whether the child still runs, without reaping it.
bool Running(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Every signal that ends a process by default and that a user (Ctrl-C, Ctrl-\, kill), a limit
// (ulimit -t, alarm) or a reader going away may send.
constexpr int kQuitSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM,
                                SIGXCPU, SIGUSR1, SIGUSR2, SIGPIPE};

// The entry is cut over two disks and only the first is in the drive: arv has written the first
// piece and waits at the prompt for the second when the signal comes.
TEST(Interrupt, DuringASplitEntryLeavesNoPartOfItAndKeepsTheFileItWouldReplace) {
  const std::string big = Pattern(300000, 5);
  std::vector<std::vector<uint8_t>> volumes = Build({Entry("BIG.DAT", big)}, 200000);
  ASSERT_EQ(volumes.size(), 2u);
  for (int signal : kQuitSignals) {
    for (bool overwrite : {false, true}) {
      SCOPED_TRACE(std::to_string(signal) + (overwrite ? " --overwrite" : ""));
      TempDir dir;
      WriteHostFile(dir / "floppy/SET.ARV", Text(volumes[0]));
      std::map<std::string, std::string> before;
      if (overwrite) {
        WriteHostFile(dir / "out/BIG.DAT", "the user's own\n");
        before["BIG.DAT"] = "the user's own\n";
      }
      std::vector<std::string> arguments = {"extract", "-d", "out", "floppy/SET.ARV"};
      if (overwrite) arguments.insert(arguments.begin() + 1, "--overwrite");
      Terminal t = StartOnTerminal(arguments, dir.path());
      ASSERT_TRUE(WaitFor(t, "Insert disk 2")) << t.seen;
      ASSERT_TRUE(Appeared(dir / "out", "ARV"));
      kill(t.pid, signal);
      EXPECT_EQ(Finish(t), 128 + signal) << t.seen;
      EXPECT_EQ(Files(dir / "out"), before);
    }
  }
}

// Signals at whatever moment a large write has reached: the run either ended before, with the
// whole file in place, or ends now with nothing of it left.
TEST(Interrupt, AtAnyMomentOfALargeWriteLeavesAWholeFileOrNone) {
  const std::string big = Pattern(24 << 20, 9);
  TempDir dir;
  std::vector<std::vector<uint8_t>> volumes = Build({Entry("HUGE.BIN", big)});
  ASSERT_EQ(volumes.size(), 1u);
  WriteHostFile(dir / "x.arv", Text(volumes[0]));
  WriteHostFile(dir / "in/HUGE.BIN", big);
  struct Case {
    std::vector<std::string> arguments;
    std::string watched;  // where the file in progress appears
    std::string prefix;
    std::string result;
  };
  const std::vector<Case> cases = {
      {{"extract", "-q", "-d", "out", "x.arv"}, "out", "ARV", "out/HUGE.BIN"},
      {{"create", "-q", "--store", "new.arv", "in"}, ".", ".new.arv.", "new.arv"},
  };
  for (const Case& c : cases) {
    for (int delayMs : {0, 5, 20}) {
      SCOPED_TRACE(c.arguments[0] + " after " + std::to_string(delayMs) + " ms");
      fs::remove_all(dir / "out");
      fs::remove(dir / "new.arv");
      fs::create_directories(dir.path() / c.watched);
      Terminal t = StartOnTerminal(c.arguments, dir.path());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!Appeared(dir.path() / c.watched, c.prefix) &&
             std::chrono::steady_clock::now() < deadline && Running(t.pid)) {
        std::this_thread::yield();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      kill(t.pid, SIGTERM);
      const int status = Finish(t);
      EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status << t.seen;
      EXPECT_FALSE(Appeared(dir.path() / c.watched, c.prefix)) << "a file in progress was left";
      // A file finished before the signal came stays, and is whole.
      if (fs::exists(dir.path() / c.result)) {
        if (c.arguments[0] == "extract") {
          EXPECT_EQ(ReadHostFile(dir.path() / c.result), big);
        } else {
          EXPECT_EQ(RunArv({"test", "-q", c.result}, dir.path()).status, 0);
        }
      }
    }
  }
}

// Stopped while its output is in progress, then signalled and let go: create and bind end with
// 128 + the signal and leave no file in progress.
TEST(Interrupt, EveryQuitSignalRemovesTheOutputInProgress) {
  TempDir dir;
  const std::string big = Pattern(8 << 20, 11);
  WriteHostFile(dir / "in/BIG.BIN", big);
  std::string boot = "MZ" + Pattern(700, 21) + "\x53\x7e\x53\x7e";
  boot.append(16, '\0');
  boot.append(128, '\xaa');
  WriteHostFile(dir / "BOOT.EXE", boot);
  WriteHostFile(dir / "BIG.ARV", Text(Build({Entry("BIG.BIN", big)})[0]));
  const std::vector<std::string> commands[] = {
      {"create", "-q", "--store", "new.arv", "in"},
      {"bind", "-o", "new.arv", "BOOT.EXE", "BIG.ARV"},
  };
  int caught = 0;
  for (const std::vector<std::string>& arguments : commands) {
    for (int signal : kQuitSignals) {
      SCOPED_TRACE(arguments[0] + " " + std::to_string(signal));
      fs::remove(dir / "new.arv");
      Terminal t = StartOnTerminal(arguments, dir.path());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!Appeared(dir.path(), ".new.arv.") && std::chrono::steady_clock::now() < deadline &&
             Running(t.pid)) {
        std::this_thread::yield();
      }
      kill(t.pid, SIGSTOP);
      const bool inProgress = Appeared(dir.path(), ".new.arv.");
      kill(t.pid, signal);
      kill(t.pid, SIGCONT);
      const int status = Finish(t);
      EXPECT_FALSE(Appeared(dir.path(), ".new.arv.")) << "a file in progress was left";
      if (inProgress) {
        ++caught;
        EXPECT_EQ(status, 128 + signal) << t.seen;
        EXPECT_FALSE(fs::exists(dir / "new.arv"));
      }
    }
  }
  EXPECT_GT(caught, 0) << "never stopped while the output was in progress";
}

// A spanned archive keeps every volume under a temporary name until the last is written: a signal
// while a later disk is written removes the earlier ones too, and an old set stays as it was.
TEST(Interrupt, WhileASpannedArchiveIsWrittenNoVolumeIsLeft) {
  const std::string big = Pattern(12 << 20, 10);
  TempDir dir;
  WriteHostFile(dir / "in/HUGE.BIN", big);
  WriteHostFile(dir / "disk1/new.arv", "an old first disk\n");
  for (int delayMs : {0, 5, 20}) {
    SCOPED_TRACE(delayMs);
    Terminal t = StartOnTerminal(
        {"create", "-q", "--store", "--overwrite", "--volume-size", "720k", "disk1/new.arv", "in"},
        dir.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Appeared(dir / "disk3", ".new.arv.") && std::chrono::steady_clock::now() < deadline &&
           Running(t.pid)) {
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(t.pid, SIGTERM);
    const int status = Finish(t);
    EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status << t.seen;
    for (int disk = 1; disk <= 20; ++disk) {
      EXPECT_FALSE(Appeared(dir / ("disk" + std::to_string(disk)), ".new.arv."))
          << "a volume in progress was left on disk " << disk;
    }
    if (status == 0) {
      EXPECT_EQ(RunArv({"test", "-q", "disk1/new.arv"}, dir.path()).status, 0);
      WriteHostFile(dir / "disk1/new.arv", "an old first disk\n");
    } else {
      EXPECT_EQ(ReadHostFile(dir / "disk1/new.arv"), "an old first disk\n");
    }
  }
}

}  // namespace
