// `arv extract`: spanned archives from disk directories, patterns, stamps, kept and replaced
// files, unsafe stored names, and the exit statuses that go with them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// 1995-06-15 12:34:56 UTC: the stamp of every fixture entry, with TZ=UTC.
constexpr std::time_t kStampSeconds = 803219696;

std::time_t ModificationTime(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mtime;
}

// There is no common archive: a test either calls MakeSpanned first or builds its own. Holds reads
// `entries`, which is empty until MakeSpanned has filled it.
class ExtractCommand : public ::testing::Test {
 protected:
  // A spanned archive of four entries over three disks, one entry split across all three.
  void MakeSpanned() {
    // The order matters. Tests pass these positions to Holds, SETUP.EXE has to be complete before
    // the first disk change, and README.TXT has to come after the split entry.
    entries = {
        Entry("SETUP.EXE", Repeated("Setup program\r\n", 200), EntryMethod::Compress),
        Entry("DATA\\BIG.DAT", Pattern(9000, 5)),
        Entry("README.TXT", "Read me.\r\n", EntryMethod::Store, 0x21),
        Entry("BBRD1.BMP", Pattern(700, 6)),
    };
    // BIG.DAT's 9000 bytes are more than two volumes of 4000 can hold, so it reaches all three
    // disks.
    auto volumes = Build(entries, 4000);
    ASSERT_EQ(volumes.size(), 3u);
    WriteDisks(dir.path(), "SETUPMN.ARV", volumes);
  }
  // Whether the host file holds exactly entry `index`'s bytes (no dump of binary data).
  bool Holds(const fs::path& file, std::size_t index) {
    return ReadHostFile(file) == Text(entries[index].data);
  }
  TempDir dir;
  std::vector<ArchiveEntry> entries;
};

TEST_F(ExtractCommand, SpannedArchiveComesFromSiblingDiskDirectories) {
  MakeSpanned();
  // Neither out nor out/new exists yet, so the run also shows that extract creates a nested
  // destination.
  ArvRun run = RunArv({"extract", "-d", "out/new", "disk1/SETUPMN.ARV"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // BIG.DAT lies on three disks but counts as one entry.
  EXPECT_EQ(run.out, "4 entries extracted\n");
  EXPECT_TRUE(Holds(dir / "out/new/SETUP.EXE", 0));
  EXPECT_TRUE(Holds(dir / "out/new/DATA/BIG.DAT", 1));
  EXPECT_TRUE(Holds(dir / "out/new/README.TXT", 2));
  EXPECT_TRUE(Holds(dir / "out/new/BBRD1.BMP", 3));
  // The stored stamp and attributes are applied.
  EXPECT_EQ(ModificationTime(dir / "out/new/DATA/BIG.DAT"), kStampSeconds);
  // For root, access() grants writing whatever the mode says, so the user id is part of the
  // condition. The mode bits below are checked for every user.
  EXPECT_EQ(access((dir / "out/new/README.TXT").c_str(), W_OK) == 0 && geteuid() != 0, false);
  struct stat info {};
  stat((dir / "out/new/README.TXT").c_str(), &info);
  // 0222 is the write bit of owner, group and others; none may be left on the entry stored with
  // attributes 0x21.
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

TEST_F(ExtractCommand, DisksGivenByHandAreUsedInOrder) {
  MakeSpanned();
  // The new names no longer follow the diskN scheme, so disks 2 and 3 have to come from the --disk
  // options.
  for (const char* disk : {"1", "2", "3"}) {
    fs::rename(dir / (std::string("disk") + disk), dir / (std::string("given") + disk + "x"));
  }
  // The first --disk stands for disk 2 and the second for disk 3, as disk 1 is the archive named
  // last. BIG.DAT comes out right only if they are used in that order.
  ArvRun run = RunArv(
      {"extract", "--disk", "given2x", "--disk", "given3x", "-d", "out", "given1x/SETUPMN.ARV"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Holds(dir / "out/DATA/BIG.DAT", 1));
}

TEST_F(ExtractCommand, MissingDiskFailsTheSplitEntryAndLeavesNoPartialFile) {
  MakeSpanned();
  fs::remove_all(dir / "disk2");
  ArvRun run = RunArv({"extract", "-d", "out", "disk1/SETUPMN.ARV"}, dir.path());
  // Status 2 goes with a walk that could not go on; a single entry that is skipped, refused or
  // damaged gives 1 in the tests below.
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "no directory for disk 2")) << run.err;
  EXPECT_TRUE(Has(run.err, "DATA\\BIG.DAT: Unable to access required disk")) << run.err;
  EXPECT_TRUE(Holds(dir / "out/SETUP.EXE", 0));  // before the disk change
  EXPECT_FALSE(fs::exists(dir / "out/DATA/BIG.DAT"));
  // README.TXT follows BIG.DAT, so the walk ends before reaching it.
  EXPECT_FALSE(fs::exists(dir / "out/README.TXT"));
}

TEST_F(ExtractCommand, WrongDiskEndsTheWalkInsteadOfStartingOver) {
  MakeSpanned();
  // Disk 2's directory now holds a second copy of disk 1, a valid volume in the wrong place.
  // Reading it as the next one would meet SETUP.EXE again.
  fs::copy_file(dir / "disk1/SETUPMN.ARV", dir / "disk2/SETUPMN.ARV",
                fs::copy_options::overwrite_existing);
  ArvRun run = RunArv({"extract", "-d", "out", "disk1/SETUPMN.ARV"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "DATA\\BIG.DAT: Unable to access required disk")) << run.err;
  EXPECT_TRUE(Has(run.err, "disk2: holds disk 1 of the archive, not disk 2")) << run.err;
  EXPECT_FALSE(fs::exists(dir / "out/DATA/BIG.DAT"));
  // The exact number of lines shows that the failure is reported once and not again for each
  // further entry.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
}

TEST_F(ExtractCommand, PatternsAreDosWildcardsOnTheNamePart) {
  MakeSpanned();
  // Lower-case patterns match upper-case names, and BIG.D?T matches DATA\BIG.DAT because the
  // directory part is left out of the comparison. README.TXT fits none of the three.
  ArvRun run = RunArv({"extract", "-d", "out", "disk1/SETUPMN.ARV", "setup*.*", "*.bmp", "BIG.D?T"},
                      dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "3 entries extracted\n");
  EXPECT_TRUE(fs::exists(dir / "out/SETUP.EXE"));
  EXPECT_TRUE(fs::exists(dir / "out/BBRD1.BMP"));
  EXPECT_TRUE(fs::exists(dir / "out/DATA/BIG.DAT"));
  EXPECT_FALSE(fs::exists(dir / "out/README.TXT"));
}

// Paths are kept by default; --keep-paths is still taken (old scripts), -j flattens.
TEST_F(ExtractCommand, DefaultDestinationIsTheCurrentDirectoryAndPathsAreKeptUnlessJunked) {
  MakeSpanned();
  // The "-q" case only repeats an option that is given anyway, so it stands for a run without any
  // path option.
  for (const char* option : {"--keep-paths", "-q", "-j"}) {
    SCOPED_TRACE(option);
    fs::remove_all(dir / "here");
    fs::create_directory(dir / "here");
    // No -d is given, so the files must land in "here", the working directory of the run.
    ArvRun run = RunArv({"extract", "-q", option, "../disk1/SETUPMN.ARV"}, dir / "here");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");  // quiet
    const bool flat = std::string(option) == "-j";
    EXPECT_TRUE(Holds(dir / (flat ? "here/BIG.DAT" : "here/DATA/BIG.DAT"), 1));
    EXPECT_EQ(fs::exists(dir / "here/DATA"), !flat);
  }
}

class ExistingFiles : public ExtractCommand {
 protected:
  // Of the two entries only A.TXT has an older file in the way, so one run shows both an existing
  // and a new file. `entries` stays empty here, so these tests compare contents directly and not
  // through Holds.
  void SetUp() override {
    std::vector<ArchiveEntry> good = {Entry("A.TXT", "new a"), Entry("B.TXT", "new b")};
    WriteHostFile(dir / "GOOD.ARV", Text(Build(good)[0]));
    WriteHostFile(dir / "out/A.TXT", "old a");
  }
};

TEST_F(ExistingFiles, AreKeptAndReportedWithoutOverwrite) {
  ArvRun run = RunArv({"extract", "-d", "out", "GOOD.ARV"}, dir.path());
  // Unlike with -n, a kept file makes the status 1, yet the entry after it is still extracted.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "A.TXT: skipped: the file exists")) << run.err;
  EXPECT_EQ(run.out, "1 entry extracted, 1 skipped\n");
  EXPECT_EQ(ReadHostFile(dir / "out/A.TXT"), "old a");
  EXPECT_EQ(ReadHostFile(dir / "out/B.TXT"), "new b");
}

TEST_F(ExistingFiles, AreReplacedWithOverwriteEvenWhenReadOnly) {
  // This replaces the whole mode, leaving 0400, so an ordinary user could not simply open the old
  // file for writing.
  fs::permissions(dir / "out/A.TXT", fs::perms::owner_read);
  ArvRun run = RunArv({"extract", "--overwrite", "-d", "out", "GOOD.ARV"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile(dir / "out/A.TXT"), "new a");
  EXPECT_EQ(fs::directory_iterator(dir / "out") == fs::directory_iterator(), false);
  // Exactly A.TXT and B.TXT: no temporary file may stay behind in the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
}

TEST_F(ExistingFiles, SurviveAFailedReplacement) {
  // The replacement's checksum is wrong: the old file must still be there afterwards.
  std::vector<ArchiveEntry> bad = {Entry("A.TXT", "new a")};
  std::string archive = Text(Build(bad)[0]);
  // The checksum covers this last byte, so one flipped bit is enough, and the archive keeps its
  // length.
  archive.back() ^= 0x01;
  WriteHostFile(dir / "BAD.ARV", archive);
  ArvRun run = RunArv({"extract", "--overwrite", "-d", "out", "BAD.ARV"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "BAD.ARV: A.TXT: Incorrect file checksum")) << run.err;
  EXPECT_EQ(ReadHostFile(dir / "out/A.TXT"), "old a");
  // Only the old A.TXT may be there; the rejected data must not remain under another name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

TEST_F(ExtractCommand, UnsafeStoredNamesAreRefusedWithKeepPaths) {
  std::vector<ArchiveEntry> hostile = {
      Entry("..\\EVIL1.TXT", "x"),    Entry("SUB\\..\\..\\EVIL2.TXT", "x"),
      Entry("\\EVIL3.TXT", "x"),      Entry("C:\\EVIL4.TXT", "x"),
      Entry("C:EVIL5.TXT", "x"),      Entry("../EVIL6.TXT", "x"),
      Entry("SUB\\SAFE.TXT", "safe"),
  };
  WriteHostFile(dir / "HOSTILE.ARV", Text(Build(hostile)[0]));
  fs::create_directory(dir / "jail");
  // The destination is jail/out, so a name that climbs a level or two still lands under the
  // temporary directory, where the count below would find it.
  ArvRun run = RunArv({"extract", "--keep-paths", "-d", "out", "../HOSTILE.ARV"}, dir / "jail");
  EXPECT_EQ(run.status, 1);
  for (const char* name : {"EVIL1", "EVIL2", "EVIL3", "EVIL4", "EVIL5", "EVIL6"}) {
    EXPECT_TRUE(Has(run.err, std::string(name) + ".TXT: refused: the stored name would leave"))
        << name << "\n"
        << run.err;
  }
  EXPECT_EQ(run.out, "1 entry extracted, 6 failed\n");
  EXPECT_EQ(ReadHostFile(dir / "jail/out/SUB/SAFE.TXT"), "safe");
  // Nothing but the one safe file was written anywhere.
  std::size_t files = 0;
  // is_regular_file() adds 0 or 1, so directories are not counted.
  for (auto& e : fs::recursive_directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // HOSTILE.ARV and SAFE.TXT

  // Without the directory parts every entry lands inside the destination: what follows the last
  // separator, a slash counting as one, is all that is kept.
  ArvRun flat = RunArv({"extract", "-j", "-d", "flat", "HOSTILE.ARV"}, dir.path());
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.out, "7 entries extracted\n");
  for (const char* name : {"EVIL1", "EVIL2", "EVIL3", "EVIL4", "EVIL5", "EVIL6", "SAFE"}) {
    EXPECT_TRUE(fs::exists(dir / "flat" / (std::string(name) + ".TXT"))) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "EVIL6.TXT"));
}

TEST_F(ExtractCommand, NamesAreCleanedInMessages) {
  // The escape character would start a terminal control sequence if the message printed it raw.
  std::vector<ArchiveEntry> odd = {Entry("\x1b[31mRED.TXT", "x")};
  std::string archive = Text(Build(odd)[0]);
  archive.back() ^= 0x01;  // fails, so that its name is printed
  WriteHostFile(dir / "ODD.ARV", archive);
  ArvRun run = RunArv({"extract", "-d", "out", "ODD.ARV"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  // Only the control character becomes a question mark; the printable rest of the name stays
  // readable.
  EXPECT_TRUE(Has(run.err, "?[31mRED.TXT")) << run.err;
}

}  // namespace
