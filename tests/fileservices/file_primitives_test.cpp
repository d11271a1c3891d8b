/*
 * Runs the DOS-style file calls against real files in a mounted temp directory, checking both what
 * the call reports and what the host file holds afterwards. A handle comes from an open or create,
 * goes through reads, writes and seeks, and is closed, after which its number is invalid. Errors
 * travel through the shared LastError: open, read, seek and close clear it on success, while
 * delete and rename leave an older value standing. Tests therefore set LastError to a known value
 * wherever a leftover code could hide a wrong result.
 */
#include "fileservices/file_primitives.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "support/child_process.h"

using FilePrimitives = DriveC;

TEST_F(FilePrimitives, CreateWriteSeekReadRoundTrip) {
  int16_t handle = DosCreate("C:\\NEW.TXT", 0);
  ASSERT_GE(handle, 5);  // 0-4 are the standard devices
  EXPECT_EQ(DosWrite(handle, "hello world", 11), 11);
  EXPECT_EQ(DosSeek(handle, 6, 0), 6);
  char buffer[16] = {};
  // Sixteen bytes are asked for, but from position 6 only 5 of the 11 remain. The zero-filled
  // buffer supplies the terminator for the string comparison.
  EXPECT_EQ(DosRead(handle, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer), "world");
  EXPECT_EQ(DosRead(handle, buffer, sizeof buffer), 0);  // end of file is no failure
  EXPECT_EQ(LastError, 0);
  // Origin 2 counts from the end, 11 - 5 = 6, and origin 1 from the current position, 6 + 2 = 8.
  EXPECT_EQ(DosSeek(handle, -5, 2), 6);
  EXPECT_EQ(DosSeek(handle, 2, 1), 8);
  EXPECT_EQ(DosClose(handle), 0);
  EXPECT_EQ(ReadHostFile(root / "NEW.TXT"), "hello world");
}

// An existing file, empty or not, comes out empty and modified now, as a truncation leaves it.
TEST_F(FilePrimitives, CreateTruncatesAnExistingFile) {
  for (const char* content : {"old content", ""}) {
    WriteHostFile(root / "OLD.TXT", content);
    // Back-dated to 2001, so a create that leaves the modification time alone is caught. This
    // matters for the empty file, whose length shows no change.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("OLD.TXT").c_str(), old, 0), 0);
    int16_t handle = DosCreate("C:\\OLD.TXT", 0);
    ASSERT_GE(handle, 5);
    DosClose(handle);
    EXPECT_EQ(ReadHostFile(root / "OLD.TXT"), "") << content;
    struct stat info {};
    ASSERT_EQ(stat(Host("OLD.TXT").c_str(), &info), 0);
    EXPECT_GT(info.st_mtim.tv_sec, time(nullptr) - 60) << content;
    EXPECT_GT(info.st_ctim.tv_sec, time(nullptr) - 60) << content;
  }
}

TEST_F(FilePrimitives, InvalidHandles) {
  char buffer[4];
  LastError = 0;
  EXPECT_EQ(DosSeek(77, 0, 0), -1);
  EXPECT_EQ(LastError, 6);
  // FileRead returns an unsigned count, so its failure value is 65535 where DosRead gives -1.
  EXPECT_EQ(FileRead(77, buffer, 4), 65535u);
  EXPECT_EQ(LastError, 6);
  EXPECT_EQ(DosRead(77, buffer, 4), -1);
  EXPECT_EQ(DosWrite(77, buffer, 4), -1);
  EXPECT_EQ(DosClose(77), -1);
  EXPECT_EQ(LastError, 6);
  EXPECT_EQ(DosClose(3), -1);
  EXPECT_EQ(DosSeek(-1, 0, 0), -1);
  DosSetFileTime(77, 0);
  EXPECT_EQ(LastError, 6);
  // A closed handle is invalid again.
  int16_t handle = DosCreate("C:\\F", 0);
  DosClose(handle);
  EXPECT_EQ(DosClose(handle), -1);
  EXPECT_EQ(LastError, 6);
}

TEST_F(FilePrimitives, OpenErrors) {
  WriteHostFile(root / "DIR" / "FILE.TXT", "x");
  // A missing last name gives 2, while a missing directory, or a file used as one, gives 3.
  // Wildcards are not expanded: F*.TXT gives 2 although FILE.TXT would match.
  struct Case {
    const char* path;
    uint16_t mode;
    int16_t lastError;
  } cases[] = {
      {"C:\\MISSING.TXT", 0, 2},
      {"C:\\NODIR\\FILE.TXT", 0, 3},
      {"C:\\DIR", 0, 5},
      {"C:\\DIR\\FILE.TXT\\", 0, 3},
      {"C:\\DIR\\FILE.TXT\\X", 0, 3},
      {"Q:\\FILE.TXT", 0, 15},
      {"1:\\FILE.TXT", 0, 15},
      {"C:\\DIR\\FILE.TXT", 3, 12},
      {"C:\\DIR\\FILE.TXT", 0x50, 12},
      {"C:\\DIR\\F*.TXT", 0, 2},
  };
  for (const Case& c : cases) {
    LastError = 0;
    EXPECT_EQ(DosOpen(c.path, c.mode), -1) << c.path;
    EXPECT_EQ(LastError, c.lastError) << c.path;
  }
  EXPECT_EQ(DosOpen(nullptr, 0), -1);
}

TEST_F(FilePrimitives, ClearFirstDiscipline) {
  WriteHostFile(root / "A.TXT", "abc");
  // 99 is planted before each call, so the 0 found afterwards must come from the successful call
  // itself.
  LastError = 99;
  int16_t handle = DosOpen("C:\\A.TXT", 0);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(LastError, 0);
  char buffer[3];
  LastError = 99;
  EXPECT_EQ(DosRead(handle, buffer, 3), 3);
  EXPECT_EQ(LastError, 0);
  LastError = 99;
  EXPECT_EQ(DosSeek(handle, 0, 0), 0);
  EXPECT_EQ(LastError, 0);
  LastError = 99;
  EXPECT_GE(DosClose(handle), 0);
  EXPECT_EQ(LastError, 0);
}

// These two return the error code itself, 0 for success. The 2 from the failed call survives the
// success after it, so callers must test the result and not LastError.
TEST_F(FilePrimitives, DeleteAndRenameSetLastErrorOnlyOnFailure) {
  WriteHostFile(root / "A.TXT", "a");
  WriteHostFile(root / "B.TXT", "b");
  LastError = 0;
  EXPECT_EQ(DosDelete("C:\\MISSING.TXT"), 2);
  EXPECT_EQ(LastError, 2);
  EXPECT_EQ(DosDelete("C:\\A.TXT"), 0);
  EXPECT_EQ(LastError, 2);
  EXPECT_FALSE(std::filesystem::exists(root / "A.TXT"));

  LastError = 0;
  EXPECT_EQ(DosRename("C:\\MISSING.TXT", "C:\\X.TXT"), 2);
  EXPECT_EQ(LastError, 2);
  EXPECT_EQ(DosRename("C:\\B.TXT", "C:\\C.TXT"), 0);
  EXPECT_EQ(LastError, 2);
  EXPECT_EQ(ReadHostFile(root / "C.TXT"), "b");
}

TEST_F(FilePrimitives, WriteOfZeroBytesSetsTheLengthToThePosition) {
  int16_t handle = DosCreate("C:\\T.BIN", 0);
  ASSERT_EQ(DosWrite(handle, "0123456789", 10), 10);
  EXPECT_EQ(DosWrite(handle, "", 0), 0);
  EXPECT_EQ(LastError, 0);
  EXPECT_EQ(std::filesystem::file_size(root / "T.BIN"), 10u);
  // The same empty write that changed nothing at position 10, the end, cuts the file to 4 bytes
  // here. With a count of 0 the buffer may be null.
  DosSeek(handle, 4, 0);
  EXPECT_EQ(DosWrite(handle, nullptr, 0), 0);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile(root / "T.BIN"), "0123");
}

TEST_F(FilePrimitives, AccessModesAreHeld) {
  WriteHostFile(root / "A.TXT", "abc");
  char buffer[3];
  int16_t reader = DosOpen("C:\\A.TXT", 0);
  EXPECT_EQ(DosWrite(reader, "x", 1), -1);
  EXPECT_EQ(LastError, 5);
  int16_t writer = DosOpen("C:\\A.TXT", 1);
  EXPECT_EQ(DosRead(writer, buffer, 1), -1);
  EXPECT_EQ(LastError, 5);
  EXPECT_EQ(DosWrite(writer, "X", 1), 1);
  DosClose(reader);
  DosClose(writer);
  EXPECT_EQ(ReadHostFile(root / "A.TXT"), "Xbc");
}

TEST_F(FilePrimitives, ReadOnlyFiles) {
  WriteHostFile(root / "RO.TXT", "keep");
  std::filesystem::permissions(root / "RO.TXT", std::filesystem::perms::owner_read);
  // POSIX lets a file be unlinked whatever its own permission bits say, so this refusal has to
  // come from a check in DosDelete.
  EXPECT_EQ(DosDelete("C:\\RO.TXT"), 5);
  EXPECT_EQ(DosOpen("C:\\RO.TXT", 1), -1);
  EXPECT_EQ(LastError, 5);
  EXPECT_EQ(DosOpen("C:\\RO.TXT", 2), -1);
  EXPECT_EQ(DosCreate("C:\\RO.TXT", 0), -1);
  EXPECT_EQ(LastError, 5);
  int16_t handle = DosOpen("C:\\RO.TXT", 0);
  EXPECT_GE(handle, 5);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile(root / "RO.TXT"), "keep");
}

// The read-only attribute binds later calls, such as the delete below, but not the handle the
// create returned.
TEST_F(FilePrimitives, CreateWithReadOnlyAttributeStillWritesThroughItsHandle) {
  int16_t handle = DosCreate("C:\\RO.TXT", kAttrReadOnly);
  ASSERT_GE(handle, 5);
  EXPECT_EQ(DosWrite(handle, "data", 4), 4);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile(root / "RO.TXT"), "data");
  EXPECT_EQ(DosDelete("C:\\RO.TXT"), 5);
  EXPECT_EQ(DosCreate("C:\\D", kAttrDirectory), -1);
  EXPECT_EQ(DosCreate("C:\\V", kAttrVolumeLabel), -1);
  EXPECT_EQ(LastError, 5);
}

TEST_F(FilePrimitives, SharingAmongOwnHandles) {
  WriteHostFile(root / "ARC.ARV", "archive");
  struct Case {
    // The low digit is the access (0 read, 1 write, 2 both) and the next one what others are
    // denied. Both directions are checked: 0x20 then 0x22 fails because the second wants to write,
    // 0x22 then 0x20 because the first already can.
    uint16_t first, second;
    bool allowed;
  } cases[] = {
      {0x20, 0x20, true},     // read, deny write twice
      {0x20, 0x22, false},    // a writer against deny write
      {0x22, 0x20, false},    // deny write against an existing writer
      {0x12, 0x40, false},    // deny all
      {0x40, 0x42, true},     // deny none
      {0x30, 0x40, false},    // deny read
      {0x02, 0x02, true},     // compatibility counts as deny none
      {0x0120, 0x22, false},  // the high byte of the mode is not passed on
  };
  for (const Case& c : cases) {
    int16_t first = DosOpen("C:\\ARC.ARV", c.first);
    ASSERT_GE(first, 5);
    int16_t second = DosOpen("C:\\ARC.ARV", c.second);
    EXPECT_EQ(second >= 5, c.allowed) << std::hex << c.first << " then " << c.second;
    if (!c.allowed) {
      EXPECT_EQ(LastError, 32);
    }
    // Both handles must be gone before the next case, or their sharing modes would still count
    // against its opens.
    if (second >= 5) DosClose(second);
    DosClose(first);
  }
  // A create that sharing refuses truncates nothing.
  int16_t reader = DosOpen("C:\\ARC.ARV", 0x20);
  // Creating needs write access, which the 0x20 reader denies, so the sharing check must come
  // before the truncation.
  EXPECT_EQ(DosCreate("C:\\ARC.ARV", 0), -1);
  EXPECT_EQ(LastError, 32);
  DosClose(reader);
  EXPECT_EQ(ReadHostFile(root / "ARC.ARV"), "archive");
}

TEST_F(FilePrimitives, HandleTableIsBounded) {
  WriteHostFile(root / "A.TXT", "a");
  std::vector<int16_t> handles;
  for (int i = 0; i < 1000; ++i) {
    // Deny none keeps the handles from refusing each other, leaving the full table as the reason
    // the loop stops.
    int16_t handle = DosOpen("C:\\A.TXT", 0x40);
    if (handle < 0) break;
    handles.push_back(handle);
  }
  EXPECT_EQ(LastError, 4);
  EXPECT_GE(handles.size(), 15u);
  EXPECT_LT(handles.size(), 1000u);
  EXPECT_EQ(DosCreate("C:\\B.TXT", 0), -1);
  EXPECT_EQ(LastError, 4);
  // A free handle has to be secured before the host file is made, or a failed create would leave
  // an empty B.TXT behind.
  EXPECT_FALSE(std::filesystem::exists(root / "B.TXT"));
  for (int16_t handle : handles) DosClose(handle);
  int16_t again = DosOpen("C:\\A.TXT", 0);
  // The lowest free number is handed out, so once all are closed numbering starts again at 5.
  EXPECT_EQ(again, 5);
  DosClose(again);
}

TEST_F(FilePrimitives, AdaptersCutAndCountLikeTheirPrimitives) {
  WriteHostFile(root / "FILE.TXT", "0123456789");
  // The counted name is not NUL-terminated where it ends.
  const std::string text = "C:\\FILE.TXTgarbage";
  int16_t handle = FileOpen(std::string_view(text).substr(0, 11), 0);
  ASSERT_GE(handle, 5);
  char buffer[16] = {};
  EXPECT_EQ(FileRead(handle, buffer, 0x10004), 4u);  // only the low 16 bits count
  EXPECT_EQ(std::string(buffer), "0123");
  EXPECT_EQ(FileSeek(handle, 0, 2), 10);
  EXPECT_EQ(FileClose(handle), 0);

  // A name longer than 255 characters is cut to its first 255.
  std::string longName = "C:\\";
  while (longName.size() < 255 - 8) longName += ".\\";
  // Each ".\" stays in the same directory. The loop stops at 3 + 2 * 122 = 247 characters, and the
  // 8 of FILE.TXT make exactly 255. Without the cut, the open below would look for
  // FILE.TXTIGNORED.
  longName += std::string(255 - longName.size() - 8, '\\') + "FILE.TXT";
  ASSERT_EQ(longName.size(), 255u);
  handle = FileOpen(longName + "IGNORED", 0);
  EXPECT_GE(handle, 5);
  FileClose(handle);

  handle = FileCreate(std::string_view("C:\\OUT.BINxyz", 10));
  ASSERT_GE(handle, 5);
  // 0x20003 keeps only its low 16 bits, so 3 bytes are written.
  EXPECT_EQ(FileWrite(handle, "abcdef", 0x20003), 3u);
  FileClose(handle);
  EXPECT_EQ(ReadHostFile(root / "OUT.BIN"), "abc");
  EXPECT_EQ(FileWrite(99, "abc", 3), 65535u);
  EXPECT_EQ(LastError, 6);
}

TEST_F(FilePrimitives, FileTimeRoundTripsWithTwoSecondResolution) {
  int16_t handle = DosCreate("C:\\T.BIN", 0);
  // The date is the high word: 15 years after 1980, month 6, day 30. The time is the low word: 13
  // hours, 45 minutes and 21 two-second units, which is 42 seconds.
  const uint32_t stamp = (15u << 9 | 6u << 5 | 30u) << 16 | (13u << 11 | 45u << 5 | 21u);
  DosSetFileTime(handle, stamp);
  EXPECT_EQ(LastError, 0);
  dos::Reply reply = dos::GetFileTime(static_cast<uint16_t>(handle));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, stamp);
  DosClose(handle);
  struct stat info {};
  ASSERT_EQ(stat(Host("T.BIN").c_str(), &info), 0);
  // Stamps are read as local time, so this number holds only while the process runs in UTC.
  EXPECT_EQ(info.st_mtime, 804519942);  // 1995-06-30 13:45:42 UTC

  // An odd host second is shown rounded down.
  const timespec times[2] = {{0, UTIME_OMIT}, {804519943, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("T.BIN").c_str(), times, 0), 0);
  handle = DosOpen("C:\\T.BIN", 0);
  EXPECT_EQ(dos::GetFileTime(static_cast<uint16_t>(handle)).value, stamp);
  DosClose(handle);
}

TEST_F(FilePrimitives, AFullDiskIsAShortWriteNotAFailure) {
  // The file size limit stands in for a full disk; the process must not die of SIGXFSZ.
  const std::optional<int> status = support::InChild([] {
    // Set in a child process because a lowered hard limit cannot be raised again without privilege
    // and would bind the later tests. Of three 64-byte writes, 100 bytes let through 64, then 36,
    // then 0.
    rlimit limit{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    int16_t handle = DosCreate("C:\\BIG.BIN", 0);
    if (handle < 0) return 11;
    char block[64] = {};
    if (DosWrite(handle, block, 64) != 64 || LastError != 0) return 12;
    if (DosWrite(handle, block, 64) != 36 || LastError != 0) return 13;
    // LastError stays 0 even when nothing fits, so a caller notices a full disk only by comparing
    // the count with what it asked for.
    if (DosWrite(handle, block, 64) != 0 || LastError != 0) return 14;
    return DosClose(handle) == 0 ? 0 : 15;
  });
  // Each step in the child returns its own number, so a failure shows where it stopped; 255 stands
  // for a child that gave no status.
  EXPECT_EQ(status.value_or(255), 0);
  EXPECT_EQ(std::filesystem::file_size(root / "BIG.BIN"), 100u);
}

TEST(DriveValidity, LettersAndOtherBytes) {
  TempDir driveC, driveE;
  // There is no fixture here, so the test clears the mounts itself, before and after.
  dos::UnmountAll();
  ASSERT_TRUE(dos::MountDrive('C', driveC.str()));
  ASSERT_TRUE(dos::MountDrive('E', driveE.str()));
  dos::SelectDrive(4);
  // '[' is the byte right after 'Z', and '\xC3' is negative where char is signed; both probe the
  // edges of the letter check.
  struct Case {
    char letter;
    bool valid;
  } cases[] = {{'C', true},  {'c', true},  {'E', true},   {'e', true},     {'D', false},
               {'d', false}, {'1', false}, {'\0', false}, {'\xC3', false}, {'[', false}};
  for (const Case& c : cases) {
    LastError = 42;
    EXPECT_EQ(IsDriveValid(c.letter), c.valid) << c.letter;
    // The query must leave no trace: drive 4, which is E, stays current and the planted 42 stays
    // in LastError, even for an invalid letter.
    EXPECT_EQ(dos::GetCurrentDrive(), 4);
    EXPECT_EQ(LastError, 42);
  }
  dos::UnmountAll();
}
