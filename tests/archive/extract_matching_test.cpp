/*
 * Extracts the entries of an archive that match a pattern into a directory and checks which files
 * appear and which code is returned. Each test writes a volume to drive T, calls ExtractMatching,
 * which opens and closes the archive itself, and lists the host directory. The code is that of the
 * first failure, while later entries are still extracted unless a needed disk is refused. The last
 * tests call the name check and the path building directly, the two steps that keep entry names
 * inside the destination.
 */
#include "archive/extract_matching.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "archive/archive_codes.h"
#include "archive_builder.h"
#include "archive_fixture.h"
#include "platform/dos.h"

namespace testarchive {
namespace {

using Matching = ArchiveDrive;

// Every regular file under a host directory, relative, in lower case, with forward slashes.
std::vector<std::string> FilesUnder(const std::filesystem::path& root) {
  std::vector<std::string> files;
  // With an error code a root that does not exist gives an empty list instead of an exception.
  std::error_code missing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, missing)) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().lexically_relative(root).string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    files.push_back(name);
  }
  // The order of a directory walk is unspecified, so the names are sorted before they are
  // compared.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(Matching, HeaderOnlyArchiveGives0WithoutCallbacks) {
  Put("a.arv", Volume({}));
  EXPECT_TRUE(ArchiveIsEmpty("T:\\A.ARV", 0));
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "*.*", "T:\\OUT", false, RecordingCallback, 0), 0);
  EXPECT_TRUE(script.calls.empty());
  // The destination is not made when there is nothing to put in it.
  EXPECT_FALSE(Exists("out"));
}

TEST_F(Matching, ArchivesThatCannotBeOpened) {
  // False does not mean that there are entries: an archive that is missing or is none gives false
  // too. True needs a valid header with no block behind it.
  EXPECT_FALSE(ArchiveIsEmpty("T:\\MISSING.ARV", 0));
  EXPECT_EQ(ExtractMatching("T:\\MISSING.ARV", 0, "*.*", "T:\\OUT", false, RecordingCallback, 0),
            dos::kAccessDenied);
  Put("not.arv", "MZ this is no archive");
  EXPECT_FALSE(ArchiveIsEmpty("T:\\NOT.ARV", 0));
  EXPECT_EQ(ExtractMatching("T:\\NOT.ARV", 0, "*.*", "T:\\OUT", false, RecordingCallback, 0),
            ErrNotArchive);
  Put("a.arv", Volume({Stored("X", "x")}));
  EXPECT_FALSE(ArchiveIsEmpty("T:\\A.ARV", 0));
}

TEST_F(Matching, PatternSelectsByFileNamePart) {
  Put("a.arv", Volume({Stored("SETUP.EXE", "exe"), Stored("SUB\\SETUP.INI", "ini"),
                       Stored("BBRD1.BMP", "bmp"), Stored("README.TXT", "txt")}));
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "SETUP*.*", "T:\\OUT", false, RecordingCallback, 0), 0);
  // SUB\SETUP.INI matches by its last part, and without keepPaths it lands directly in OUT.
  EXPECT_EQ(FilesUnder(Host("out")), (std::vector<std::string>{"setup.exe", "setup.ini"}));
  EXPECT_EQ(Get("out/setup.ini"), "ini");

  // A pattern that matches nothing is no failure: the result is 0 and the destination is not made.
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "NOTHING.*", "T:\\NONE", false, RecordingCallback, 0),
            0);
  EXPECT_FALSE(Exists("none"));
}

TEST_F(Matching, KeepPathsMakesTheSubdirectories) {
  Put("a.arv", Volume({Stored("SUB\\DEEP\\F.TXT", "deep"), Stored("TOP.TXT", "top")}));
  // Neither OUT nor NEW exists yet, so the destination's own levels have to be made as well as
  // those in the entry names.
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "*.TXT", "T:\\OUT\\NEW", true, RecordingCallback, 0),
            0);
  EXPECT_EQ(FilesUnder(Host("out")),
            (std::vector<std::string>{"new/sub/deep/f.txt", "new/top.txt"}));
}

TEST_F(Matching, AFailingEntryIsLeftOutTheWalkGoesOnAndTheFirstFailureIsReported) {
  Block bad = Stored("SETUP1.EXE", "one");
  bad.crc ^= 0x100;
  Block worse = Stored("SETUP3.EXE", "three", PosOnly);  // no method: another failure, later
  Put("a.arv", Volume({bad, Stored("SETUP2.EXE", "two"), worse, Stored("SETUP4.EXE", "four")}));
  // The checksum failure of the first entry is returned, not the unknown method of the third, and
  // the entries after each of them still come out.
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "SETUP*.*", "T:\\OUT", false, RecordingCallback, 0),
            ErrChecksum);
  EXPECT_EQ(FilesUnder(Host("out")), (std::vector<std::string>{"setup2.exe", "setup4.exe"}));
  // The same archive with no failing entry among those matched.
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "SETUP2.*", "T:\\TWO", false, RecordingCallback, 0), 0);
}

TEST_F(Matching, EmbeddedArchiveExtractsLikeASeparateOne) {
  std::string archive = Volume({Stored("SETUP.EXE", "exe"), Stored("DATA.BIN", "bin")});
  Put("a.arv", archive);
  // The archive lies behind 20000 other bytes, as in a self-extracting program. The offset passed
  // with the name says where it starts, and positions inside the archive count from there.
  Put("setup.exe", std::string(20000, 'M') + archive);
  EXPECT_FALSE(ArchiveIsEmpty("T:\\SETUP.EXE", 20000));
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "*.*", "T:\\ONE", false, RecordingCallback, 0), 0);
  std::vector<Call> separate = script.calls;
  script.calls.clear();
  EXPECT_EQ(ExtractMatching("T:\\SETUP.EXE", 20000, "*.*", "T:\\TWO", false, RecordingCallback, 0),
            0);
  // Equal numbers of callbacks show that both runs took the same steps; the files are compared
  // separately.
  EXPECT_EQ(script.Codes().size(), separate.size());
  EXPECT_EQ(FilesUnder(Host("one")), FilesUnder(Host("two")));
  EXPECT_EQ(Get("two/data.bin"), "bin");
}

TEST_F(Matching, RefusedSecondDiskKeepsTheFirstVolumesEntries) {
  Put("a.arv", Volume(VolumeHeader{.flags = PosFirst},
                      {Stored("SETUP.EXE", "exe"), Stored("SETUP.INI", "ini")}));
  // The volume is marked as the first of several, so the walk asks for another disk once both
  // entries are out. With no onDisk set it is refused, which ends the walk with 907 but removes no
  // finished file.
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "SETUP*.*", "T:\\OUT", false, RecordingCallback, 0),
            ErrDiskAccess);
  EXPECT_EQ(FilesUnder(Host("out")), (std::vector<std::string>{"setup.exe", "setup.ini"}));
}

TEST_F(Matching, SplitEntryRefusedAtTheDiskChangeEndsWith907) {
  std::string content(10000, 's');
  Block one = Stored("SETUP.EXE", content.substr(0, 6000), PosFirst | MethodStored);
  // 6000 of 10000 bytes are on this disk, so the request comes in the middle of the entry and the
  // partial SETUP.EXE has to go.
  one.unpackedSize = 10000;
  Put("a.arv", Volume(VolumeHeader{.flags = PosFirst}, {Stored("SETUP.INI", "ini"), one}));
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "SETUP*.*", "T:\\OUT", false, RecordingCallback, 0),
            ErrDiskAccess);
  EXPECT_EQ(FilesUnder(Host("out")), (std::vector<std::string>{"setup.ini"}));
  size_t diskRequests = 0;
  for (const Call& c : script.calls) diskRequests += c.code == ProgressRetry;
  EXPECT_EQ(diskRequests, 1u);  // the walk does not ask again on the state left without a volume
}

// The rest of a split entry that failed is stepped over: its last piece, complete in itself,
// must not come out as the whole file.
TEST_F(Matching, TheRestOfAFailedSplitEntryIsNotTakenForAnEntry) {
  // The first piece holds more than the whole entry's recorded size: it fails part-way.
  Block first = Stored("SETUP.EXE", "more than the whole entry", PosFirst | MethodStored);
  Block last = Stored("SETUP.EXE", "last", PosLast | MethodStored);
  Put("a.arv", Volume({first, last, Stored("SETUP.INI", "ini")}));
  EXPECT_EQ(ExtractMatching("T:\\A.ARV", 0, "SETUP*.*", "T:\\OUT", false, RecordingCallback, 0),
            ErrCorrupted);
  EXPECT_EQ(FilesUnder(Host("out")), (std::vector<std::string>{"setup.ini"}));
}

TEST_F(Matching, NamesThatWouldLeaveTheDestinationAreRefused) {
  const char* unsafe[] = {
      "\\ABS.TXT",           "/ABS.TXT",       "C:ABS.TXT",        "T:\\ABS.TXT", "..\\UP.TXT",
      "SUB\\..\\..\\UP.TXT", "../UP.TXT",      "SUB/../../UP.TXT", "SUB\\..",     "...\\UP.TXT",
      ". .\\UP.TXT",         "SUB\\../UP.TXT",
  };
  std::vector<Block> blocks;
  for (const char* name : unsafe) blocks.push_back(Stored(name, "escaped"));
  blocks.push_back(Stored("SUB\\SAFE.TXT", "safe"));
  Put("a.arv", Volume(blocks));
  // The destination lies two levels down, so a name that climbs out by one or two levels still
  // ends up under the temp directory, where the listing below can see it.
  std::filesystem::create_directories(dir / "in" / "dest");
  // Without paths most names shrink to a plain file name and are extracted, but SUB\.. still
  // leaves "..", so this round reports a failure as well.
  for (bool keepPaths : {true, false}) {
    SCOPED_TRACE(keepPaths);
    // A refused name is a failed entry: the walk goes on and reports it at its end.
    EXPECT_EQ(
        ExtractMatching("T:\\A.ARV", 0, "*.*", "T:\\IN\\DEST", keepPaths, RecordingCallback, 0),
        ErrCorrupted);
  }
  std::vector<std::string> files = FilesUnder(dir.path());
  // keepPaths false keeps only the file-name part: what is left of most names lands inside.
  for (const std::string& f : files) {
    // Apart from the archive itself, each file must have a path beginning with in/dest/.
    EXPECT_TRUE(f == "a.arv" || f.rfind("in/dest/", 0) == 0) << f;
  }
  // One copy comes from the round with paths and one from the round without, so the entry behind
  // all the refused names was reached both times.
  EXPECT_EQ(Get("in/dest/sub/safe.txt"), "safe");
  EXPECT_EQ(Get("in/dest/safe.txt"), "safe");
}

TEST(StaysInsideDestination, Names) {
  // A leading separator or a colon anywhere refuses a name. So does a part made of dots and spaces
  // with two dots or more, such as "..." or " ..", while a single dot passes and "..A.TXT" is an
  // ordinary name. The empty name passes this check too.
  const std::pair<const char*, bool> cases[] = {
      {"A.TXT", true},        {"SUB\\A.TXT", true}, {"SUB\\.\\A.TXT", true}, {"..A.TXT", true},
      {"A..B", true},         {"", true},           {"\\A.TXT", false},      {"/A.TXT", false},
      {"C:A.TXT", false},     {"SUB\\C:A", false},  {"..", false},           {"SUB\\..", false},
      {"SUB\\..\\A", false},  {"SUB/../A", false},  {"...", false},          {".. ", false},
      {"SUB\\ ..\\A", false},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(StaysInsideDestination(name), safe) << name;
  }
}

TEST(BuildOutputPath, JoinsOrRefuses) {
  char output[256];
  EXPECT_EQ(BuildOutputPath(output, "T:\\OUT", "SUB\\A.TXT", true), 0);
  EXPECT_STREQ(output, "T:\\OUT\\SUB\\A.TXT");
  // A destination that already ends in a backslash gets no second one.
  EXPECT_EQ(BuildOutputPath(output, "T:\\OUT\\", "SUB\\A.TXT", false), 0);
  EXPECT_STREQ(output, "T:\\OUT\\A.TXT");
  EXPECT_EQ(BuildOutputPath(output, "T:\\OUT", "..\\A.TXT", true), ErrCorrupted);
  // The name check applies to the part that is used, so the same name is refused with its path and
  // accepted without.
  EXPECT_EQ(BuildOutputPath(output, "T:\\OUT", "..\\A.TXT", false), 0);  // only A.TXT is used
  EXPECT_STREQ(output, "T:\\OUT\\A.TXT");
  // A slash separates too: only what follows the last one is used.
  EXPECT_EQ(BuildOutputPath(output, "T:\\OUT", "SUB/../../A.TXT", false), 0);
  EXPECT_STREQ(output, "T:\\OUT\\A.TXT");
  // Here the part after the last slash is itself "..", so dropping the path does not help.
  EXPECT_EQ(BuildOutputPath(output, "T:\\OUT", "SUB/../..", false), ErrCorrupted);

  // The destination has 243 characters. With a separator and 11 more the path has 255 and fills
  // the 256-byte buffer with its terminating zero; one character more must be refused with 3
  // instead of being written past the end.
  std::string destination = "T:\\" + std::string(240, 'D');
  EXPECT_EQ(BuildOutputPath(output, destination.c_str(), std::string(11, 'N').c_str(), true), 0);
  EXPECT_EQ(std::strlen(output), 255u);
  EXPECT_EQ(BuildOutputPath(output, destination.c_str(), std::string(12, 'N').c_str(), true), 3);
}

}  // namespace
}  // namespace testarchive
