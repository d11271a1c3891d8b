// Faults met by the real `setup` run as a child process: the disk fills up while the installer
// is extracted, the archive is cut short, its second disk never comes, the installer's data
// outgrows its recorded size. Each ends in the one message with its reason and status 1; the
// installer is not started; the temporary directory under C:\WINDOWS is gone; nothing else
// changes.
#ifdef SETUP_BINARY

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "child_program.h"
#include "fault_drive.h"

namespace faults {
namespace {

// The installer: a script that leaves a marker when it runs. Padding makes it as large as wanted.
std::string Installer(std::size_t size) {
  std::string script = "#!/bin/sh\necho ran >\"$FAULT_MARKER\"\n";
  if (script.size() < size) script += "#" + std::string(size - script.size() - 2, '-') + "\n";
  return script;
}

// The text of a write that failed: the extraction calls it a write error, or (before it told
// failed writes apart) a corrupted archive.
constexpr const char* kWriteFailed = "Error \"Write error\"|Error \"Corrupted archive file\"";

// Whether `text` holds one of the '|'-separated `reasons`.
bool SaysOneOf(const std::string& text, const std::string& reasons) {
  for (size_t start = 0; start <= reasons.size();) {
    size_t end = reasons.find('|', start);
    if (end == std::string::npos) end = reasons.size();
    if (text.find(reasons.substr(start, end - start)) != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

// Host layout: disk1/ (SETUP.EXE and SETUPMN.ARV), disk2/ (a further volume), c/ (drive C:,
// with WINDOWS\SYSTEM), outside/ (a bystander).
class SetupFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "c" / "WINDOWS" / "SYSTEM");
    WriteHostFile(root / "outside" / "keep.txt", "beyond\n");
  }

  ArchiveResult MakeDisk(const std::vector<ArchiveEntry>& entries, int64_t volumeSize = 0) {
    ArchiveOptions options;
    options.method = EntryMethod::Store;
    options.volumeSize = volumeSize;
    std::vector<std::vector<uint8_t>> volumes;
    ArchiveResult result = BuildArchive(entries, options, volumes);
    EXPECT_TRUE(result.ok) << result.error;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      WriteHostFile(root / ("disk" + std::to_string(i + 1)) / "SETUPMN.ARV",
                    std::string(volumes[i].begin(), volumes[i].end()));
    }
    fs::copy_file(SETUP_BINARY, root / "disk1" / "SETUP.EXE", fs::copy_options::overwrite_existing);
    return result;
  }

  ProgramRun RunSetup(std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    return RunProgram((root / "disk1" / "SETUP.EXE").string(), {"/X"}, root / "disk1",
                      {{"SETUP_DRIVE_C", (root / "c").string()},
                       {"SETUP_UI", "text"},
                       {"FAULT_MARKER", (root / "marker").string()}},
                      fileSizeLimit);
  }

  TempDir root;
};

TEST_F(SetupFaults, EachFaultEndsInItsMessageAndLeavesNothing) {
  const struct {
    const char* what;
    std::vector<ArchiveEntry> entries;
    int64_t volumeSize;
    std::optional<rlim_t> fileSizeLimit;
    std::size_t cutAt;     // the archive is cut to this many bytes (0: whole)
    int32_t recordedSize;  // the installer's recorded unpackedSize (-1: the true one)
    const char* reason;
  } cases[] = {
      {"the disk fills up while the installer is extracted",
       {Entry("SETUPMN.EXE", Installer(30000)), Entry("SETUP.INF", Text(300))},
       0,
       10000,
       0,
       -1,
       kWriteFailed},
      {"the disk fills up while a companion of the installer is extracted",
       {Entry("SETUPMN.EXE", Installer(300)), Entry("SETUP.INF", Text(30000)),
        Entry("SETUP2.INF", Text(300))},
       0,
       10000,
       0,
       -1,
       kWriteFailed},
      // A chain of blocks that cannot be followed: nothing behind the cut can be found.
      {"the archive is cut inside the installer's data",
       {Entry("SETUPMN.EXE", Installer(3000)), Entry("SETUP.INF", Text(300))},
       0,
       std::nullopt,
       1500,
       -1,
       "Error \"Corrupted archive file\""},
      {"the second disk never comes",
       {Entry("SETUPMN.EXE", Installer(3000)), Entry("SETUP.INF", Noise(3000, 1))},
       0 + 4000,
       std::nullopt,
       0,
       -1,
       "Error \"Unable to access required disk\""},
      // The archive's own fault in the installer: it is named, and then missing.
      {"the installer's data outgrows its recorded size",
       {Entry("SETUPMN.EXE", Installer(3000)), Entry("SETUP.INF", Text(300))},
       0,
       std::nullopt,
       0,
       100,
       "Setup: SETUPMN.EXE could not be extracted (Corrupted archive file).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "disk1");
    fs::remove_all(root / "disk2");
    const ArchiveResult layout = MakeDisk(c.entries, c.volumeSize);
    ASSERT_TRUE(layout.ok);
    const fs::path archive = root / "disk1" / "SETUPMN.ARV";
    if (c.cutAt > 0) Replace(archive, ReadHostFile(archive).substr(0, c.cutAt));
    if (c.recordedSize >= 0) {
      std::string bytes = ReadHostFile(archive);
      const std::size_t at = static_cast<std::size_t>(layout.pieces[0].headerOffset) + 17 + 11;
      for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((c.recordedSize >> (8 * i)) & 0xFF);
      Replace(archive, bytes);
    }
    const Tree before = Snapshot(root.path());

    const ProgramRun run = RunSetup(c.fileSizeLimit);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Unable to start installer."), std::string::npos) << run.err;
    EXPECT_TRUE(SaysOneOf(run.err, c.reason)) << run.err;
    // A named installer is missing when it is to be started.
    if (std::string(c.reason).starts_with("Setup: SETUPMN.EXE")) {
      EXPECT_NE(run.err.find("Error \"File not found\"."), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(root / "marker")) << "the installer was started";
    EXPECT_EQ(Snapshot(root.path()), before) << "the temporary directory or more was left";
  }
}

// A companion the archive cannot give (bad checksum, unknown method, data outgrowing its size,
// an archive that ends inside it) is named, one line each, and the installer runs without it: the
// fault is the archive's, not the disk's it is written to.
TEST_F(SetupFaults, CompanionsTheArchiveCannotGiveAreNamedAndTheInstallerStillRuns) {
  const std::vector<ArchiveEntry> entries = {
      Entry("SETUPMN.EXE", Installer(300)), Entry("SETUP.INF", Text(300)),
      Entry("BBRD1.BMP", Noise(2000, 4)), Entry("SETUP2.INF", Text(400)),
      Entry("BBRD2.BMP", Noise(2000, 5))};
  // Where an entry's block header and its fields lie.
  const auto header = [](const ArchiveResult& layout, std::size_t entry) {
    return static_cast<std::size_t>(layout.pieces[entry].headerOffset);
  };
  const auto nameLength = [&](std::size_t entry) { return entries[entry].name.size(); };
  const struct {
    const char* what;
    void (*damage)(std::string& bytes, std::size_t header, std::size_t nameLength);
    std::size_t entry;
    const char* text;
  } damages[] = {
      {"a checksum that does not match",
       [](std::string& bytes, std::size_t at, std::size_t name) {
         bytes[at + 17 + name + 24] ^= 1;
       },
       2, "Incorrect file checksum"},
      {"no storage method",
       [](std::string& bytes, std::size_t at, std::size_t) {
         bytes[at + 8] = static_cast<char>(bytes[at + 8] & ~(MethodStored | MethodCompressed));
       },
       1, "Unknown storage method"},
      {"data that outgrows the recorded size",
       [](std::string& bytes, std::size_t at, std::size_t name) { bytes[at + 17 + name] = 10; }, 3,
       "Corrupted archive file"},
      {"an archive that ends inside its last entry (more pieces are said to follow)",
       [](std::string& bytes, std::size_t at, std::size_t) {
         bytes[at + 8] = static_cast<char>((bytes[at + 8] & ~0x0F) | PosFirst);
       },
       4, "Corrupted archive file"},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    fs::remove_all(root / "disk1");
    const ArchiveResult layout = MakeDisk(entries);
    ASSERT_TRUE(layout.ok);
    const fs::path archive = root / "disk1" / "SETUPMN.ARV";
    std::string bytes = ReadHostFile(archive);
    d.damage(bytes, header(layout, d.entry), nameLength(d.entry));
    Replace(archive, bytes);
    const Tree before = Snapshot(root.path());

    const ProgramRun run = RunSetup();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Starting setup, please wait.\nSetup: " + entries[d.entry].name +
                           " could not be extracted (" + d.text + ").\n");
    EXPECT_EQ(ReadHostFile(root / "marker"), "ran\n");
    fs::remove(root / "marker");
    EXPECT_EQ(Snapshot(root.path()), before) << "the temporary directory or more was left";
  }

  // Two damaged companions: two lines, in the order of the archive.
  fs::remove_all(root / "disk1");
  const ArchiveResult layout = MakeDisk(entries);
  ASSERT_TRUE(layout.ok);
  const fs::path archive = root / "disk1" / "SETUPMN.ARV";
  std::string bytes = ReadHostFile(archive);
  for (std::size_t entry : {1u, 2u})
    bytes[header(layout, entry) + 17 + nameLength(entry) + 24] ^= 1;
  Replace(archive, bytes);
  const ProgramRun run = RunSetup();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "Starting setup, please wait.\n"
            "Setup: SETUP.INF could not be extracted (Incorrect file checksum).\n"
            "Setup: BBRD1.BMP could not be extracted (Incorrect file checksum).\n");
}

// The controls library is extracted on the side: when it does not fit, the run goes on without it.
TEST_F(SetupFaults, AControlsLibraryThatDoesNotFitIsPassedOver) {
  ASSERT_TRUE(MakeDisk({Entry("SETUPMN.EXE", Installer(300)), Entry("SETUP.INF", Text(300)),
                        Entry("CTL3DV2.DLL", Noise(30000, 3))})
                  .ok);
  const Tree before = Snapshot(root.path());
  const ProgramRun run = RunSetup(10000);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile(root / "marker"), "ran\n");
  fs::remove(root / "marker");
  EXPECT_EQ(Snapshot(root.path()), before) << "a partial library or the directory was left";
}

// The same disk without a fault: the installer runs and its directory goes away.
TEST_F(SetupFaults, WithoutAFaultTheInstallerRuns) {
  ASSERT_TRUE(MakeDisk({Entry("SETUPMN.EXE", Installer(30000)), Entry("SETUP.INF", Text(300))}).ok);
  const Tree before = Snapshot(root.path());
  const ProgramRun run = RunSetup();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile(root / "marker"), "ran\n");
  fs::remove(root / "marker");
  EXPECT_EQ(Snapshot(root.path()), before);
}

}  // namespace
}  // namespace faults

#endif  // SETUP_BINARY
