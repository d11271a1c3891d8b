/*
 * Checks how DOS paths are expanded, classified, created as directories and stamped, on a drive C:
 * whose content is a host directory tree under `root`. The tests call with DOS paths and compare
 * either the returned text and codes or the host tree behind them. LastError is state shared by
 * the calls, so tests preset it to an odd value to tell a call that sets it from one that leaves
 * it alone.
 */
#include "fileservices/path_kind.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "drive_fixture.h"

namespace {

// The 80 bytes hold the longest result, 79 characters and the terminator. Returning std::string
// copies the text before the local buffer goes away.
std::string Expand(const char* path) {
  char out[80];
  return ExpandPath(out, path);
}

}  // namespace

class ExpandPathTest : public DriveC {
 protected:
  void SetUp() override {
    DriveC::SetUp();
    std::filesystem::create_directories(root / "TMP" / "SUB");
  }
};

// Names are upper-cased and cut to eight characters plus an extension of three: LONGDIRECTORY
// gives LONGDIRE, .TEXT gives .TEX. A ".." at the root stays at the root, and Q: expands without
// being mounted.
TEST_F(ExpandPathTest, WorkedExamples) {
  struct Case {
    const char* path;
    const char* expanded;
  } cases[] = {
      {"C:\\TMP\\..\\X", "C:\\X"},
      {"C:\\..", "C:\\"},
      {"C:\\TMP\\", "C:\\TMP\\"},
      {"C:\\LONGDIRECTORY\\FILE.TEXT", "C:\\LONGDIRE\\FILE.TEX"},
      {"c:\\tmp\\setup.exe", "C:\\TMP\\SETUP.EXE"},
      {"C:\\A.B.C\\.\\D", "C:\\A.B.C\\D"},
      {"C:\\..\\..\\X", "C:\\X"},
      {"C:", "C:\\"},
      {"C:/TMP/SUB", "C:\\TMP\\SUB"},
      {"", "C:\\"},
      {"q:\\x", "Q:\\X"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.path), c.expanded) << c.path;
}

TEST_F(ExpandPathTest, RelativePathsUseTheDrivesCurrentDirectory) {
  // Sets the directory that the relative paths below start from. Were this to fail, they would
  // expand from the root, hence the fatal check after it.
  DosChangeDir("C:\\TMP\\SUB");
  ASSERT_EQ(LastError, 0);
  EXPECT_EQ(Expand("file.txt"), "C:\\TMP\\SUB\\FILE.TXT");
  EXPECT_EQ(Expand("C:file.txt"), "C:\\TMP\\SUB\\FILE.TXT");
  EXPECT_EQ(Expand("..\\x"), "C:\\TMP\\X");
  // A leading backslash skips the current directory but still takes its drive.
  EXPECT_EQ(Expand("\\x"), "C:\\X");
  EXPECT_EQ(Expand(""), "C:\\TMP\\SUB\\");
  // A drive that cannot report a current directory gets only the backslash.
  EXPECT_EQ(Expand("Q:file"), "Q:\\FILE");
}

TEST_F(ExpandPathTest, LongInputIsCutTo79Characters) {
  std::string path = "C:";
  for (int i = 0; i < 200; ++i) path += "\\ABCDEFGH";
  char out[80 + 16];
  // The filler makes a write behind the 80 bytes visible, since byte 80 must still be 'Z'.
  std::memset(out, 'Z', sizeof out);
  ExpandPath(out, path.c_str());
  EXPECT_EQ(std::strlen(out), 79u);
  EXPECT_EQ(out[80], 'Z');  // nothing written past the 80 bytes
  // Components of a 255-character path dropped again by ".." are still seen before the cut.
  std::string back = "C:";
  // 25 names make 227 characters, and the 24 steps back leave one name. Cutting to 79 before
  // resolving the steps would lose them.
  for (int i = 0; i < 25; ++i) back += "\\ABCDEFGH";
  for (int i = 0; i < 24; ++i) back += "\\..";
  EXPECT_EQ(Expand(back.c_str()), "C:\\ABCDEFGH");
}

using PathKindTest = ExpandPathTest;

TEST_F(PathKindTest, Kinds) {
  WriteHostFile(root / "TMP" / "FILE.TXT", "x");
  struct Case {
    const char* path;
    int16_t kind;
    int16_t lastError;
  } cases[] = {
      {"C:\\TMP", kPathIsDirectory, 0},
      {"C:\\TMP\\", kPathIsDirectory, 0},
      {"c:\\tmp\\sub", kPathIsDirectory, 0},
      {"C:\\TMP\\FILE.TXT", kPathIsFile, 0},
      {"", kPathIsDirectory, 0},
      {"C:\\", kPathIsDirectory, 0},
      {"C:\\TMP\\*.TXT", kPathIsFile, 0},
      {"C:\\T*", kPathIsFile, 0},  // a wildcard that meets a directory counts as a file
      {"C:\\TMP\\*.EXE", kPathIsMissing, 2},
      {"C:\\TMP\\MISSING", kPathIsMissing, 2},
      {"C:\\TMP\\MISSING\\", kPathIsMissing, 3},
      {"C:\\NODIR\\X", kPathIsMissing, 3},
      {"Q:\\", kPathIsMissing, 15},
      {"Q:\\X", kPathIsMissing, 15},
  };
  for (const Case& c : cases) {
    // A stale 99 shows that PathKind sets LastError on success as well.
    LastError = 99;
    EXPECT_EQ(PathKind(c.path), c.kind) << c.path;
    EXPECT_EQ(LastError, c.lastError) << c.path;
  }
}

TEST_F(PathKindTest, DriveRootOfAMountWithoutAccessIsStillADirectory) {
  ASSERT_TRUE(dos::MountDrive('D', (root / "TMP").string()));
  std::filesystem::remove_all(root / "TMP");  // the medium is gone, the drive still counts
  EXPECT_EQ(PathKind("D:\\"), kPathIsDirectory);
}

using MakePathTest = ExpandPathTest;

TEST_F(MakePathTest, CreatesEveryMissingDirectory) {
  EXPECT_EQ(MakePath("C:\\TMP"), 0);
  EXPECT_EQ(MakePath("C:\\TMP\\B\\C\\"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(root / "TMP" / "B" / "C"));
  // Each new component follows the 8.3 rule, so the host directories are NEW, LONGDIRE and X.
  EXPECT_EQ(MakePath("c:\\new\\longdirectoryname\\x"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(root / "NEW" / "LONGDIRE" / "X"));
}

TEST_F(MakePathTest, RootsAndFilesInTheWay) {
  EXPECT_EQ(MakePath("C:\\"), 0);
  EXPECT_EQ(MakePath("Q:\\"), 3);  // a drive root PathKind could not confirm
  EXPECT_EQ(MakePath("Q:\\X"), 15);
  WriteHostFile(root / "TMP" / "F", "x");
  // F is a file, so nothing can be made below it: the walk ends with 5 and G must not appear.
  EXPECT_EQ(MakePath("C:\\TMP\\F\\G\\H"), 5);
  EXPECT_EQ(LastError, 5);
  EXPECT_FALSE(std::filesystem::exists(root / "TMP" / "F" / "G"));
}

using StampTest = DriveC;

TEST_F(StampTest, SetEntryTimeAndAttributes) {
  WriteHostFile(root / "OUT.BIN", "data");
  // The date is in the high word, with years counted from 1980, and the time in the low word, with
  // seconds in units of two: 15 is 1995 and 21 is 42 seconds.
  const uint32_t stamp = (15u << 9 | 6u << 5 | 30u) << 16 | (13u << 11 | 45u << 5 | 21u);
  SetEntryTime("C:\\OUT.BIN", stamp);
  EXPECT_EQ(LastError, 0);
  SearchRecord record{};
  DosFindFirst("C:\\OUT.BIN", 0x37, &record);
  ASSERT_EQ(LastError, 0);
  EXPECT_EQ(uint32_t{record.dateTime}, stamp);  // 1995-06-30 13:45:42

  SetEntryAttributes("C:\\OUT.BIN", kAttrReadOnly);
  EXPECT_EQ(LastError, 0);
  struct stat info {};
  ASSERT_EQ(stat(Host("OUT.BIN").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);

  // A read-only file cannot be opened for writing, so its time stays.
  LastError = 77;
  // Two units more is four seconds later, so a time written by mistake would show in the search
  // below.
  SetEntryTime("C:\\OUT.BIN", stamp + 2);
  EXPECT_EQ(LastError, 77);
  DosFindFirst("C:\\OUT.BIN", 0x37, &record);
  EXPECT_EQ(uint32_t{record.dateTime}, stamp);

  LastError = 77;
  SetEntryTime("C:\\MISSING.BIN", stamp);
  EXPECT_EQ(LastError, 77);
  // Unlike SetEntryTime, which leaves the 77 in place, this call reports the missing file in
  // LastError.
  SetEntryAttributes("C:\\MISSING.BIN", 0);
  EXPECT_EQ(LastError, 2);
}
