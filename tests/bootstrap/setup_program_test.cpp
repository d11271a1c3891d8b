// The built setup program, run as a child beside SETUPMN.ARV: what the installer is given, what
// stands beside it, what is left afterwards, and how failures and signals end the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/setup_program_fixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// `ls` orders names by the locale's collation, so lists of files are sorted by byte value here
// before they are compared with a fixed list.
Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(SetupProgram, TheInstallerGetsItsCommandLineAndTheFilesAndTheDirectoryGoes) {
  WriteDiskArchive(DiskEntries());
  // ProgramBlockOffset gives 0 both when no block matches and when several do, so 0 has to stop
  // the test before it is used as the expected /S: number.
  const uint32_t block = ProgramBlockOffset();
  ASSERT_NE(block, 0u) << "no single configuration block in " << program;

  // 7 differs from the script's default of 0 and from the 1 of a run that could not start the
  // installer, so it can only have come through from the installer.
  const ProgramRun run = Run({}, {"SETUP_TEST_EXIT=7"});
  EXPECT_EQ(run.status, 7) << run.err;  // the installer's own status
  EXPECT_EQ(run.err, kProgressLine);
  const auto fields = Seen();
  // $0, /F:, /S: and the pwd= field. A fifth field would mean that the blank ending the command
  // line had reached the installer as an empty argument.
  ASSERT_EQ(fields.size(), 4u) << run.err;
  // <C:>\WINDOWS\<8 hex digits>.TMP\SETUPMN.EXE /F:SETUP.EXE /S:<block> and a blank: no more.
  const fs::path installer = fields[0];
  EXPECT_EQ(installer.filename(), "SETUPMN.EXE");
  // The first parent_path drops SETUPMN.EXE, the second the .TMP directory. The expected side is
  // made canonical because the temp directory may itself be reached through a link.
  EXPECT_EQ(installer.parent_path().parent_path(), fs::canonical(driveC / "WINDOWS"));
  EXPECT_TRUE(IsUniqueName(installer.parent_path().filename().string(), "TMP")) << installer;
  EXPECT_EQ(fields[1], "/F:SETUP.EXE");
  EXPECT_EQ(fields[2], "/S:" + std::to_string(block));
  EXPECT_EQ(fields[3], "pwd=" + fs::canonical(disk).string());  // the source directory
  // SETUP*.* and BBRD*.BMP, without their archive directories; nothing else.
  EXPECT_EQ(Sorted(FilesBesideInstaller()),
            (Names{"BBRD1.BMP", "SETUP.INF", "SETUP2.INI", "SETUPMN.EXE"}));
  EXPECT_FALSE(fs::exists(installer.parent_path()));
  EXPECT_EQ(LeftInWindows(), Names{});
}

TEST_F(SetupProgram, ItsOwnArgumentsFollowTheBlankUnchanged) {
  WriteDiskArchive(DiskEntries());
  // Each is a case that quoting can spoil: a blank inside, an empty argument, inner quotes, a
  // backslash at the end. The recording ends its fields with NUL, so even the empty one comes back
  // as a field of its own.
  const Names arguments = {"/X", "two words", "", "say \"hi\"", R"(C:\Program Files\)"};
  const ProgramRun run = Run(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  auto fields = Seen();
  ASSERT_GE(fields.size(), 4u);
  // Leaves out $0, /F: and /S: at the front and pwd= at the back. The size check above keeps this
  // range valid: with four fields it is empty, and the comparison fails cleanly.
  EXPECT_EQ(Names(fields.begin() + 3, fields.end() - 1), arguments);
}

TEST_F(SetupProgram, Ctl3dv2IsExtractedOnlyWhenTheSystemDirectoryLacksIt) {
  WriteDiskArchive(DiskEntries());
  const fs::path library = driveC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL";

  // SetUp makes only the directory for C:, so this run also has to create WINDOWS\SYSTEM before it
  // can put the library there.
  ProgramRun run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile(library), "controls");

  // Text other than the archive's, so that an overwrite would show.
  WriteHostFile(library, "the one already there");
  run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile(library), "the one already there");

  // The file has to go first: create_directories cannot make a directory where a file of that name
  // stands.
  fs::remove(library);
  fs::create_directories(library);  // a directory of that name counts as present
  run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_directory(library));
  EXPECT_TRUE(fs::is_empty(library));
}

TEST_F(SetupProgram, AMissingControlsLibraryInTheArchiveIsNoFailure) {
  std::vector<ArchiveEntry> entries = DiskEntries();
  std::erase_if(entries, [](const ArchiveEntry& e) { return e.name == "CTL3DV2.DLL"; });
  WriteDiskArchive(entries);
  const ProgramRun run = Run();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, kProgressLine);
  EXPECT_FALSE(fs::exists(driveC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL"));
  EXPECT_FALSE(Seen().empty());
}

// A run that cannot start the installer: the first failure's text once, status 1, nothing
// started, nothing left.
TEST_F(SetupProgram, TheFirstFailureIsShownOnceAndTheRunEndsWithStatus1) {
  // `prepare` is a plain function pointer, so its lambdas cannot capture; they reach the fixture
  // through the parameter.
  struct Case {
    const char* what;
    void (*prepare)(SetupProgram& test);
    uint16_t code;
    Names arguments;
    const char* text = nullptr;  // the message's own text, where it is not the code's alone
  };
  // In the last case /F:SETUP.EXE (12 characters) and the 250 of the argument already make 262,
  // over the limit whatever the /S: number adds.
  const Case cases[] = {
      {"no archive", [](SetupProgram&) {}, kErrNoArchive, {}, R"(A:\SETUPMN.ARV not found)"},
      {"not an archive",
       [](SetupProgram& t) { WriteHostFile(t.disk / "SETUPMN.ARV", std::string(64, 'x')); },
       ErrNotArchive,
       {}},
      {"no installer in the archive",
       [](SetupProgram& t) {
         auto entries = DiskEntries();
         // DiskEntries puts SETUPMN.EXE first. The other files matching SETUP*.* stay, so the
         // patterns still find something to extract.
         entries.erase(entries.begin());
         t.WriteDiskArchive(entries);
       },
       2,
       {}},
      {"installer's interpreter missing",
       [](SetupProgram& t) { t.WriteDiskArchive(DiskEntries("#!/nonexistent/sh\n")); },
       kErrNoInterpreter,
       {}},
      {"command line over 255 characters",
       [](SetupProgram& t) { t.WriteDiskArchive(DiskEntries()); },
       kErrCommandTooLong,
       {std::string(250, 'a')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the archive and directories of the one before; "no archive"
    // prepares nothing and depends on this.
    fs::remove_all(disk / "SETUPMN.ARV");
    fs::remove_all(driveC / "WINDOWS");
    c.prepare(*this);
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.status, 1);
    // The whole of stderr is compared, so a second message or a later failure's text would fail
    // the case.
    EXPECT_EQ(run.err, MessageFor(c.text != nullptr ? c.text : TextOf(c.code)));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_EQ(LeftInWindows(), Names{});
  }
}

TEST_F(SetupProgram, ASpannedArchiveStopsAtTheEndOfItsFirstVolumeWith907) {
  // Every entry the patterns take lies on the first volume; the disk change is still refused,
  // and nothing after the first extraction happens.
  std::vector<ArchiveEntry> entries = {Entry("SETUPMN.EXE", kReportingInstaller),
                                       Entry("CTL3DV2.DLL", "controls"),
                                       Entry("README.TXT", std::string(6000, 'r'))};
  // Stored, the 6000 bytes of README.TXT cannot fit a 2048-byte volume; compressed, a run of one
  // letter could shrink enough to leave a single volume.
  ArchiveOptions options;
  options.method = EntryMethod::Store;
  options.volumeSize = 2048;
  WriteDiskArchive(entries, options);
  ASSERT_TRUE(fs::exists(VolumePath((disk / "SETUPMN.ARV").string(), 2)));

  const ProgramRun run = Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, MessageFor(TextOf(ErrDiskAccess)));
  EXPECT_FALSE(fs::exists(seen));
  // The library lies on the first volume too, so its absence shows that the run stopped before
  // reaching that step.
  EXPECT_FALSE(fs::exists(driveC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL"));
  EXPECT_EQ(LeftInWindows(), Names{});
}

TEST_F(SetupProgram, ARunningSetupmnGivesTheInstallerAFreshName) {
  WriteDiskArchive(DiskEntries());
  // A copy of `sleep` under this name gives a process whose file name and argv[0] both read
  // SETUPMN.
  fs::create_directories(root / "other");
  fs::copy_file("/bin/sleep", root / "other" / "SETUPMN");
  char arg0[] = "SETUPMN";
  char arg1[] = "60";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t other;
  ASSERT_EQ(
      posix_spawn(&other, (root / "other" / "SETUPMN").c_str(), nullptr, nullptr, argv, environ),
      0);
  const ProgramRun run = Run({"/X"});
  // Ended and reaped before any check can leave the test, since a SETUPMN still running would
  // change the installer's name in later runs.
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);

  EXPECT_EQ(run.status, 0) << run.err;
  const auto fields = Seen();
  ASSERT_EQ(fields.size(), 5u);
  const fs::path installer = fields[0];
  EXPECT_TRUE(IsUniqueName(installer.filename().string(), "EXE")) << installer;
  EXPECT_EQ(Names(fields.begin() + 1, fields.end() - 1),
            (Names{"/F:SETUP.EXE", "/S:" + std::to_string(ProgramBlockOffset()), "/X"}));
  const Names beside = FilesBesideInstaller();
  // The installer stands there under the fresh name instead of SETUPMN.EXE, not as a second copy
  // beside it.
  EXPECT_EQ(std::count(beside.begin(), beside.end(), "SETUPMN.EXE"), 0);
  EXPECT_EQ(std::count(beside.begin(), beside.end(), installer.filename().string()), 1);
  EXPECT_EQ(LeftInWindows(), Names{});
}

TEST_F(SetupProgram, AQuitSignalDuringTheWaitEndsTheRunWithItsStatusAndWipesTheDirectory) {
  // The installer asks its parent to stop and runs on; setup does not wait for it.
  for (const auto& [signalNumber, name] :
       {std::pair{SIGTERM, "TERM"}, std::pair{SIGINT, "INT"}, std::pair{SIGHUP, "HUP"}}) {
    SCOPED_TRACE(name);
    // The number is written before the signal goes out, so it is there once setup has ended.
    // `exec` keeps the process number, so the recorded one is that of the running `sleep`.
    WriteDiskArchive(DiskEntries(std::string("#!/bin/sh\necho $$ > \"$SETUP_TEST_OUT\"\nkill -") +
                                 name + " $PPID\nexec sleep 60\n"));
    const ProgramRun run = Run();
    const std::string pid = ReadHostFile(seen);
    ASSERT_FALSE(pid.empty());
    const pid_t installer = std::stoi(pid);
    // Signal 0 delivers nothing and only tests that the process exists.
    EXPECT_EQ(kill(installer, 0), 0);  // still running
    kill(installer, SIGKILL);

    // For example 143 for SIGTERM (15) and 130 for SIGINT (2).
    EXPECT_EQ(run.status, 128 + signalNumber);
    EXPECT_EQ(run.err, kProgressLine);
    EXPECT_EQ(LeftInWindows(), Names{});
  }
}

TEST_F(SetupProgram, AnInstallerKilledByASignalGivesThatSignalsStatus) {
  WriteDiskArchive(DiskEntries("#!/bin/sh\nkill -KILL $$\n"));
  const ProgramRun run = Run();
  // 137 is also what RunProgram reports for a setup killed at the time limit; the empty C:\WINDOWS
  // below tells the two apart, as a killed setup could not have wiped its directory.
  EXPECT_EQ(run.status, 128 + SIGKILL);
  EXPECT_EQ(run.err, kProgressLine);
  EXPECT_EQ(LeftInWindows(), Names{});
}

}  // namespace
