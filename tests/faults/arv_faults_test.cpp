// The same faults met by the real `arv extract`, run as a child process: a full disk (a file
// size limit inherited by the program), an archive cut inside a header or on a block boundary,
// a symlink in the destination, and an entry whose data outgrows its recorded size. Each ends
// in a message naming the entry or the archive and a failing exit status; no partial file is
// left; nothing outside the destination changes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "child_program.h"
#include "fault_drive.h"

#ifndef ARV_BINARY
#error "ARV_BINARY must name the arv program"
#endif

namespace faults {
namespace {

ProgramRun RunArv(const std::vector<std::string>& arguments, const fs::path& directory,
                  std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  return RunProgram(ARV_BINARY, arguments, directory, {}, fileSizeLimit);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Host layout: disk1/, disk2/, ... the volumes; out/ the destination; outside/ a bystander.
class ArvFaults : public ::testing::Test {
 protected:
  void SetUp() override { WriteHostFile(root / "outside" / "keep.txt", "beyond\n"); }

  // Writes the volumes to disk<k>/SETUP.ARV; their layout.
  ArchiveResult MakeDisks(int64_t volumeSize = 0) {
    ArchiveOptions options;
    options.volumeSize = volumeSize;
    std::vector<std::vector<uint8_t>> volumes;
    ArchiveResult result = BuildArchive(entries, options, volumes);
    EXPECT_TRUE(result.ok) << result.error;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      WriteHostFile(root / ("disk" + std::to_string(i + 1)) / "SETUP.ARV",
                    std::string(volumes[i].begin(), volumes[i].end()));
    }
    return result;
  }
  std::string Content(std::size_t entry) const {
    return std::string(entries[entry].data.begin(), entries[entry].data.end());
  }
  Tree Out() const {
    Tree files;
    for (const auto& [name, what] : Snapshot(root / "out")) {
      if (what != "dir") files[name] = what;
    }
    return files;
  }
  Tree Outside() const { return Snapshot(root.path(), "out"); }

  TempDir root;
  std::vector<ArchiveEntry> entries = {
      Entry("SMALL.TXT", Text(500), EntryMethod::Store),
      Entry("BIG.BIN", Noise(30000, 1), EntryMethod::Store),
      Entry("BIGC.BIN", Noise(30000, 2), EntryMethod::Compress),
      Entry("TEXT.TXT", Text(9000), EntryMethod::Compress),
  };
};

TEST_F(ArvFaults, FullDiskFailsTheEntriesThatDoNotFit) {
  for (int64_t volumeSize : {int64_t{0}, int64_t{12000}}) {
    SCOPED_TRACE(volumeSize == 0 ? "one volume" : "spanned");
    fs::remove_all(root / "out");
    MakeDisks(volumeSize);
    const Tree before = Outside();
    const ProgramRun run =
        RunArv({"extract", "-q", "-d", "out", "disk1/SETUP.ARV"}, root.path(), 10000);
    EXPECT_EQ(run.status, 1) << run.err;
    // A full disk is the disk's fault, whatever the method: never a corrupt archive.
    EXPECT_TRUE(Has(run.err, "BIG.BIN: Write error")) << run.err;
    EXPECT_TRUE(Has(run.err, "BIGC.BIN: Write error")) << run.err;
    EXPECT_FALSE(Has(run.err, "Corrupted")) << run.err;
    EXPECT_EQ(Out(), (Tree{{"small.txt", AsFile(Content(0))}, {"text.txt", AsFile(Content(3))}}));
    EXPECT_EQ(Outside(), before);
  }
}

// Cuts on every block boundary, and at several depths inside the volume header, each block
// header and each block's data.
TEST_F(ArvFaults, CutArchiveEndsInAMessageAndLeavesOnlyWholeEntries) {
  const ArchiveResult layout = MakeDisks();
  const std::string whole = ReadHostFile(root / "disk1" / "SETUP.ARV");
  std::vector<std::size_t> cuts = {0, 3, 6, 13};
  for (const PieceLayout& piece : layout.pieces) {
    const auto start = static_cast<std::size_t>(piece.headerOffset);
    const std::size_t header = 45 + entries[piece.entry].name.size();
    for (std::size_t into :
         {std::size_t{0}, std::size_t{2}, std::size_t{5}, std::size_t{10}, std::size_t{17},
          header - 3, header + 1, header + static_cast<std::size_t>(piece.dataSize) / 2}) {
      cuts.push_back(start + into);
    }
  }
  cuts.push_back(whole.size());

  for (std::size_t cut : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    Replace(root / "disk1" / "SETUP.ARV", whole.substr(0, cut));
    fs::remove_all(root / "out");
    const Tree before = Outside();
    Tree expected;
    bool boundary = cut == whole.size();
    for (const PieceLayout& piece : layout.pieces) {
      const auto start = static_cast<std::size_t>(piece.headerOffset);
      if (cut == start) boundary = true;
      if (start + 45 + entries[piece.entry].name.size() +
              static_cast<std::size_t>(piece.dataSize) <=
          cut) {
        expected[Lower(entries[piece.entry].name)] = AsFile(Content(piece.entry));
      }
    }

    const ProgramRun run = RunArv({"extract", "-q", "-d", "out", "disk1/SETUP.ARV"}, root.path());
    if (boundary && cut >= 14) {
      EXPECT_EQ(run.status, 0) << run.err;  // a cut on a boundary is a shorter archive
    } else {
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_TRUE(Has(run.err, "SETUP.ARV")) << run.err;
    }
    EXPECT_EQ(Out(), expected);
    EXPECT_EQ(Outside(), before);
    if (HasFailure()) break;
  }
}

TEST_F(ArvFaults, SymlinkInTheDestinationIsNotWrittenThrough) {
  MakeDisks();
  WriteHostFile(root / "outside" / "target.txt", "not to be overwritten\n");
  for (const char* target : {"target.txt", "new.txt"}) {
    for (const bool overwrite : {false, true}) {
      SCOPED_TRACE(std::string(target) + (overwrite ? " with --overwrite" : ""));
      fs::remove_all(root / "out");
      fs::create_directories(root / "out");
      fs::create_symlink(root / "outside" / target, root / "out" / "SMALL.TXT");
      const Tree before = Outside();
      std::vector<std::string> arguments = {"extract", "-q", "-d", "out", "disk1/SETUP.ARV"};
      if (overwrite) arguments.insert(arguments.begin() + 1, "--overwrite");
      const ProgramRun run = RunArv(arguments, root.path());
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(Has(run.err, "SMALL.TXT")) << run.err;
      EXPECT_EQ(Outside(), before) << "written through the link";
      EXPECT_FALSE(fs::exists(root / "outside" / "new.txt"));
      EXPECT_TRUE(fs::is_symlink(root / "out" / "SMALL.TXT"));
      EXPECT_EQ(Out().at("big.bin"), AsFile(Content(1)));
    }
  }
}

TEST_F(ArvFaults, DataPastTheRecordedSizeFailsTheEntry) {
  const ArchiveResult layout = MakeDisks();
  // BIG.BIN records 100 bytes but holds 30000.
  std::string bytes = ReadHostFile(root / "disk1" / "SETUP.ARV");
  const std::size_t at =
      static_cast<std::size_t>(layout.pieces[1].headerOffset) + 17 + entries[1].name.size();
  bytes[at] = 100;
  bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
  Replace(root / "disk1" / "SETUP.ARV", bytes);
  const Tree before = Outside();
  const ProgramRun run = RunArv({"extract", "-q", "-d", "out", "disk1/SETUP.ARV"}, root.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Has(run.err, "BIG.BIN: Corrupted archive file")) << run.err;
  EXPECT_EQ(Out().count("big.bin"), 0u);
  EXPECT_EQ(Out().size(), 3u);
  EXPECT_EQ(Outside(), before);
}

}  // namespace
}  // namespace faults
