// The built setup under the conditions of a user's desktop: installers that turn on their own
// directory, quit signals while the message is up, an X server that goes away, stderr at the file
// size limit, program files with blanks in their names, a C: that is missing or cannot be used,
// and a 16-bit installer that Wine cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/capability.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/setup_child.h"
#include "bootstrap/setup_program_fixture.h"
#include "fileservices/error_texts.h"
#include "platform/windows/kernel.h"
#include "platform_windows/kernel_test_support.h"
#include "support/program_images.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr int kRunLimitMs = 60000;

class SetupUnderRealConditions : public SetupProgram {
 protected:
  // The settings of Run(), for a child started with StartSetupChild.
  std::vector<std::string> Settings(std::vector<std::string> more = {}) const {
    std::vector<std::string> settings = {"SETUP_DRIVE_C=" + driveC.string(), "SETUP_UI=text",
                                         "SETUP_TEST_OUT=" + seen.string(), "DISPLAY"};
    settings.insert(settings.end(), more.begin(), more.end());
    return settings;
  }
};

// --- the wipe removes only what lies in the directory this run made ---------------------------

TEST_F(SetupUnderRealConditions,
       AnInstallerThatPutsALinkWhereItsDirectoryWasCannotHaveOthersWiped) {
  const struct {
    const char* what;
    const char* script;
    bool readOnlyDirectory = false;  // left at its path; its rights must stay as they are
  } cases[] = {
      {"a link to another directory of C:",
       "#!/bin/sh\nD=$(dirname \"$0\")\nrm -rf \"$D\"\nln -s ../PRECIOUS \"$D\"\nexit 0\n"},
      {"its own directory moved away, a link to it in its place",
       "#!/bin/sh\nD=$(dirname \"$0\")\nmv \"$D\" \"$D.MOVED\"\nln -s \"$(basename \"$D\").MOVED\" "
       "\"$D\"\nexit 0\n"},
      {"a file in its place", "#!/bin/sh\nD=$(dirname \"$0\")\nrm -rf \"$D\"\necho x > \"$D\"\n"},
      {"another read-only directory in its place",
       "#!/bin/sh\nD=$(dirname \"$0\")\nrm -rf \"$D\"\nmkdir \"$D\"\necho x > \"$D/KEEP.TXT\"\n"
       "chmod 500 \"$D\"\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(driveC);
    WriteHostFile(driveC / "PRECIOUS" / "LETTER.TXT", "mine");
    WriteHostFile(driveC / "PRECIOUS" / "NOTES.TXT", "mine too");
    WriteDiskArchive(DiskEntries(c.script));

    const ProgramRun run = Run();
    EXPECT_EQ(run.status, 0) << run.err;
    // What stands at its path is named, as left as it is.
    EXPECT_NE(run.err.find("\" is no longer the directory this run made, and is left as it is.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadHostFile(driveC / "PRECIOUS" / "LETTER.TXT"), "mine");
    EXPECT_EQ(ReadHostFile(driveC / "PRECIOUS" / "NOTES.TXT"), "mine too");
    // What the installer left at its directory's path stays as it left it.
    const Names left = LeftInWindows();
    ASSERT_FALSE(left.empty());
    for (const std::string& name : left) {
      const fs::path path = driveC / "WINDOWS" / name;
      if (fs::is_symlink(path)) {
        EXPECT_TRUE(fs::exists(path)) << name << " no longer leads anywhere";
      } else if (fs::is_directory(path)) {
        EXPECT_FALSE(fs::is_empty(path)) << name << " was wiped through a link";
        if (c.readOnlyDirectory) {
          EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                    fs::perms::owner_read | fs::perms::owner_exec)
              << name << " had its rights changed";
        }
      }
    }
    for (const std::string& name : left) {
      std::error_code ignored;
      fs::permissions(driveC / "WINDOWS" / name, fs::perms::owner_all, fs::perm_options::add,
                      ignored);
    }
  }
}

// Gives up root's power to write past mode bits for the programs started after it (the caller
// checks that it could: root may hold no such power to give up).
bool DropPermissionOverrides();

// Whether root here can give up writing past mode bits, so that a run sees modes as a user would.
bool CanActAsAUser() {
  return geteuid() != 0 || prctl(PR_CAPBSET_READ, CAP_DAC_OVERRIDE, 0, 0, 0) == 1;
}

TEST_F(SetupUnderRealConditions, TheWipeTakesTheWholeTreeTheInstallerLeftWithoutFollowingLinks) {
  if (!CanActAsAUser()) GTEST_SKIP() << "root here cannot give up writing past mode bits";
  const std::string start = "#!/bin/sh\nset -e\nD=$(dirname \"$0\")\n";
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"nested subdirectories",
       "mkdir -p \"$D/SUB/DEEPER\"\necho x > \"$D/SUB/DEEPER/F.TXT\"\n"
       "P=\"$D/N\"; i=0; while [ $i -lt 300 ]; do P=\"$P/N\"; i=$((i+1)); done\n"
       "mkdir -p \"$P\"; echo x > \"$P/DEEP.TXT\"\n"},
      {"links to a directory and a file outside, and one that dangles",
       "ln -s ../../PRECIOUS \"$D/TOPRECIOUS\"\nmkdir \"$D/SUB\"\n"
       "ln -s \"$D/../../PRECIOUS/LETTER.TXT\" \"$D/SUB/LETTER.LNK\"\n"
       "ln -s nowhere \"$D/DANGLING\"\n"},
      {"FIFOs", "mkfifo \"$D/PIPE\"\nmkdir \"$D/SUB\"\nmkfifo \"$D/SUB/PIPE2\"\n"},
      {"read-only files",
       "echo x > \"$D/RO.TXT\"\nchmod 444 \"$D/RO.TXT\"\n"
       "mkdir \"$D/SUB\"\necho x > \"$D/SUB/RO.TXT\"\nchmod 400 \"$D/SUB/RO.TXT\"\n"},
      {"subdirectories that cannot be written to or read",
       "mkdir \"$D/LOCKED\" \"$D/SHUT\"\necho x > \"$D/LOCKED/IN.TXT\"\n"
       "echo x > \"$D/SHUT/IN.TXT\"\nchmod 500 \"$D/LOCKED\"\nchmod 000 \"$D/SHUT\"\n"},
      {"its own directory made read-only",
       "mkdir \"$D/SUB\"\necho x > \"$D/SUB/IN.TXT\"\nchmod 555 \"$D/SUB\" \"$D\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(driveC);
    WriteHostFile(driveC / "PRECIOUS" / "LETTER.TXT", "mine");
    WriteHostFile(driveC / "PRECIOUS" / "SUB" / "NOTES.TXT", "mine too");
    WriteDiskArchive(DiskEntries(start + c.script + "echo ran > \"$D/../../RAN\"\n"));

    SetupChild child;
    StartSetupChild(child, program, {}, Settings(), root.path(), [] {
      if (geteuid() == 0 && !DropPermissionOverrides()) _exit(125);
    });
    EXPECT_EQ(child.Wait(kRunLimitMs), 0);
    EXPECT_EQ(ReadHostFile(driveC / "RAN"), "ran\n") << "the installer did not run to its end";
    // Nothing left, and nothing to say about it.
    EXPECT_EQ(child.Err(), kProgressLine);
    EXPECT_EQ(LeftInWindows(), Names{});
    EXPECT_EQ(ReadHostFile(driveC / "PRECIOUS" / "LETTER.TXT"), "mine");
    EXPECT_EQ(ReadHostFile(driveC / "PRECIOUS" / "SUB" / "NOTES.TXT"), "mine too");
  }
}

TEST_F(SetupUnderRealConditions, WhatTheWipeCannotRemoveIsNamed) {
  // An immutable file: not even root may remove it, nor the directories above it.
  WriteDiskArchive(DiskEntries(
      "#!/bin/sh\nD=$(dirname \"$0\")\nmkdir \"$D/SUB\"\necho x > \"$D/SUB/STUCK.TXT\"\n"
      "echo x > \"$D/GOES.TXT\"\nchattr +i \"$D/SUB/STUCK.TXT\" 2>/dev/null && "
      "echo \"$(cd \"$D\" && pwd -P)\" > \"$SETUP_TEST_OUT.stuck\"\nexit 0\n"));
  const ProgramRun run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string stuck = ReadHostFile(seen.string() + ".stuck");
  if (stuck.empty()) GTEST_SKIP() << "files cannot be made immutable here";
  const fs::path directory = stuck.substr(0, stuck.size() - 1);
  struct Unstick {  // so that the test's directory can go, whatever the outcome
    std::string command;
    ~Unstick() { EXPECT_EQ(std::system(command.c_str()), 0); }
  } unstick{"chattr -i '" + (directory / "SUB" / "STUCK.TXT").string() + "'"};
  EXPECT_EQ(run.err, kProgressLine +
                         ("Setup: \"" + (directory / "SUB" / "STUCK.TXT").string() +
                          "\" could not be removed (Operation not permitted).\n") +
                         "Setup: \"" + directory.string() +
                         "\" is left with what could not be removed.\n");
  EXPECT_EQ(LeftInWindows(), Names{directory.filename().string()});
  EXPECT_FALSE(fs::exists(directory / "GOES.TXT"));
}

// --- quit signals close the message -----------------------------------------------------------

class SetupOnADisplay : public SetupUnderRealConditions {
 protected:
  void SetUp() override {
    SetupUnderRealConditions::SetUp();
    std::string why;
    if (!xvfb::Start(&server, &why)) GTEST_SKIP() << why;
  }
  void TearDown() override { xvfb::Stop(&server); }

  std::vector<std::string> GuiSettings(std::vector<std::string> more = {}) const {
    std::vector<std::string> settings = Settings(std::move(more));
    settings.push_back("SETUP_UI=gui");
    settings.push_back("DISPLAY=" + server.display);
    // Under the leak checker: the font library behind the toolkit keeps its caches to the end.
    WriteHostFile(root / "lsan.supp", "leak:libfontconfig.so\n");
    settings.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                       (root / "lsan.supp").string());
    return settings;
  }

  // Waits for a viewable window captioned `caption` on the server. Windows may go away while
  // they are looked at (the progress window does); that error is no reason to end the test.
  bool AwaitWindow(const std::string& caption, int timeoutMs) {
    Display* display = XOpenDisplay(server.display.c_str());
    if (display == nullptr) return false;
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    bool found = false;
    const long deadline = xvfb::NowMs() + timeoutMs;
    while (!found && xvfb::NowMs() < deadline) {
      for (Window window : xvfb::ViewableWindows(display)) {
        found = found || xvfb::WindowName(display, window) == caption;
      }
      if (!found) usleep(20000);
    }
    XCloseDisplay(display);
    XSetErrorHandler(previous);
    return found;
  }

  // Kills the X server outright, as a crashed session would, and waits until it is gone.
  void KillServer() {
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
  }

  xvfb::Server server;
};

TEST_F(SetupOnADisplay, AQuitSignalClosesTheMessageAndEndsTheRunWithItsStatus) {
  // No archive: the run ends in the message.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    SetupChild child;
    StartSetupChild(child, program, {}, GuiSettings(), root.path());
    ASSERT_TRUE(AwaitWindow("Setup", kRunLimitMs)) << "no message box; " << child.Err();
    EXPECT_EQ(LeftInWindows(), Names{}) << "the directory is wiped before the message";
    kill(child.pid, signal);
    EXPECT_EQ(child.Wait(kRunLimitMs), 128 + signal) << child.Err();
    EXPECT_EQ(LeftInWindows(), Names{});
  }
}

// --- the X server goes away while setup runs --------------------------------------------------

// The installer says it runs, then waits until the test lets it end with status 7. Its number
// is written whole before the file appears, so a test that sees the file can read it at once.
std::string InstallerThatWaitsFor(const fs::path& go) {
  return "#!/bin/sh\necho $$ > \"$SETUP_TEST_OUT.part\"\nmv \"$SETUP_TEST_OUT.part\" "
         "\"$SETUP_TEST_OUT\"\nwhile [ ! -e '" +
         go.string() + "' ]; do sleep 0.05; done\nexit 7\n";
}

constexpr const char* kLostDisplayNotice =
    "The connection to the display was lost; going on without windows.\n";

TEST_F(SetupOnADisplay, TheInstallersEndOrAQuitSignalEndsTheWait) {
  // setup blocks on the installer, the signals and the display at once: each ends it.
  for (const int signal : {0, SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == 0 ? "the installer ends" : strsignal(signal));
    const fs::path go = root / ("go" + std::to_string(signal));
    fs::remove(seen);
    WriteDiskArchive(DiskEntries(InstallerThatWaitsFor(go)));
    SetupChild child;
    StartSetupChild(child, program, {}, GuiSettings(), root.path());
    ASSERT_TRUE(AwaitFile(seen, kRunLimitMs)) << child.Err();
    if (signal == 0) {
      WriteHostFile(go, "");
      EXPECT_EQ(child.Wait(kRunLimitMs), 7) << child.Err();
    } else {
      kill(child.pid, signal);
      EXPECT_EQ(child.Wait(kRunLimitMs), 128 + signal) << child.Err();
      // The installer, left running, is let go and waited for: a later test that met it would
      // see a SETUPMN running and give its own installer a fresh name.
      const pid_t installer = std::atoi(ReadHostFile(seen).c_str());
      WriteHostFile(go, "");
      ASSERT_GT(installer, 0);
      EXPECT_TRUE(AwaitProcessEnd(installer, kRunLimitMs));
    }
    EXPECT_EQ(child.Err(), "") << "nothing goes to the terminal with a display";
    EXPECT_EQ(LeftInWindows(), Names{});
  }
}

TEST_F(SetupOnADisplay, AServerKilledDuringTheWaitLeavesTheWaitTheWipeAndTheStatus) {
  const fs::path go = root / "go";
  WriteDiskArchive(DiskEntries(InstallerThatWaitsFor(go)));
  SetupChild child;
  StartSetupChild(child, program, {}, GuiSettings(), root.path());
  ASSERT_TRUE(AwaitFile(seen, kRunLimitMs)) << child.Err();
  KillServer();
  EXPECT_EQ(LeftInWindows().size(), 1u);
  WriteHostFile(go, "");
  EXPECT_EQ(child.Wait(kRunLimitMs), 7) << child.Err();
  EXPECT_NE(child.Err().find(kLostDisplayNotice), std::string::npos) << child.Err();
  EXPECT_EQ(LeftInWindows(), Names{});
}

TEST_F(SetupOnADisplay, AServerKilledDuringTheExtractionLeavesTheRunGoingOn) {
  // A large companion keeps setup writing for a while; it is stopped as soon as that file
  // appears, so the server dies while the progress window is up and the extraction under way.
  std::vector<ArchiveEntry> entries = DiskEntries();
  ArchiveEntry large = Entry("SETUPDAT.BIN", std::string(64 << 20, 'd'));
  large.method = EntryMethod::Store;
  entries.insert(entries.begin() + 1, std::move(large));
  WriteDiskArchive(entries);
  SetupChild child;
  StartSetupChild(child, program, {}, GuiSettings({"SETUP_TEST_EXIT=5"}), root.path());
  fs::path companion;
  const long deadline = xvfb::NowMs() + kRunLimitMs;
  while (companion.empty() && xvfb::NowMs() < deadline) {
    const Names left = LeftInWindows();
    if (!left.empty() && fs::exists(driveC / "WINDOWS" / left[0] / "SETUPDAT.BIN")) {
      companion = driveC / "WINDOWS" / left[0] / "SETUPDAT.BIN";
    }
  }
  ASSERT_FALSE(companion.empty()) << child.Err();
  kill(child.pid, SIGSTOP);
  const bool extracting =
      !fs::exists(companion.parent_path() / "BBRD1.BMP") && fs::file_size(companion) < (64u << 20);
  KillServer();
  kill(child.pid, SIGCONT);
  ASSERT_TRUE(extracting) << "setup was stopped after its extraction";
  EXPECT_EQ(child.Wait(kRunLimitMs), 5) << child.Err();
  EXPECT_FALSE(Seen().empty()) << "the installer did not run";
  EXPECT_EQ(child.Err(), std::string(kLostDisplayNotice));
  EXPECT_EQ(LeftInWindows(), Names{});
}

TEST_F(SetupOnADisplay, AServerKilledWhileTheMessageIsUpSendsTheMessageToTheTerminal) {
  SetupChild child;
  StartSetupChild(child, program, {}, GuiSettings(), root.path());
  ASSERT_TRUE(AwaitWindow("Setup", kRunLimitMs)) << "no message box; " << child.Err();
  KillServer();
  EXPECT_EQ(child.Wait(kRunLimitMs), 1) << child.Err();
  const std::string err = child.Err();
  EXPECT_NE(err.find(kLostDisplayNotice), std::string::npos) << err;
  EXPECT_NE(err.find("Setup: Unable to start installer.\nError \"A:\\SETUPMN.ARV not found\".\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(LeftInWindows(), Names{});
}

// --- stderr at the file size limit --------------------------------------------------------------

TEST_F(SetupUnderRealConditions, StderrAtTheFileSizeLimitDoesNotEndTheRun) {
  // No archive: the progress line and the message both go to a stderr that takes no more.
  const fs::path err = root / "full.err";
  const std::string before(100, 'x');
  WriteHostFile(err, before);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& setting : Settings()) {
      const size_t equals = setting.find('=');
      if (equals == std::string::npos) {
        unsetenv(setting.c_str());
      } else {
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
      }
    }
    const int fd = open(err.c_str(), O_WRONLY | O_APPEND);
    const int null = open("/dev/null", O_RDWR);
    if (fd < 0 || null < 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(fd, 2);
    signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = before.size();
    setrlimit(RLIMIT_FSIZE, &limit);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadHostFile(err), before);
  EXPECT_EQ(LeftInWindows(), Names{});
}

// --- /F: never carries a blank -----------------------------------------------------------------

TEST_F(SetupUnderRealConditions, AProgramNameWithBlanksReachesTheInstallerAsOneArgument) {
  const struct {
    const char* hostName;
    const char* ownName;
  } cases[] = {
      {"Setup (1).exe", "SETUP_(1.EXE"},
      {"My Setup Program", "MY_SETUP"},
      {"setup.exe", "SETUP.EXE"},
  };
  WriteDiskArchive(DiskEntries());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostName);
    const fs::path named = disk / c.hostName;
    fs::rename(program, named);
    const ProgramRun run = RunProgram(
        named, {"/X"},
        {"SETUP_DRIVE_C=" + driveC.string(), "SETUP_UI=text", "SETUP_TEST_OUT=" + seen.string()});
    fs::rename(named, program);
    EXPECT_EQ(run.status, 0) << run.err;
    const Names fields = Seen();
    ASSERT_EQ(fields.size(), 5u) << run.err;
    EXPECT_EQ(fields[1], std::string("/F:") + c.ownName);
    EXPECT_EQ(fields[3], "/X");
  }
}

// --- SETUP_DRIVE_C -----------------------------------------------------------------------------

TEST_F(SetupUnderRealConditions, AMissingDriveCDirectoryIsMadePrivateWithItsParents) {
  WriteDiskArchive(DiskEntries());
  const fs::path newC = root / "not" / "yet" / "c";
  const ProgramRun run = RunProgram(
      program, {},
      {"SETUP_DRIVE_C=" + newC.string(), "SETUP_UI=text", "SETUP_TEST_OUT=" + seen.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, kProgressLine);
  for (const fs::path& made : {root / "not", root / "not" / "yet", newC}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
  }
  EXPECT_TRUE(fs::exists(newC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL"));
  EXPECT_FALSE(Seen().empty());
}

// Takes away the powers by which root writes where the mode bits say no, for the program the
// child starts next.
bool DropPermissionOverrides() {
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
  }
  return true;
}

TEST_F(SetupUnderRealConditions, ADriveCThatCannotBeUsedIsRefusedBeforeAnythingElse) {
  WriteDiskArchive(DiskEntries());
  WriteHostFile(root / "a-file", "not a directory");
  fs::create_directories(root / "locked");
  fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool canDrop = geteuid() != 0 || prctl(PR_CAPBSET_READ, CAP_DAC_OVERRIDE, 0, 0, 0) == 1;
  const struct {
    const char* what;
    fs::path path;
    std::string why;
  } cases[] = {
      {"a file", root / "a-file", "is not a directory"},
      {"below a file", root / "a-file" / "c", "cannot be examined (Not a directory)"},
      {"a directory that cannot be written to", root / "locked",
       "cannot be written to (Permission denied)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool locked = c.path == root / "locked";
    if (locked && !canDrop) {
      std::printf("skipped \"%s\": root here cannot give up writing past mode bits\n", c.what);
      continue;
    }
    SetupChild child;
    StartSetupChild(child, program, {}, Settings({"SETUP_DRIVE_C=" + c.path.string()}), root.path(),
                    [locked] {
                      if (locked && geteuid() == 0 && !DropPermissionOverrides()) _exit(125);
                    });
    EXPECT_EQ(child.Wait(kRunLimitMs), 1);
    // The message alone: no progress window, nothing extracted, nothing started.
    EXPECT_EQ(child.Err(),
              "Setup: SETUP_DRIVE_C names \"" + c.path.string() + "\", which " + c.why + ".\n");
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_FALSE(fs::exists(c.path / "WINDOWS"));
  }
}

// --- a 16-bit installer and a Wine without its 32-bit part -------------------------------------

TEST_F(SetupUnderRealConditions, A16BitInstallerThatWineCannotStartIsSaidToNeed32BitWine) {
  // Wine as it behaves without its 32-bit part: it starts, cannot load the program, ends with 1.
  const fs::path wine = root / "wine64-only";
  WriteHostFile(wine, "#!/bin/sh\necho \"$@\" > \"$SETUP_TEST_OUT\"\nexit 1\n");
  fs::permissions(wine, fs::perms::owner_all);
  ScopedEnv chosen("SETUP_WINE", wine.string());
  if (WineRuns32BitPrograms()) {
    GTEST_SKIP() << "a 32-bit Wine loader is installed here, so a failing 16-bit installer is "
                    "its own failure";
  }
  const auto sixteenBit = program_images::AsText(program_images::SixteenBitWindowsProgram());
  const auto sixtyFourBit = program_images::AsText(program_images::PeProgram(0x20B));
  ClearErrorTexts();
  RegisterBootstrapErrors();
  const struct {
    const char* what;
    std::string installer;
    int status;
    std::string err;
  } cases[] = {
      {"16-bit", sixteenBit, 1, MessageFor(ErrorText(kErrNeedsWine32))},
      {"64-bit: its own failure", sixtyFourBit, 1, kProgressLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(seen);
    WriteDiskArchive(DiskEntries(c.installer));
    const ProgramRun run = Run({}, {"SETUP_WINE=" + wine.string()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(fs::exists(seen)) << "Wine was not started";
    EXPECT_EQ(LeftInWindows(), Names{});
  }
}

}  // namespace
