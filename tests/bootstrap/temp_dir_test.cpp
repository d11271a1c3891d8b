/*
 * Checks how a uniquely named directory is made under the Windows directory of a mounted drive C
 * and how it is removed again. The tests hand the path from MakeTempDir to RemoveTempDir and look
 * at the host files behind the drive to see the effect. The fixture's clock decides the names, so
 * a test can occupy a name before the call and tell from the reading count how many were tried.
 */
#include "bootstrap/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/bootstrap_fixture.h"
#include "fileservices/file_primitives.h"

namespace {

namespace fs = std::filesystem;

class TempDirTest : public BootstrapDrives {
 protected:
  char tempDir[256] = {};
  char scratch[256] = {};
};

TEST_F(TempDirTest, IsMadeUnderTheWindowsDirectoryWithTheClocksName) {
  ASSERT_EQ(MakeTempDir(tempDir, scratch), 0);
  EXPECT_STREQ(tempDir, R"(C:\WINDOWS\101436AC.TMP)");
  EXPECT_STREQ(scratch, "101436AC.TMP");
  EXPECT_TRUE(fs::is_directory(driveC / "WINDOWS" / "101436AC.TMP"));
}

TEST_F(TempDirTest, NeverIsADirectoryThatExistedBefore) {
  // Taken as a directory holding someone's file, in another case, and as a file.
  for (const char* taken : {"101436AC.TMP", "101436ac.tmp"}) {
    // A new root for each spelling: what one round leaves behind would otherwise still occupy the
    // name in the next.
    TempDir scratchRoot;
    dos::UnmountAll();
    ASSERT_TRUE(dos::MountDrive('C', scratchRoot.str()));
    WriteHostFile(scratchRoot / "WINDOWS" / taken / "KEEP.TXT", "theirs");
    ASSERT_EQ(MakeTempDir(tempDir, scratch), 0) << taken;
    EXPECT_TRUE(std::string_view(tempDir).starts_with(R"(C:\WINDOWS\)"));
    EXPECT_TRUE(IsUniqueName(tempDir + 11, "TMP")) << tempDir;
    EXPECT_STRNE(tempDir, R"(C:\WINDOWS\101436AC.TMP)");
    RemoveTempDir(tempDir);
    EXPECT_FALSE(Host(tempDir));
    EXPECT_EQ(ReadHostFile(scratchRoot / "WINDOWS" / taken / "KEEP.TXT"), "theirs");
    dos::UnmountAll();
  }
  // The loop left nothing mounted, so the fixture's own root goes back on drive C.
  ASSERT_TRUE(dos::MountDrive('C', driveC.string()));
  WriteHostFile(driveC / "WINDOWS" / "101436AC.TMP", "a file");
  ASSERT_EQ(MakeTempDir(tempDir, scratch), 0);
  EXPECT_STRNE(tempDir, R"(C:\WINDOWS\101436AC.TMP)");
  EXPECT_EQ(ReadHostFile(driveC / "WINDOWS" / "101436AC.TMP"), "a file");
}

TEST_F(TempDirTest, GivesUpAfterABoundedNumberOfTakenNames) {
  // With the clock standing still, each call takes the next of the same names.
  std::set<std::string> made;
  // No directory is removed between calls, so call i meets i taken names and the last one needs
  // the whole limit.
  for (int i = 0; i < kTempDirTries; ++i) {
    ASSERT_EQ(MakeTempDir(tempDir, scratch), 0) << i;
    made.insert(tempDir);
  }
  EXPECT_EQ(made.size(), static_cast<size_t>(kTempDirTries));
  EXPECT_EQ(MakeTempDir(tempDir, scratch), kErrNoFreshTempDir);
  size_t entries = 0;
  // Adds 1 for each entry; the total shows that the failed call left no directory behind.
  for (const auto& entry : fs::directory_iterator(driveC / "WINDOWS")) entries += entry.exists();
  EXPECT_EQ(entries, static_cast<size_t>(kTempDirTries));
}

TEST_F(TempDirTest, ADirectoryThatCannotBeMadeIsReportedAtOnce) {
  WriteHostFile(driveC / "WINDOWS", "not a directory");
  const uint16_t code = MakeTempDir(tempDir, scratch);
  EXPECT_NE(code, 0);
  EXPECT_NE(code, kErrNoFreshTempDir);
  EXPECT_EQ(clock.readings, 2);  // one name, no retries
}

TEST_F(TempDirTest, RemoveDeletesEveryFileAndTheDirectory) {
  ASSERT_EQ(MakeTempDir(tempDir, scratch), 0);
  // Resolved before the removal, because Host finds nothing once the directory is gone.
  const fs::path host = *Host(tempDir);
  WriteHostFile(host / "SETUPMN.EXE", "x");
  WriteHostFile(host / "readme.txt", "x");
  WriteHostFile(host / "a longer name.text", "x");
  WriteHostFile(host / "HIDDEN.SYS", "x");
  // A DOS file search passes over hidden and system files unless its attribute mask asks for them.
  DosSetAttributes((std::string(tempDir) + R"(\HIDDEN.SYS)").c_str(), kAttrHidden | kAttrSystem);
  RemoveTempDir(tempDir);
  EXPECT_FALSE(fs::exists(host));
  EXPECT_EQ(LastError, 0);

  // Empty: only "." and ".." are found.
  ASSERT_EQ(MakeTempDir(tempDir, scratch), 0);
  RemoveTempDir(tempDir);
  EXPECT_FALSE(Host(tempDir));
  EXPECT_EQ(LastError, 0);

  // Missing: nothing happens, and the failed removal only shows in LastError.
  RemoveTempDir(tempDir);
  EXPECT_NE(LastError, 0);
}

TEST_F(TempDirTest, RemoveTakesReadOnlyFilesSubdirectoriesAndLinksButNotWhereTheyLead) {
  ASSERT_EQ(MakeTempDir(tempDir, scratch), 0);
  const fs::path host = *Host(tempDir);
  WriteHostFile(driveC / "KEEP" / "MINE.TXT", "mine");
  WriteHostFile(host / "GONE.TXT", "x");
  WriteHostFile(host / "KEPT.TXT", "x");
  WriteHostFile(host / "SUB" / "INNER.TXT", "x");
  // DOS refuses to delete a read-only file, so the attribute must not stop the removal.
  DosSetAttributes((std::string(tempDir) + R"(\KEPT.TXT)").c_str(), kAttrReadOnly);
  // Sits one level down, so a recursive removal that followed it would delete MINE.TXT outside the
  // tree.
  fs::create_directory_symlink(driveC / "KEEP", host / "SUB" / "KEEP.LNK");
  fs::create_symlink(driveC / "KEEP" / "MINE.TXT", host / "MINE.LNK");
  RemoveTempDir(tempDir);
  EXPECT_FALSE(fs::exists(host));
  EXPECT_EQ(LastError, 0);
  EXPECT_EQ(ReadHostFile(driveC / "KEEP" / "MINE.TXT"), "mine");
}

}  // namespace
