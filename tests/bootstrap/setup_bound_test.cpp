// The single-file program: setup with the archive appended and its configuration block recording
// both offsets, as `arv bind` makes it. The block is filled here by hand, so that the program's
// side is tested on its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_codes.h"
#include "bootstrap/setup_program_fixture.h"

namespace {

namespace fs = std::filesystem;

// Builds a bound program by hand: copy, append, then patch the block in place. A test points
// `program` at the copy, and Run starts that one.
class BoundSetup : public SetupProgram {
 public:
  // Appends the archive to a copy of the program named `name` and records the offsets; returns
  // the block's offset.
  uint32_t Bind(const fs::path& bound, const std::vector<ArchiveEntry>& entries,
                int64_t archiveOffset = -1) {
    // Throws if `bound` already exists, so callers pass a fresh path.
    fs::copy_file(SETUP_BINARY, bound);
    // Searched before the archive is appended, so that only the program's own bytes can match.
    const auto offsets = ConfigBlockOffsets(ReadHostBytes(bound));
    EXPECT_EQ(offsets.size(), 1u);
    // EXPECT_EQ does not leave the function, and offsets[0] below needs an element.
    if (offsets.size() != 1) return 0;
    ArchiveOptions options;
    options.startOffset = kAppendToFile;
    const ArchiveResult result = WriteArchive(bound.string(), entries, options);
    EXPECT_TRUE(result.ok) << result.error;
    const auto block = static_cast<uint32_t>(offsets[0]);
    // Any negative value stands for the offset WriteArchive reported; zero and above are recorded
    // as given, even if wrong.
    const auto archive =
        static_cast<uint32_t>(archiveOffset < 0 ? result.startOffset : archiveOffset);
    // Two little-endian 32-bit values, the block's own offset and then the archive's. A block at
    // 0x00012340 is stored as 40 23 01 00.
    const uint8_t fields[8] = {
        static_cast<uint8_t>(block),         static_cast<uint8_t>(block >> 8),
        static_cast<uint8_t>(block >> 16),   static_cast<uint8_t>(block >> 24),
        static_cast<uint8_t>(archive),       static_cast<uint8_t>(archive >> 8),
        static_cast<uint8_t>(archive >> 16), static_cast<uint8_t>(archive >> 24)};
    // Opening with both in and out keeps the contents; out alone would truncate the program.
    std::fstream file(bound, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(block + 4));
    file.write(reinterpret_cast<const char*>(fields), sizeof fields);
    return block;
  }
};

TEST_F(BoundSetup, TheAppendedArchiveIsUsedAndTheSeparateFileIsNotLookedAt) {
  // A decoy: if setup opened the file beside it, the run would fail instead of returning 0.
  WriteHostFile(disk / "SETUPMN.ARV", "not an archive at all");
  fs::remove(program);
  program = disk / "INSTALL.EXE";
  const uint32_t block = Bind(program, DiskEntries());

  const ProgramRun run = Run({"/X"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, kProgressLine);
  const auto fields = Seen();
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fs::path(fields[0]).filename(), "SETUPMN.EXE");
  EXPECT_EQ(fields[1], "/F:INSTALL.EXE");
  // /S: carries the block's offset in decimal, not the archive's.
  EXPECT_EQ(fields[2], "/S:" + std::to_string(block));
  EXPECT_EQ(fields[3], "/X");
  EXPECT_EQ(fields[4], "pwd=" + fs::canonical(disk).string());
  EXPECT_EQ(FilesBesideInstaller().size(), 4u);
  EXPECT_EQ(ReadHostFile(driveC / "WINDOWS" / "SYSTEM" / "CTL3DV2.DLL"), "controls");
  EXPECT_EQ(LeftInWindows(), std::vector<std::string>{});
}

TEST_F(BoundSetup, AnArchiveOffsetThatMeetsNoArchiveIsReported) {
  fs::remove(program);
  program = disk / "INSTALL.EXE";
  // A sound archive is still appended, so the run fails only if setup goes by the recorded offset
  // and does not search for one.
  Bind(program, DiskEntries(), 64);  // inside the program's own headers
  const ProgramRun run = Run();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, MessageFor(TextOf(ErrNotArchive)));
  // The installer writes `seen`, so its absence shows that the installer never started.
  EXPECT_FALSE(fs::exists(seen));
  EXPECT_EQ(LeftInWindows(), std::vector<std::string>{});
}

#ifdef ARV_BINARY
TEST_F(BoundSetup, ArvBindMakesAProgramThatRunsAsIfItsArchiveLayBesideIt) {
  WriteDiskArchive(DiskEntries());
  // A directory apart from `disk`, so no separate archive lies beside the bound program when it
  // runs.
  const fs::path bound = root / "bound" / "SETUPALL";
  fs::create_directories(bound.parent_path());
  const ProgramRun bind = RunProgram(
      ARV_BINARY, {"bind", "-o", bound.string(), program.string(), (disk / "SETUPMN.ARV").string()},
      {});
  ASSERT_EQ(bind.status, 0) << bind.err;

  // One block, recording itself where the plain program's lies, and the archive behind the
  // program's bytes.
  const auto bytes = ReadHostBytes(bound);
  const auto offsets = ConfigBlockOffsets(bytes);
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_EQ(offsets[0], ProgramBlockOffset());
  EXPECT_EQ(ReadLittle32(bytes, offsets[0] + 4), offsets[0]);
  // The archive begins right at the plain program's length: after 50000 bytes of program, its
  // first byte is at offset 50000.
  EXPECT_EQ(ReadLittle32(bytes, offsets[0] + 8), fs::file_size(program));

  program = bound;
  const ProgramRun run = Run({"/X"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, kProgressLine);
  const auto fields = Seen();
  ASSERT_EQ(fields.size(), 5u);
  // The name passed on is that of the file actually run, so renaming the program changes /F: too.
  EXPECT_EQ(fields[1], "/F:SETUPALL");
  EXPECT_EQ(fields[2], "/S:" + std::to_string(offsets[0]));
  EXPECT_EQ(fields[4], "pwd=" + fs::canonical(bound.parent_path()).string());
  EXPECT_EQ(FilesBesideInstaller().size(), 4u);
  EXPECT_EQ(LeftInWindows(), std::vector<std::string>{});
}
#endif

}  // namespace
