/*
 * Runs small shell scripts in the installer's place and checks the command line they get, the
 * codes of starts that fail, and what ends the wait. The fixture's Start writes the bootstrap's
 * own file, starts the task and makes the temporary directory; a test then puts a program there,
 * calls LaunchInstaller or RunAndWait, and reads the LaunchOutcome or the fields the program left
 * in `out`. The directory, offset and command line are globals of the bootstrap namespace, so a
 * test that wants other arguments stops the message queue, calls Start again and rewrites the
 * installer.
 */
#include "bootstrap/launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/bootstrap_fixture.h"
#include "bootstrap/bootstrap_state.h"
#include "bootstrap/temp_dir.h"
#include "fileservices/error_texts.h"
#include "fileservices/file_primitives.h"
#include "platform/windows/kernel.h"
#include "platform/windows/messages.h"
#include "platform_windows/kernel_test_support.h"

// POSIX leaves this declaration to the program; posix_spawn below hands it on as the child's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::string>;

// The bootstrap started as A:\SETUP.EXE (root/disk), C: on root/c, its temporary directory made,
// A:\ the current directory, and the block offset 18704.
class LaunchTest : public BootstrapDrives {
 protected:
  SetupmnLock lock;  // for the whole test

  // The base class mounts C:, which Start needs for the temporary directory. Start leaves the
  // offset alone: tests that call it a second time still expect /S:18704.
  void SetUp() override {
    BootstrapDrives::SetUp();
    ClearErrorTexts();
    RegisterBootstrapErrors();
    Start({});
    bootstrap::Config.SelfOffset = 18704;
  }
  // The dispatcher's context may be a vector local to a test body that has already returned, so it
  // is dropped before the queue is stopped.
  void TearDown() override {
    SetMessageDispatcher(nullptr, nullptr);
    StopMessageQueue();
    BootstrapDrives::TearDown();
  }

  // Takes the arguments by value, as the program's name goes in front of them. A failed ASSERT
  // here leaves only Start, and the test body would go on.
  void Start(std::vector<const char*> arguments) {
    WriteHostFile(root / "disk" / "SETUP.EXE", "the bootstrap");
    arguments.insert(arguments.begin(), "SETUP.EXE");
    ASSERT_TRUE(StartTaskAs((root / "disk" / "SETUP.EXE").c_str(),
                            static_cast<int>(arguments.size()), arguments.data()));
    ASSERT_EQ(MakeTempDir(bootstrap::TempDir, bootstrap::ScratchPath), 0);
    DosChangeDir("A:\\");
  }

  // Needs a temporary directory that exists: the optional is dereferenced unchecked. After
  // RemoveTempDir, use a path fetched earlier.
  fs::path Installer() const { return *Host(bootstrap::TempDir) / "SETUPMN.EXE"; }
  void WriteInstaller(const std::string& content) { WriteProgram(Installer(), content); }

  // What the recording installer saw: $0, its arguments, and its working directory.
  Fields Seen() const { return ReadFields(out); }
  // Cuts off $0 in front and the pwd= field at the end, so four recorded fields give two
  // arguments. With nothing recorded the early return keeps the iterators within the vector.
  Fields SeenArguments() const {
    Fields fields = Seen();
    if (fields.size() < 2) return {};
    return Fields(fields.begin() + 1, fields.end() - 1);
  }

  ScopedEnv driveSetting{"SETUP_DRIVE_C", driveC.string()};
  // Has to stand before outSetting, which reads it while the members are initialised in order of
  // declaration.
  fs::path out = root / "seen";
  ScopedEnv outSetting{"SETUP_TEST_OUT", out.string()};
};

TEST_F(LaunchTest, TheInstallerGetsTheExactCommandLine) {
  WriteInstaller(kRecordingScript);
  LaunchOutcome outcome;
  ASSERT_EQ(LaunchInstaller(&outcome), 0);
  // The blank after the offset stays even when no arguments follow, yet the installer must not see
  // an extra empty argument. Its $0 is the host path, not the DOS path written here.
  EXPECT_EQ(std::string(bootstrap::LaunchCommand),
            std::string(bootstrap::TempDir) + R"(\SETUPMN.EXE /F:SETUP.EXE /S:18704 )");
  const Fields expected = {Installer().string(), "/F:SETUP.EXE", "/S:18704",
                           "pwd=" + fs::canonical(root / "disk").string()};
  EXPECT_EQ(Seen(), expected);
  EXPECT_TRUE(outcome.started);
  EXPECT_TRUE(outcome.exit.ended && outcome.exit.exited);
  EXPECT_EQ(RunExitStatus(0, outcome), 0);
}

TEST_F(LaunchTest, TheBootstrapsArgumentsReachTheInstallerUnchanged) {
  // SetUp has already started the program without arguments; that start's queue is ended before
  // the next one.
  StopMessageQueue();
  const std::vector<const char*> arguments = {
      "/X",        "two words",        "", "say \"hi\"", R"(back\slash\)", R"(C:\Program Files\)",
      "tab\there", R"(\\server\share)"};
  Start(arguments);
  WriteInstaller(kRecordingScript);
  ASSERT_EQ(LaunchInstaller(), 0);
  Fields expected = {"/F:SETUP.EXE", "/S:18704"};
  // Eight arguments behind the bootstrap's two make ten fields; the empty one must arrive as a
  // field of its own, or all after it would shift.
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(SeenArguments(), expected);
  EXPECT_TRUE(std::string(bootstrap::LaunchCommand)
                  .ends_with(std::string("/S:18704 ") + CommandLineText()));
}

// The offset is kept unsigned but printed signed: 0xFFFFFFFE is 4294967294, less 2^32 gives -2.
// 0x7FFFFFFF is the largest value that stays positive.
TEST_F(LaunchTest, TheBlockOffsetIsSignedDecimal) {
  WriteInstaller(kRecordingScript);
  for (auto [offset, text] : {std::pair{0xFFFFFFFEu, "/S:-2"}, std::pair{0u, "/S:0"},
                              std::pair{0x7FFFFFFFu, "/S:2147483647"}}) {
    bootstrap::Config.SelfOffset = offset;
    ASSERT_EQ(LaunchInstaller(), 0);
    EXPECT_EQ(SeenArguments().at(1), text);
  }
}

TEST_F(LaunchTest, TheRunEndsWithTheInstallersExitStatus) {
  WriteInstaller(kRecordingScript);
  ScopedEnv exitSetting("SETUP_TEST_EXIT", "7");
  LaunchOutcome outcome;
  ASSERT_EQ(LaunchInstaller(&outcome), 0);
  EXPECT_EQ(RunExitStatus(0, outcome), 7);
  // An error code outranks the installer's status: the outcome still holds 7, but the result is 1.
  EXPECT_EQ(RunExitStatus(903, outcome), 1);  // a run that showed its error message
  // The shell kills itself and so has no exit status; the signal's number is used instead, 128 + 9
  // = 137.
  WriteInstaller("#!/bin/sh\nkill -KILL $$\n");
  ASSERT_EQ(LaunchInstaller(&outcome), 0);
  EXPECT_EQ(RunExitStatus(0, outcome), 128 + SIGKILL);
}

TEST_F(LaunchTest, AMissingInstallerIsFileNotFoundAndNothingStarts) {
  LaunchOutcome outcome;
  EXPECT_EQ(LaunchInstaller(&outcome), 2);
  EXPECT_FALSE(outcome.started);
  // A directory of the installer's name must count as not found too, not as a program that fails
  // to start.
  fs::create_directories(Installer());
  EXPECT_EQ(LaunchInstaller(&outcome), 2);
  EXPECT_FALSE(outcome.started);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(LaunchTest, AStartThatFailsIsReportedWithWhy) {
  // Without execute permission, so that the last case, which names it as interpreter, is denied.
  // SETUP_WINE points at nothing, which gives the MZ case the same result on a host that has Wine.
  WriteProgram(root / "plain.sh", "#!/bin/sh\n", 0644);
  ScopedEnv wine("SETUP_WINE", (root / "no-wine-here").string());
  struct Case {
    std::string content;
    uint16_t code;
    const char* text;
  } cases[] = {
      {"#!/nonexistent/interpreter\n", kErrNoInterpreter, "Program interpreter not found"},
      {std::string("MZ\x90\0", 4), kErrNoWine, "Windows program, and Wine is not installed"},
      {"plain text, no program\n", 11, "Invalid format"},
      {"#!" + (root / "plain.sh").string() + "\n", 5, "File or directory access denied"},
  };
  for (const Case& c : cases) {
    WriteInstaller(c.content);
    LaunchOutcome outcome;
    const uint16_t code = LaunchInstaller(&outcome);
    EXPECT_EQ(code, c.code) << c.content;
    EXPECT_STREQ(ErrorText(code), c.text);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(RunExitStatus(code, outcome), 1);
  }
}

TEST_F(LaunchTest, ACommandLineLongerThan255CharactersIsRefusedNotCut) {
  WriteInstaller(kRecordingScript);
  // With a TempDir of 23 characters, as C:\WINDOWS\101436AC.TMP, this is 23 + 35 = 58, so 197
  // letters fit and 198 are one too many. The sums hold only while each later Start makes a
  // directory name of the same length.
  const size_t fixed =
      std::strlen(bootstrap::TempDir) + std::strlen(R"(\SETUPMN.EXE /F:SETUP.EXE /S:18704 )");
  const std::string fits(255 - fixed, 'a');
  const std::string tooLong(256 - fixed, 'a');
  StopMessageQueue();
  Start({fits.c_str()});
  WriteInstaller(kRecordingScript);
  ASSERT_EQ(LaunchInstaller(), 0);
  EXPECT_EQ(std::strlen(bootstrap::LaunchCommand), 255u);
  EXPECT_EQ(SeenArguments().back(), fits);

  // The run that fitted left this file; without removing it, its absence below could not show that
  // nothing started.
  fs::remove(out);
  StopMessageQueue();
  Start({tooLong.c_str()});
  WriteInstaller(kRecordingScript);
  LaunchOutcome outcome;
  const uint16_t code = LaunchInstaller(&outcome);
  EXPECT_EQ(code, kErrCommandTooLong);
  EXPECT_STREQ(ErrorText(code), "Command line longer than 255 characters");
  EXPECT_FALSE(outcome.started);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(LaunchTest, ARunningSetupmnGivesTheInstallerAFreshName) {
  // Another program of the installer's name: a copy of sleep called SETUPMN.
  fs::create_directories(root / "other");
  fs::copy_file("/bin/sleep", root / "other" / "SETUPMN");
  char arg0[] = "SETUPMN";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t other;
  ASSERT_EQ(
      posix_spawn(&other, (root / "other" / "SETUPMN").c_str(), nullptr, nullptr, argv, environ),
      0);
  WriteInstaller(kRecordingScript);
  const uint16_t code = LaunchInstaller();
  // Ended and reaped before the ASSERT, so that a failed launch doesn't leave a SETUPMN running
  // for later tests.
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  ASSERT_EQ(code, 0);

  // <TempDir>\<8 hex digits>.EXE, and the rest as ever.
  const std::string command = bootstrap::LaunchCommand;
  const std::string prefix = std::string(bootstrap::TempDir) + "\\";
  const std::string rest = " /F:SETUP.EXE /S:18704 ";
  ASSERT_TRUE(command.starts_with(prefix) && command.ends_with(rest)) << command;
  const std::string name =
      command.substr(prefix.size(), command.size() - prefix.size() - rest.size());
  EXPECT_TRUE(IsUniqueName(name, "EXE")) << command;
  const fs::path renamed = *Host(bootstrap::TempDir) / name;
  EXPECT_EQ(Seen().at(0), renamed.string());
  // The file was renamed, not copied: the old name is gone, and the removal below must take the
  // new one along.
  EXPECT_FALSE(fs::exists(Installer()));
  RemoveTempDir(bootstrap::TempDir);
  EXPECT_FALSE(Host(bootstrap::TempDir));
}

TEST_F(LaunchTest, TheTemporaryDirectoryIsGoneAfterwards) {
  WriteInstaller(
      "#!/bin/sh\ncd \"$(dirname \"$0\")\" && echo data > WORK.DAT && echo x > more.txt\n");
  WriteHostFile(*Host(bootstrap::TempDir) / "BBRD1.BMP", "billboard");
  ASSERT_EQ(LaunchInstaller(), 0);
  EXPECT_TRUE(fs::exists(*Host(bootstrap::TempDir) / "WORK.DAT"));
  // Fetched while the directory exists, since Host gives nothing for a path that is gone.
  const fs::path host = *Host(bootstrap::TempDir);
  RemoveTempDir(bootstrap::TempDir);
  EXPECT_FALSE(fs::exists(host));
}

TEST_F(LaunchTest, SigtermDuringTheWaitEndsItAndTheInstallerRunsOn) {
  // $PPID is this test process. The exec keeps the shell's process ID, so the kill below reaches
  // the sleep itself.
  WriteInstaller("#!/bin/sh\nkill -TERM $PPID\nexec sleep 30\n");
  LaunchOutcome outcome;
  ASSERT_EQ(LaunchInstaller(&outcome), 0);
  EXPECT_TRUE(outcome.quit);
  EXPECT_EQ(outcome.quitSignal, SIGTERM);
  EXPECT_EQ(RunExitStatus(0, outcome), 128 + SIGTERM);
  EXPECT_FALSE(outcome.exit.ended);
  EXPECT_NE(GetModuleHandle(outcome.instance), 0);
  kill(outcome.exit.processId, SIGKILL);
  EXPECT_TRUE(WaitForEnd(outcome.instance));
}

int32_t Record(const MSG* message, void* context) {
  static_cast<std::vector<uint16_t>*>(context)->push_back(message->message);
  return 0;
}

// The quit request waits until the posted messages are used up: WM_USER + 2 is posted after it and
// still gets dispatched.
TEST_F(LaunchTest, WaitingDispatchesWhatIsQueuedAndStopsAtWmQuit) {
  WriteInstaller("#!/bin/sh\nexec sleep 30\n");
  std::vector<uint16_t> dispatched;
  SetMessageDispatcher(Record, &dispatched);
  PostMessage(0, WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  PostMessage(0, WM_USER + 2, 0, 0);
  LaunchOutcome outcome;
  const std::string command = std::string(bootstrap::TempDir) + R"(\SETUPMN.EXE)";
  // A wait cut short by a quit gives -1 here, whereas LaunchInstaller gave 0 in the SIGTERM test.
  // With quitSignal 0 the status is the plain quit code 3, not 128 plus a signal.
  EXPECT_EQ(RunAndWait(command.c_str(), SW_SHOWNORMAL, &outcome), -1);
  EXPECT_EQ(dispatched, (std::vector<uint16_t>{WM_USER + 1, WM_USER + 2}));
  EXPECT_EQ(outcome.quitCode, 3);
  EXPECT_EQ(outcome.quitSignal, 0);
  EXPECT_EQ(RunExitStatus(0, outcome), 3);
  EXPECT_NE(GetModuleHandle(outcome.instance), 0);  // the program keeps running
  kill(outcome.exit.processId, SIGKILL);
  EXPECT_TRUE(WaitForEnd(outcome.instance));
}

TEST_F(LaunchTest, RunAndWaitGivesTheStartCodeAndWaitsForTheEnd) {
  EXPECT_EQ(RunAndWait(R"(C:\NOPE.EXE /x)", SW_SHOWNORMAL), 2);
  // Long enough that returning right after the start would leave `ended` false and the module
  // handle nonzero.
  WriteInstaller("#!/bin/sh\nsleep 0.3\n");
  LaunchOutcome outcome;
  const std::string command = std::string(bootstrap::TempDir) + R"(\SETUPMN.EXE)";
  EXPECT_EQ(RunAndWait(command.c_str(), SW_SHOWNORMAL, &outcome), 0);
  EXPECT_TRUE(outcome.exit.ended);
  EXPECT_EQ(GetModuleHandle(outcome.instance), 0);
}

// Works without the fixture's Start: the one handle that must pass belongs to the instance running
// the tests, the other three are made-up numbers.
TEST(IsModuleLoaded, OnlyARecordThatReadsNe) {
  EXPECT_FALSE(IsModuleLoaded(0));
  EXPECT_FALSE(IsModuleLoaded(0x1234));
  EXPECT_FALSE(IsModuleLoaded(0xFFFF));
  EXPECT_TRUE(IsModuleLoaded(GetModuleHandle(CurrentInstance())));
}

}  // namespace
