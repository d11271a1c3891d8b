// `arv test` and the exit statuses of bad usage and unusable archives.
#include <gtest/gtest.h>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

// Plain substring search, for messages of which a test fixes only a part.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The archive is held as a string so that a test can damage chosen bytes before writing it to
// disk. GoogleTest builds a new fixture for each test, so one test's damage does not reach the
// next.
class TestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    entries = {
        Entry("GOOD1.TXT", Repeated("good text ", 500), EntryMethod::Compress),
        Entry("BAD.DAT", Pattern(20000, 7)),
        Entry("GOOD2.TXT", "fine", EntryMethod::Store, 0x21),
    };
    archive = Text(Build(entries)[0]);
  }
  // Offset of a stored entry's data in the single volume.
  std::size_t DataOf(const std::string& name) { return archive.find(name) + name.size() + 28; }
  TempDir dir;
  std::vector<ArchiveEntry> entries;
  std::string archive;
};

TEST_F(TestCommand, SoundArchivePassesAndLeavesNoFile) {
  WriteHostFile(dir / "A.ARV", archive);
  ArvRun run = RunArv({"test", "A.ARV"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "3 entries tested, all OK\n");
  EXPECT_EQ(run.err, "");
  // The directory held only A.ARV before the run, so a count of 1 means that testing left no
  // extracted or scratch file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(TestCommand, EachFailingEntryIsNamedWithItsErrorText) {
  // Offset 9000 lies well inside the 20000 data bytes, so neither the headers nor the sizes change
  // and the checksum has to notice.
  archive[DataOf("BAD.DAT") + 9000] ^= 0x40;  // the data no longer matches the CRC
  WriteHostFile(dir / "A.ARV", archive);
  ArvRun run = RunArv({"test", "A.ARV"}, dir.path());
  EXPECT_EQ(run.status, 1);
  // Comparing the whole of standard error also shows that the two sound entries are not named,
  // while the count of 3 below shows that the run goes on past the bad one.
  EXPECT_EQ(run.err, "arv: A.ARV: BAD.DAT: Incorrect file checksum\n");
  EXPECT_EQ(run.out, "3 entries tested, 1 failed\n");
  ArvRun quiet = RunArv({"test", "-q", "A.ARV"}, dir.path());
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
}

TEST_F(TestCommand, SizeAndChecksumAreBothChecked) {
  // unpackedSize of GOOD2.TXT (4 bytes) made 5: the size test fails before the checksum.
  std::size_t sizeField = archive.find("GOOD2.TXT") + 9;
  // The size field follows the 9-character name directly, low byte first, so this one byte turns 4
  // into 5 and leaves the stored data and its checksum alone.
  archive[sizeField] = 5;
  WriteHostFile(dir / "A.ARV", archive);
  ArvRun run = RunArv({"test", "A.ARV"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "arv: A.ARV: GOOD2.TXT: Corrupted archive file\n");
}

TEST_F(TestCommand, WalkThatBreaksOffIsUnusable) {
  // Searching from offset 20 passes over the tag of the first block. With the next header
  // unreadable the entries behind it cannot be reached, hence status 2 and not the 1 of a failed
  // entry.
  archive[archive.find("BLCK", 20)] = 'X';  // the second block header is damaged
  WriteHostFile(dir / "A.ARV", archive);
  ArvRun run = RunArv({"test", "A.ARV"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "arv: A.ARV: Invalid block header")) << run.err;
}

TEST(ExitStatus, UsageAndUnusableArchives) {
  TempDir dir;
  WriteHostFile(dir / "NOT.ARV", "this is no archive at all");
  std::vector<ArchiveEntry> one = {Entry("A.TXT", "a")};
  WriteHostFile(dir / "OLD.ARV", Text(Build(one)[0]));
  std::string old = ReadHostFile(dir / "OLD.ARV");
  old[4] = 0x01;  // version 0x0201
  WriteHostFile(dir / "OLD.ARV", old);
  // The rows with status 0 are the requests for help or the version; the others expect 2. Status 1
  // does not appear: in the tests above it marks a run that finished with a failed entry.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;  // in standard error, or standard output for help
  } cases[] = {
      {{}, 2, "Usage: arv"},
      {{"frobnicate"}, 2, "arv: frobnicate: no such command"},
      {{"list", "--offset", "abc", "NOT.ARV"}, 2, "arv: --offset: not a number: abc"},
      {{"--version"}, 0, "arv 1."},
      {{"help", "x"}, 0, "--junk-paths"},
      {{"help", "frobnicate"}, 2, "arv: frobnicate: no such command"},
      {{"list"}, 2, "ARCHIVE is required"},
      {{"list", "--offset", "-5", "NOT.ARV"}, 2, "--offset"},
      {{"extract", "--bogus", "NOT.ARV"}, 2, "--bogus"},
      {{"list", "MISSING.ARV"}, 2, "arv: MISSING.ARV: File not found"},
      {{"test", "NOT.ARV"}, 2, "arv: NOT.ARV: Not an archive file"},
      {{"extract", "-d", "out", "OLD.ARV"}, 2, "arv: OLD.ARV: Incorrect archive version"},
      {{"list", "."}, 2, "arv: .: is a directory"},
      // The same failure has the same words in every command.
      {{"info", "."}, 2, "arv: .: is a directory"},
      {{"info", "MISSING.EXE"}, 2, "arv: MISSING.EXE: File not found"},
      {{"bind", "-o", "OUT.EXE", ".", "NOT.ARV"}, 2, "arv: .: is a directory"},
      {{"bind", "-o", "OUT.EXE", "MISSING.EXE", "NOT.ARV"}, 2, "arv: MISSING.EXE: File not found"},
      {{"--help"}, 0, "bind"},
      {{"extract", "--help"}, 0, "--overwrite"},
      {{"extract", "-j", "--keep-paths", "OLD.ARV"}, 2, "--junk-paths excludes --keep-paths"},
  };
  for (const Case& c : cases) {
    ArvRun run = RunArv(c.arguments, dir.path());
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    // Both streams are joined so that usage errors and requested help can share one table; a row
    // does not tell which stream carried the message.
    EXPECT_TRUE(Has(run.err + run.out, c.message)) << shown << "\n" << run.err << run.out;
  }
}

TEST(Help, DescribesEveryCommand) {
  ArvRun run = RunArv({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* command : {"list", "test", "extract", "create", "bind", "info"}) {
    EXPECT_TRUE(Has(run.out, command)) << command;
  }
  EXPECT_TRUE(Has(run.out, "Exit status"));
  // Each command's help names what an option takes in words, never the parser's types.
  for (const char* command : {"list", "test", "extract", "create", "bind", "info", "ls-image"}) {
    ArvRun help = RunArv({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    // The match is case-sensitive and ignores word boundaries, so a capitalised PRINT in a help
    // text would fail on INT as well.
    for (const char* note : {"TEXT", "INT", ":DIR", ":FILE", " in ["}) {
      EXPECT_FALSE(Has(help.out, note)) << command << " --help shows " << note << "\n" << help.out;
    }
  }
}

// Every usage error points to `arv help`: it gives the overview that --help gives, and with a
// command, that command's help, which names the program.
TEST(Help, HelpCommandGivesTheOverviewAndEachCommandsHelp) {
  const ArvRun overview = RunArv({"--help"});
  const ArvRun help = RunArv({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, overview.out);
  // Without arguments arv prints the same text, but on standard error, and the table above expects
  // status 2 for it.
  EXPECT_EQ(RunArv({}).err, overview.out);
  for (const char* command : {"list", "test", "extract", "create", "bind", "info", "ls-image"}) {
    const ArvRun one = RunArv({"help", command});
    EXPECT_EQ(one.status, 0) << command;
    // The leading newline requires the usage line to start a line of its own, with other text
    // before it.
    EXPECT_TRUE(Has(one.out, "\nUsage: arv " + std::string(command) + " [OPTIONS]")) << one.out;
    EXPECT_EQ(one.out, RunArv({command, "--help"}).out) << command;
  }
  // x is accepted as another name for extract, so both requests must give identical text.
  EXPECT_EQ(RunArv({"help", "x"}).out, RunArv({"help", "extract"}).out);
}

}  // namespace
