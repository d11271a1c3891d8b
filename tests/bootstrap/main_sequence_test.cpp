// The main sequence run in this process, where the parts a host cannot give are replaced: a
// network path as the program's own, network services that connect drive letters, a quit request
// made before the launch.
#include "bootstrap/main_sequence.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bootstrap/bootstrap_fixture.h"
#include "bootstrap/bootstrap_state.h"
#include "bootstrap/network_source.h"
#include "bootstrap/setup_program_fixture.h"
#include "fileservices/error_texts.h"
#include "platform/dos.h"
#include "platform/windows/messages.h"
#include "platform_windows/kernel_test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Network services with a share: a letter that is not busy connects, and from then on reaches
// the share's root directory on the host.
struct FakeNetwork {
  std::string busy;  // letters already in use
  fs::path shareRoot;
  Names tried;  // local names, in order
  std::string networkName;
  // Begins as a text the sequence is not expected to pass, so the later comparison also shows that
  // Add was called and stored what it got.
  std::string password = "unset";
  Names cancelled;
  bool forced = false;
  // A copy of the scratch buffer at the moment of release; it lets a test prove what had been
  // formatted by then.
  std::string scratchAtCancel;

  // Notes the letter before deciding, so refused letters appear in `tried` as well. With busy
  // "DE", D: and E: get a code other than WN_SUCCESS and F: is mounted. The mount leads to the
  // share's root whatever directories networkName has below it, so the caller must add those to
  // its path.
  static uint16_t Add(const char* networkName, const char* password, const char* localName,
                      void* context) {
    auto* network = static_cast<FakeNetwork*>(context);
    network->tried.push_back(localName);
    network->networkName = networkName;
    network->password = password;
    if (network->busy.find(localName[0]) != std::string::npos) return 0x0055;
    return dos::MountDrive(localName[0], network->shareRoot.string()) ? WN_SUCCESS
                                                                      : WN_NOT_SUPPORTED;
  }
  // Copies the scratch buffer first, then really unmounts the letter, so the next run in the same
  // test can connect it again.
  static uint16_t Cancel(const char* name, bool force, void* context) {
    auto* network = static_cast<FakeNetwork*>(context);
    network->cancelled.push_back(name);
    network->forced = force;
    network->scratchAtCancel = bootstrap::ScratchPath;
    dos::UnmountDrive(name[0]);
    return WN_SUCCESS;
  }
};

// Counts what was stored instead of using snprintf's result, which would be the untruncated length
// when the path doesn't fit the buffer.
int FakeModulePath(char* buffer, int size, void* context) {
  const auto* path = static_cast<const std::string*>(context);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", path->c_str());
  return static_cast<int>(std::strlen(buffer));
}

// The bootstrap started as A:\SETUP.EXE (root/disk) with C: on root/c, and the clock standing
// still, so that the temporary directory is C:\WINDOWS\101436AC.TMP.
class MainSequence : public BootstrapDrives {
 protected:
  SetupmnLock lock;  // the runs start a SETUPMN

  // Unlike the launch tests' fixture, this makes no temporary directory, because the sequence
  // under test does so itself. The offsets are set for each test since Config is global and
  // outlives it.
  void SetUp() override {
    BootstrapDrives::SetUp();
    WriteHostFile(root / "disk" / "SETUP.EXE", "the bootstrap");
    const char* argv[] = {"SETUP.EXE"};
    ASSERT_TRUE(StartUpAs((root / "disk" / "SETUP.EXE").c_str(), 1, argv));
    bootstrap::Config.SelfOffset = 18704;
    bootstrap::Config.ArchiveOffset = 0;
  }
  // Both sources hold pointers to locals of the test body, a FakeNetwork and a path string, which
  // are gone by now; they are replaced before the rest is taken down.
  void TearDown() override {
    SetNetworkServices({nullptr, nullptr, nullptr});
    SetModulePathSource({nullptr, nullptr});
    StopMessageQueue();
    BootstrapDrives::TearDown();
  }

  // Puts the archive under the name the sequence looks for beside its own program. A failed ASSERT
  // ends only this helper, not the test.
  void WriteDisk(const fs::path& directory) {
    const ArchiveResult result =
        WriteArchive((directory / "SETUPMN.ARV").string(), DiskEntries(), {});
    ASSERT_TRUE(result.ok) << result.error;
  }

  // Runs the sequence; what it wrote to stderr goes to `err`.
  int Run(std::string* err = nullptr) {
    // Capturing ends with GetCapturedStderr, so each run's text stands alone. The outcome is the
    // fixture's member, and a test with several runs sees the last one's.
    testing::internal::CaptureStderr();
    const int status = RunMainSequence(&outcome);
    const std::string written = testing::internal::GetCapturedStderr();
    if (err) *err = written;
    return status;
  }

  Names Seen() const { return ReadFields(out); }
  // Looks only for the first name the still clock gives. A run that had to take another name must
  // ask about bootstrap::TempDir instead, as the taken-name test does.
  bool TempDirGone() const { return !fs::exists(driveC / "WINDOWS" / "101436AC.TMP"); }

  ScopedEnv driveSetting{"SETUP_DRIVE_C", driveC.string()};
  fs::path out = root / "seen";
  ScopedEnv outSetting{"SETUP_TEST_OUT", out.string()};
  LaunchOutcome outcome;
};

TEST_F(MainSequence, FromADiskRootTheInstallerGetsTheExactCommandLine) {
  WriteDisk(root / "disk");
  // Cleared so that the signatures found afterwards can only have been set by the run.
  bootstrap::Config.SignatureA = bootstrap::Config.SignatureB = 0;
  std::string err;
  EXPECT_EQ(Run(&err), 0);
  EXPECT_EQ(err, SetupProgram::kProgressLine);
  EXPECT_EQ(bootstrap::Config.SignatureA, kConfigSignature);
  EXPECT_EQ(bootstrap::Config.SignatureB, kConfigSignature);
  EXPECT_STREQ(bootstrap::ArchivePath, R"(A:\SETUPMN.ARV)");
  EXPECT_STREQ(bootstrap::TempDir, R"(C:\WINDOWS\101436AC.TMP)");
  EXPECT_STREQ(bootstrap::LaunchCommand,
               R"(C:\WINDOWS\101436AC.TMP\SETUPMN.EXE /F:SETUP.EXE /S:18704 )");
  EXPECT_EQ(bootstrap::ErrorCode, 0);
  EXPECT_FALSE(bootstrap::NetConnected);
  EXPECT_TRUE(outcome.started);
  // The installer works in the source directory, not in the temporary one it was unpacked to.
  EXPECT_EQ(Seen().back(), "pwd=" + fs::canonical(root / "disk").string());
  EXPECT_TRUE(TempDirGone());
}

TEST_F(MainSequence, ANetworkSourceIsReachedThroughTheFirstFreeLetterFromD) {
  struct Case {
    const char* ownPath;
    std::string busy;
    const char* below;  // the source directory below the share's root
    Names tried;
    const char* networkName;
    const char* archivePath;
  };
  const Case cases[] = {
      {R"(\\SERVER\APPS\DISK1\SETUP.EXE)",
       "",
       "DISK1",
       {"D:"},
       R"(\\SERVER\APPS\DISK1)",
       R"(D:\DISK1\SETUPMN.ARV)"},
      {R"(\\SERVER\APPS\SETUP.EXE)",
       "DE",
       "",
       {"D:", "E:", "F:"},
       R"(\\SERVER\APPS)",
       R"(F:\SETUPMN.ARV)"},
      {R"(\\SERVER\APPS\DISKS\NO1\SETUP.EXE)",
       "DEFGHIJKLMNOPQRSTUVWXY",
       R"(DISKS/NO1)",
       {"D:", "E:", "F:", "G:", "H:", "I:", "J:", "K:", "L:", "M:", "N:", "O:",
        "P:", "Q:", "R:", "S:", "T:", "U:", "V:", "W:", "X:", "Y:", "Z:"},
       R"(\\SERVER\APPS\DISKS\NO1)",
       R"(Z:\DISKS\NO1\SETUPMN.ARV)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownPath);
    FakeNetwork network;
    network.busy = c.busy;
    network.shareRoot = root / "share";
    const fs::path source = network.shareRoot / c.below;
    fs::create_directories(source);
    WriteDisk(source);
    // `network` and `ownPath` last for one pass of the loop; the next pass or TearDown replaces
    // the pointers before they are used again.
    SetNetworkServices({FakeNetwork::Add, FakeNetwork::Cancel, &network});
    std::string ownPath = c.ownPath;
    SetModulePathSource({FakeModulePath, &ownPath});
    // Otherwise the fields of the previous case could pass for this one's.
    fs::remove(out);

    std::string err;
    EXPECT_EQ(Run(&err), 0);
    EXPECT_EQ(err, SetupProgram::kProgressLine);
    EXPECT_EQ(network.tried, c.tried);
    EXPECT_EQ(network.networkName, c.networkName);
    EXPECT_EQ(network.password, "");
    EXPECT_STREQ(bootstrap::ArchivePath, c.archivePath);
    EXPECT_EQ(Seen().back(), "pwd=" + fs::canonical(source).string());
    // Only the letter that connected is released; the refused ones belong to someone else.
    EXPECT_EQ(network.cancelled, Names{network.tried.back()});
    EXPECT_TRUE(network.forced);
    EXPECT_TRUE(TempDirGone());
    // Leaves no archive behind that the next case could find in the wrong directory.
    fs::remove_all(network.shareRoot);
  }
}

TEST_F(MainSequence, WithNoLetterFreeTheNetworkPathIsUsedAsItIsAndNothingIsCancelled) {
  FakeNetwork network;
  // All 23 letters from D to Z, so Add never gets as far as mounting and shareRoot can stay unset.
  network.busy = "DEFGHIJKLMNOPQRSTUVWXYZ";
  SetNetworkServices({FakeNetwork::Add, FakeNetwork::Cancel, &network});
  std::string ownPath = R"(\\SERVER\APPS\DISK1\SETUP.EXE)";
  SetModulePathSource({FakeModulePath, &ownPath});

  std::string err;
  EXPECT_EQ(Run(&err), 1);
  EXPECT_EQ(network.tried.size(), 23u);
  EXPECT_EQ(network.tried.back(), "Z:");
  EXPECT_FALSE(bootstrap::NetConnected);
  EXPECT_STREQ(bootstrap::ArchivePath, R"(\\SERVER\APPS\DISK1\SETUPMN.ARV)");
  EXPECT_EQ(network.cancelled, Names{});
  // Which code comes up is left open; the message only has to carry the text that belongs to it.
  EXPECT_NE(bootstrap::ErrorCode, 0);
  EXPECT_EQ(err, SetupProgram::MessageFor(ErrorText(bootstrap::ErrorCode)));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(TempDirGone());
}

// The failure has to come after the drive is connected, so the share exists and lacks only its
// archive. The order is then read from the scratch buffer as Cancel found it: a release before the
// message would have caught other text there.
TEST_F(MainSequence, TheDriveIsReleasedAfterTheMessage) {
  FakeNetwork network;
  network.shareRoot = root / "share";
  fs::create_directories(network.shareRoot / "DISK1");  // no archive there
  SetNetworkServices({FakeNetwork::Add, FakeNetwork::Cancel, &network});
  std::string ownPath = R"(\\SERVER\APPS\DISK1\SETUP.EXE)";
  SetModulePathSource({FakeModulePath, &ownPath});

  std::string err;
  EXPECT_EQ(Run(&err), 1);
  EXPECT_EQ(network.cancelled, Names{"D:"});
  const std::string message =
      std::string("Unable to start installer.\rError \"") + ErrorText(bootstrap::ErrorCode) + "\".";
  EXPECT_EQ(network.scratchAtCancel, message);  // formatted, so shown, before the release
  EXPECT_EQ(err, SetupProgram::MessageFor(ErrorText(bootstrap::ErrorCode)));
  EXPECT_TRUE(TempDirGone());
}

TEST_F(MainSequence, AQuitSignalDuringTheUnpackingKeepsTheInstallerFromStarting) {
  // The signal arrives before the launch, as a Ctrl-C while the files are unpacked would.
  WriteDisk(root / "disk");
  // Raised after SetUp has started the program, as SIGINT's default action would end the test
  // process. The request stays pending through the unpacking and is found at the launch.
  raise(SIGINT);
  std::string err;
  EXPECT_EQ(Run(&err), 128 + SIGINT);
  EXPECT_EQ(err, SetupProgram::kProgressLine);
  EXPECT_FALSE(outcome.started);
  EXPECT_TRUE(outcome.quit);
  // Quitting is no error: no message is shown, and the status is 128 + 2 = 130 rather than 1.
  EXPECT_EQ(bootstrap::ErrorCode, 0);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(TempDirGone());
  // The files were unpacked: CTL3DV2.DLL came before the check.
  EXPECT_TRUE(fs::exists(driveC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL"));
}

TEST_F(MainSequence, ADirectoryThatCannotBeMadeIsReportedAndNothingIsUnpackedOrWiped) {
  WriteDisk(root / "disk");
  // A file of that name makes it impossible to create a directory below it, whichever unique name
  // is tried.
  WriteHostFile(driveC / "WINDOWS", "a file where the Windows directory should be");
  std::string err;
  EXPECT_EQ(Run(&err), 1);
  EXPECT_NE(bootstrap::ErrorCode, 0);
  EXPECT_FALSE(bootstrap::TempDirMade);
  // The whole of stderr is the error message, so the progress line was not reached.
  EXPECT_EQ(err, SetupProgram::MessageFor(ErrorText(bootstrap::ErrorCode)));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(ReadHostFile(driveC / "WINDOWS"), "a file where the Windows directory should be");
}

TEST_F(MainSequence, ATakenNameIsNeverUsedNorWiped) {
  WriteDisk(root / "disk");
  const fs::path taken = driveC / "WINDOWS" / "101436AC.TMP";
  // Occupies the first name the clock gives, with a file in it that would be lost if the run
  // unpacked there and cleaned up.
  WriteHostFile(taken / "KEEP.DAT", "someone else's");
  std::string err;
  EXPECT_EQ(Run(&err), 0);
  EXPECT_EQ(err, SetupProgram::kProgressLine);
  EXPECT_STRNE(bootstrap::TempDir, R"(C:\WINDOWS\101436AC.TMP)");
  EXPECT_EQ(ReadHostFile(taken / "KEEP.DAT"), "someone else's");
  // TempDir still holds the path after the run, so this shows that the directory made under the
  // other name was removed.
  EXPECT_FALSE(dos::HostPath(bootstrap::TempDir));
}

}  // namespace
