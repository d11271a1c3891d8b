// Tests that run a real Windows program under Wine.
//
// Every test shares one Wine prefix (WINE_PREFIX_DIR, under the build directory, or
// SETUP_TEST_WINEPREFIX), made by the first test that finds it missing; making it takes about
// 20 seconds. A lock beside the prefix keeps tests of several processes from using it at once,
// and each test ends by stopping the prefix's wineserver, so nothing of Wine outlives the test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/bootstrap_fixture.h"
#include "platform_windows/kernel_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace wine_test {

namespace fs = std::filesystem;

// A command found along PATH, as a shell would find it.
inline std::optional<std::string> FindCommand(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    const std::string candidate = rest.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

struct Ran {
  bool ended = false;  // false: killed at the time limit
  int status = 0;      // wait status
  double seconds = 0;
  std::string output;  // standard output and error together
};

inline std::string Describe(const Ran& ran) {
  std::string text = ran.ended ? "" : "killed at the time limit, ";
  if (ran.ended && WIFEXITED(ran.status)) {
    text += "exit status " + std::to_string(WEXITSTATUS(ran.status));
  } else if (ran.ended && WIFSIGNALED(ran.status)) {
    text += "signal " + std::to_string(WTERMSIG(ran.status));
  }
  return text + " after " + std::to_string(ran.seconds) + " s, output:\n" + ran.output;
}

// Runs `arguments` in `directory` with this process's environment, output to a file rather than
// a pipe: Wine's own processes inherit the descriptors and may outlive the program.
inline Ran RunProgram(const std::vector<std::string>& arguments, const fs::path& directory,
                      double limitSeconds) {
  support::ChildOptions options;
  options.directory = directory;
  options.limitSeconds = limitSeconds;
  options.outputToFile = true;
  const support::ChildRun child = support::RunChild(arguments, options);
  Ran ran;
  ran.ended = child.started && !child.killed;
  ran.status = child.waitStatus;
  ran.seconds = child.seconds;
  ran.output = child.started ? child.out : "cannot start " + arguments[0] + "\n";
  return ran;
}

inline bool ExitedWith(const Ran& ran, int status) {
  return ran.ended && WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == status;
}

// The stand-in installer, cross-compiled by the build (empty without the cross compiler).
inline std::string InstallerProgram() {
  return WINE_INSTALLER_EXE;
}

// The Windows path Wine gives a host path: the root of the host is drive Z:.
inline std::string WinePathOf(const fs::path& hostPath) {
  std::string text = "Z:" + hostPath.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// The stand-in installer's report: key=value lines (see installer.c).
struct Report {
  std::string commandLine, module, directory;
  std::vector<std::string> files;
  std::vector<std::string> reads;  // in the order reported
  std::string exit;
};

inline Report ReadReport(const fs::path& path) {
  Report report;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "cmdline") report.commandLine = value;
    if (key == "module") report.module = value;
    if (key == "cwd") report.directory = value;
    if (key == "file") report.files.push_back(value);
    if (key == "read") report.reads.push_back(value);
    if (key == "exit") report.exit = value;
  }
  std::sort(report.files.begin(), report.files.end());
  return report;
}

class WineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (InstallerProgram().empty() || !fs::exists(InstallerProgram())) {
      GTEST_SKIP() << "the MinGW-w64 cross compiler (x86_64-w64-mingw32-gcc, Debian package "
                      "gcc-mingw-w64-x86-64) was not found when the build was configured, so "
                      "there is no Windows program to run";
    }
    wine_ = FindCommand("wine");
    wineserver_ = FindCommand("wineserver");
    if (!wine_ || !wineserver_) {
      GTEST_SKIP() << "Wine is not installed (Debian packages wine and wine64; "
                      "scripts/install-deps.sh installs them)";
    }
    const char* chosen = std::getenv("SETUP_TEST_WINEPREFIX");
    prefix_ = chosen && *chosen ? fs::path(chosen) : fs::path(WINE_PREFIX_DIR);
    fs::create_directories(prefix_.parent_path());
    lockFd_ = open((prefix_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lockFd_, 0) << "cannot make the lock beside " << prefix_;
    flock(lockFd_, LOCK_EX);

    // Wine quietly: no debug output, no offer to install Mono or Gecko, no menu entries in the
    // user's desktop, no display even when the test has one.
    env_.emplace_back("WINEPREFIX", prefix_.string());
    env_.emplace_back("WINEDEBUG", "-all");
    env_.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d");
    env_.emplace_back("DISPLAY", std::nullopt);
    env_.emplace_back("WAYLAND_DISPLAY", std::nullopt);

    if (!fs::exists(prefix_ / "system.reg")) {
      const auto wineboot = FindCommand("wineboot");
      const Ran made = wineboot ? RunProgram({*wineboot, "--init"}, root.path(), 600)
                                : RunProgram({*wine_, "wineboot", "--init"}, root.path(), 600);
      ASSERT_TRUE(ExitedWith(made, 0)) << "making the Wine prefix failed: " << Describe(made);
      StopWineserver();
      ASSERT_TRUE(fs::exists(prefix_ / "system.reg")) << "no registry in " << prefix_;
    }
    // A SETUPMN under Wine would be seen by the bootstraps of other tests.
    setupmnLock_.emplace();
  }

  void TearDown() override {
    if (lockFd_ < 0) return;
    StopWineserver();
    close(lockFd_);
  }

  // Ends the prefix's wineserver and with it every Wine process of the prefix.
  void StopWineserver() {
    RunProgram({*wineserver_, "-k"}, root.path(), 60);
    RunProgram({*wineserver_, "-w"}, root.path(), 60);
  }

  TempDir root;

 private:
  std::optional<std::string> wine_, wineserver_;
  fs::path prefix_;
  int lockFd_ = -1;
  std::list<ScopedEnv> env_;
  std::optional<SetupmnLock> setupmnLock_;
};

}  // namespace wine_test
