// Find first/next, attributes, directories, drives and the clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "drive_fixture.h"
#include "platform/memory.h"

namespace fs = std::filesystem;

namespace {

// Names a search returns, separated by blanks; the final LastError is appended.
std::string Names(const char* pattern, uint8_t mask) {
  SearchRecord record{};
  std::string names;
  // LastError carries the loop: DosFindFirst and DosFindNext both set it, and the first nonzero
  // value ends the walk. A search that fails at once therefore adds no name.
  for (DosFindFirst(pattern, mask, &record); LastError == 0; DosFindNext(&record)) {
    names += record.name;
    names += ' ';
  }
  // Each name keeps its trailing blank, so one match reads "SETUP.EXE /18", no match reads "/18",
  // and a missing directory reads "/3".
  return names + "/" + std::to_string(LastError);
}

// Tries a real attribute on a scratch file, since support depends on the filesystem under the
// directory. The probe is deleted again, so it can't turn up in a later listing.
bool HostKeepsUserAttributes(const fs::path& directory) {
  const std::string probe = (directory / ".probe").string();
  WriteHostFile(probe, "");
  bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return kept;
}

}  // namespace

// Fills C:\DIR with names that tell the pattern rules apart: two that share a stem, one without an
// extension, one that is not in 8.3 form, and an empty directory.
class Search : public DriveC {
 protected:
  void SetUp() override {
    DriveC::SetUp();
    WriteHostFile(root / "DIR" / "SETUP.EXE", "12345");
    WriteHostFile(root / "DIR" / "SETUP.INI", "");
    WriteHostFile(root / "DIR" / "README", "");
    // Listed as INDEX.HTM, yet expected after SUBDIR: the expected order is that of the host names
    // compared by byte, where lower case follows upper case.
    WriteHostFile(root / "DIR" / "index.html", "");
    fs::create_directories(root / "DIR" / "SUBDIR");
  }
};

TEST_F(Search, PatternsAndMasks) {
  // Mask 0x10 asks for directories too, and 0x37 for read-only, hidden, system, directory and
  // archive together. A "*" without an extension matches only names that have none, so README and
  // SUBDIR come out but SETUP.EXE does not.
  struct Case {
    const char* pattern;
    uint8_t mask;
    const char* names;
  } cases[] = {
      {"C:\\DIR\\*.*", 0x00, "README SETUP.EXE SETUP.INI INDEX.HTM /18"},
      {"C:\\DIR\\*.*", 0x10, ". .. README SETUP.EXE SETUP.INI SUBDIR INDEX.HTM /18"},
      {"C:\\DIR\\*", 0x10, ". .. README SUBDIR /18"},
      {"C:\\DIR\\SETUP?.*", 0x37, "SETUP.EXE SETUP.INI /18"},
      {"c:\\dir\\*.htm", 0x37, "INDEX.HTM /18"},
      {"C:\\DIR\\*.EXE", 0x37, "SETUP.EXE /18"},
      {"C:\\DIR\\SUBDIR", 0x37, "SUBDIR /18"},
      {"C:\\DIR\\SUBDIR", 0x00, "/18"},  // a directory only when the mask asks
      {"C:\\DIR\\.", 0x10, ". /18"},
      {"C:\\DIR\\SUBDIR\\*.*", 0x37, ". .. /18"},
      {"C:\\*.*", 0x37, "DIR /18"},  // no "." or ".." in the root
      {"C:\\DIR\\*.BAT", 0x37, "/18"},
      {"C:\\DIR\\MISSING", 0x37, "/18"},
      {"C:\\NODIR\\*.*", 0x37, "/3"},
      {"C:\\DIR\\SETUP.EXE\\*.*", 0x37, "/3"},
      {"Q:\\*.*", 0x37, "/15"},
      {"C:\\DIR\\*.*", 0x08, "/18"},  // no volume labels
      {"C:\\DIR\\A|B", 0x37, "/18"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.pattern, c.mask), c.names) << c.pattern;
}

TEST_F(Search, RecordDescribesTheEntry) {
  // UTIME_OMIT leaves the access time alone; only the modification time, the second element, is
  // set.
  const timespec times[2] = {{0, UTIME_OMIT}, {804519943, 0}};  // 1995-06-30 13:45:43 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, Host("DIR/SETUP.EXE").c_str(), times, 0), 0);
  SearchRecord record{};
  DosFindFirst("C:\\DIR\\SETUP.EXE", 0x37, &record);
  ASSERT_EQ(LastError, 0);
  EXPECT_EQ(uint32_t{record.size}, 5u);
  // The date fills the high word and the time the low word. Years count from 1980, so 1995 is 15,
  // and seconds are stored halved, so 43 becomes 21.
  EXPECT_EQ(uint32_t{record.dateTime},
            (15u << 9 | 6u << 5 | 30u) << 16 | (13u << 11 | 45u << 5 | 21u));
  EXPECT_EQ(record.attribute, kAttrArchive);
  DosFindFirst("C:\\DIR\\SUBDIR", 0x37, &record);
  EXPECT_EQ(record.attribute, kAttrDirectory);
  EXPECT_EQ(uint32_t{record.size}, 0u);
}

// Two searches are stepped in turn over the same directory. Each must keep its own position, and
// the end of one must not end the other.
TEST_F(Search, SearchesAreIndependentAndEndCleanly) {
  SearchRecord first{}, second{};
  DosFindFirst("C:\\DIR\\SETUP.*", 0x37, &first);
  DosFindFirst("C:\\DIR\\*", 0x10, &second);
  EXPECT_STREQ(first.name, "SETUP.EXE");
  EXPECT_STREQ(second.name, ".");
  DosFindNext(&first);
  EXPECT_STREQ(first.name, "SETUP.INI");
  DosFindNext(&second);
  EXPECT_STREQ(second.name, "..");
  DosFindNext(&first);
  EXPECT_EQ(LastError, 18);
  // Asking again after the end must repeat 18, not start over or walk on.
  DosFindNext(&first);
  EXPECT_EQ(LastError, 18);
  DosFindNext(&second);
  EXPECT_EQ(LastError, 0);
}

// A record is caller memory, so DosFindNext may be handed one that no search filled in, or one
// whose search has since been displaced. Both must end like a finished search.
TEST_F(Search, GarbageAndRecycledRecordsEndWith18) {
  SearchRecord record{};
  for (int fill : {0x00, 0xFF, 0x5A}) {
    std::memset(&record, fill, sizeof record);
    // Cleared so that the 18 checked below must come from this call and not from the previous
    // round.
    LastError = 0;
    DosFindNext(&record);
    EXPECT_EQ(LastError, 18);
  }
  SearchRecord old{};
  DosFindFirst("C:\\DIR\\*.*", 0x37, &old);
  // None of these searches is run to its end, so they use up the search slots and the oldest one
  // is given away. The old record must then be told from the new owner of its slot, or it would
  // continue someone else's listing.
  for (int i = 0; i < 64; ++i) {
    SearchRecord other{};
    DosFindFirst("C:\\DIR\\*.*", 0x37, &other);
  }
  DosFindNext(&old);
  EXPECT_EQ(LastError, 18);
  // A record whose slot byte points outside the table.
  SearchRecord fresh{};
  DosFindFirst("C:\\DIR\\*.*", 0x37, &fresh);
  fresh.searchState[4] = 200;
  DosFindNext(&fresh);
  EXPECT_EQ(LastError, 18);
}

using Attributes = DriveC;

// Setting the bit must take away write permission from owner, group and others alike; clearing it
// must give back at least the owner's.
TEST_F(Attributes, ReadOnlyIsTheHostWriteBit) {
  WriteHostFile(root / "F.TXT", "x");
  DosSetAttributes("C:\\F.TXT", kAttrReadOnly);
  EXPECT_EQ(LastError, 0);
  EXPECT_EQ(fs::status(root / "F.TXT").permissions() &
                (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_EQ(dos::GetAttributes("C:\\F.TXT").value & kAttrReadOnly, kAttrReadOnly);
  DosSetAttributes("C:\\F.TXT", 0);
  EXPECT_EQ(fs::status(root / "F.TXT").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
  EXPECT_EQ(DosDelete("C:\\F.TXT"), 0);
}

TEST_F(Attributes, RefusedBits) {
  WriteHostFile(root / "F.TXT", "x");
  fs::create_directories(root / "D");
  // The directory bit is refused on a file but accepted on a directory, and the root takes no
  // change at all. A missing last name gives 2, a missing directory on the way gives 3.
  struct Case {
    const char* path;
    uint8_t attributes;
    int16_t lastError;
  } cases[] = {
      {"C:\\F.TXT", kAttrDirectory, 5},
      {"C:\\F.TXT", kAttrVolumeLabel, 5},
      {"C:\\D", kAttrDirectory, 0},
      {"C:\\D", 0, 0},
      {"C:\\", 0, 5},
      {"C:\\MISSING", 0, 2},
      {"C:\\NODIR\\F", 0, 3},
  };
  for (const Case& c : cases) {
    DosSetAttributes(c.path, c.attributes);
    EXPECT_EQ(LastError, c.lastError) << c.path << " " << int(c.attributes);
  }
  // The last successful call on C:\D passed 0, yet it still reads as a directory: that bit follows
  // from the entry and can't be cleared.
  EXPECT_EQ(dos::GetAttributes("C:\\D").value, kAttrDirectory);
}

TEST_F(Attributes, HiddenSystemArchiveRoundTrip) {
  if (!HostKeepsUserAttributes(root.path())) GTEST_SKIP() << "no user extended attributes here";
  WriteHostFile(root / "F.TXT", "x");
  // The last value, 0x27, combines all four settable bits and leaves the file read-only until the
  // next DosSetAttributes call.
  for (uint8_t bits : {0x00, 0x02, 0x04, 0x20, 0x27}) {
    DosSetAttributes("C:\\F.TXT", bits);
    ASSERT_EQ(LastError, 0);
    SearchRecord record{};
    // The wide mask is needed here, since a narrower one would hide the file once its hidden or
    // system bit is set.
    DosFindFirst("C:\\F.TXT", 0x37, &record);
    EXPECT_EQ(record.attribute, bits);
  }
  // A hidden or system file shows only when the mask asks for it.
  DosSetAttributes("C:\\F.TXT", kAttrHidden);
  EXPECT_EQ(Names("C:\\*.*", 0x00), "/18");
  EXPECT_EQ(Names("C:\\*.*", 0x02), "F.TXT /18");
  DosSetAttributes("C:\\F.TXT", kAttrSystem);
  EXPECT_EQ(Names("C:\\*.*", 0x02), "/18");
  EXPECT_EQ(Names("C:\\*.*", 0x04), "F.TXT /18");

  // Writing marks the file for backup again, as DOS does.
  DosSetAttributes("C:\\F.TXT", 0);
  int16_t handle = DosOpen("C:\\F.TXT", 2);
  DosWrite(handle, "y", 1);
  DosClose(handle);
  EXPECT_EQ(dos::GetAttributes("C:\\F.TXT").value, kAttrArchive);

  // The archive bit is not passed in; creating the file adds it.
  handle = DosCreate("C:\\H.TXT", kAttrHidden | kAttrSystem);
  DosClose(handle);
  EXPECT_EQ(dos::GetAttributes("C:\\H.TXT").value, kAttrHidden | kAttrSystem | kAttrArchive);
}

using Directories = DriveC;

TEST_F(Directories, MakeAndRemove) {
  WriteHostFile(root / "FILE", "");
  // The rows run in order and build on each other. NEW can't be removed while SUB is in it, goes
  // once SUB is gone, and must not exist at the end.
  struct Case {
    void (*service)(const char*);
    const char* path;
    int16_t lastError;
  } cases[] = {
      {DosMakeDir, "C:\\NEW", 0},        {DosMakeDir, "C:\\NEW", 5},
      {DosMakeDir, "C:\\FILE", 5},       {DosMakeDir, "C:\\NO\\NEW", 3},
      {DosMakeDir, "C:\\", 5},           {DosMakeDir, "C:\\NEW\\SUB", 0},
      {DosRemoveDir, "C:\\NEW", 5},      {DosRemoveDir, "C:\\NEW\\SUB", 0},
      {DosRemoveDir, "C:\\NEW\\SUB", 3}, {DosRemoveDir, "C:\\FILE", 3},
      {DosRemoveDir, "C:\\", 5},         {DosRemoveDir, "C:\\NEW", 0},
      {DosMakeDir, "Q:\\NEW", 15},
  };
  for (const Case& c : cases) {
    // A value no row expects, so an expected 0 proves that the service itself reported success.
    LastError = 99;
    c.service(c.path);
    EXPECT_EQ(LastError, c.lastError) << c.path;
  }
  EXPECT_FALSE(fs::exists(root / "NEW"));
}

TEST_F(Directories, CurrentDirectoryPerDrive) {
  TempDir other;
  fs::create_directories(root / "LongDirectoryName" / "SUB");
  fs::create_directories(other / "WORK");
  ASSERT_TRUE(dos::MountDrive('D', other.str()));
  // Room for 63 characters and the terminating null.
  char current[64];

  DosChangeDir("c:\\longdirectoryname\\sub");
  EXPECT_EQ(LastError, 0);
  // GetCurrentDirectory counts drives from 1, with 0 for the current one, so 3 is C here.
  // GetCurrentDrive counts from 0, so there 3 is D and 2 is C.
  ASSERT_TRUE(dos::GetCurrentDirectory(3, current).ok);
  EXPECT_STREQ(current, "LONGDIRE\\SUB");
  DosChangeDir("..");
  dos::GetCurrentDirectory(0, current);
  EXPECT_STREQ(current, "LONGDIRE");

  DosChangeDir("D:");  // selects D and changes no directory
  EXPECT_EQ(LastError, 0);
  EXPECT_EQ(dos::GetCurrentDrive(), 3);
  dos::GetCurrentDirectory(0, current);
  EXPECT_STREQ(current, "");
  DosChangeDir("D:\\WORK");
  WriteHostFile(other / "WORK" / "X.TXT", "on d");
  int16_t handle = DosOpen("X.TXT", 0);
  EXPECT_GE(handle, 5);
  DosClose(handle);
  dos::GetCurrentDirectory(3, current);  // C kept its own
  EXPECT_STREQ(current, "LONGDIRE");

  DosChangeDir("C:SUB");  // relative to C's current directory
  EXPECT_EQ(LastError, 0);
  dos::GetCurrentDirectory(3, current);
  EXPECT_STREQ(current, "LONGDIRE\\SUB");
  // C's current directory is LONGDIRE\SUB at this point. Neither it nor the parent that holds it
  // may be removed, and the parent too reports 16 rather than the 5 of a directory that is merely
  // not empty.
  DosRemoveDir("C:\\LONGDIRE\\SUB");
  EXPECT_EQ(LastError, 16);
  DosRemoveDir("C:\\LONGDIRE");
  EXPECT_EQ(LastError, 16);

  LastError = 99;
  DosChangeDir("");
  EXPECT_EQ(LastError, 0);
  DosChangeDir("Q:\\X");
  EXPECT_EQ(LastError, 15);
  DosChangeDir("Q:");
  EXPECT_EQ(LastError, 15);
  EXPECT_EQ(dos::GetCurrentDrive(), 2);  // the valid drive asked for stays selected
  DosChangeDir("C:\\MISSING");
  EXPECT_EQ(LastError, 3);
  // Going up from the root stays at the root, so this succeeds and leaves an empty current
  // directory.
  DosChangeDir("C:\\..\\..");
  EXPECT_EQ(LastError, 0);
  dos::GetCurrentDirectory(3, current);
  EXPECT_STREQ(current, "");
  EXPECT_FALSE(dos::GetCurrentDirectory(17, current).ok);
}

TEST_F(Directories, CurrentDirectoryStaysWithin63Characters) {
  std::string path = "C:";
  for (int i = 0; i < 8; ++i) {
    path += "\\DIRECTOR";
    DosMakeDir(path.c_str());
  }
  // Each level adds 9 characters. Seven make 63, or 62 without the leading backslash, which still
  // fits; the eighth makes 71, is refused with 3 and leaves the current directory as it was.
  DosChangeDir(path.substr(0, 2 + 9 * 7).c_str());  // 62 characters
  EXPECT_EQ(LastError, 0);
  DosChangeDir(path.c_str());
  EXPECT_EQ(LastError, 3);
  char current[64];
  dos::GetCurrentDirectory(0, current);
  EXPECT_EQ(std::strlen(current), 62u);
}

TEST_F(Directories, Rename) {
  TempDir other;
  ASSERT_TRUE(dos::MountDrive('D', other.str()));
  WriteHostFile(root / "A.TXT", "a");
  WriteHostFile(root / "B.TXT", "b");
  fs::create_directories(root / "DIR");
  // DosRename returns its code directly. The refused rows must leave A.TXT in place, because the
  // last two move it into DIR and then rename DIR, which is why its content is looked for in
  // FOLDER.
  struct Case {
    const char* from;
    const char* to;
    uint16_t result;
  } cases[] = {
      {"C:\\A.TXT", "D:\\A.TXT", 17},         {"C:\\A.TXT", "C:\\B.TXT", 5},
      {"C:\\A.TXT", "C:\\a.txt", 5},          {"C:\\A.TXT", "C:\\NODIR\\A.TXT", 3},
      {"C:\\A.TXT", "C:\\A*.TXT", 3},         {"C:\\", "C:\\X", 5},
      {"C:\\A.TXT", "C:\\DIR\\MOVED.TXT", 0}, {"C:\\DIR", "C:\\FOLDER", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DosRename(c.from, c.to), c.result) << c.from << c.to;
  EXPECT_EQ(ReadHostFile(root / "FOLDER" / "MOVED.TXT"), "a");
  EXPECT_EQ(ReadHostFile(root / "B.TXT"), "b");
}

TEST(Drives, MountingAndTheEnvironment) {
  TempDir c, d;
  // Starts from no drives, since mounts are shared by the whole process and the current drive
  // checked below depends on what was mounted first.
  dos::UnmountAll();
  EXPECT_FALSE(dos::MountDrive('C', (c / "missing").string()));
  WriteHostFile(c / "file", "");
  EXPECT_FALSE(dos::MountDrive('C', (c / "file").string()));
  EXPECT_FALSE(dos::MountDrive('1', c.str()));
  EXPECT_FALSE(IsDriveValid('Z'));

  setenv("SETUP_DRIVE_D", d.str().c_str(), 1);
  setenv("SETUP_DRIVE_E", (c / "missing").string().c_str(), 1);
  dos::MountFromEnvironment();
  // The variables belong to the process, so they are removed before a later test could mount from
  // them.
  unsetenv("SETUP_DRIVE_D");
  unsetenv("SETUP_DRIVE_E");
  EXPECT_TRUE(IsDriveValid('D'));
  EXPECT_FALSE(IsDriveValid('E'));
  EXPECT_EQ(dos::GetCurrentDrive(), 3);  // the first drive mounted became current
  EXPECT_EQ(dos::DriveRoot('d'), fs::canonical(d.path()).string());
  ASSERT_TRUE(dos::MountDrive('C', c.str()));
  dos::UnmountDrive('D');
  EXPECT_EQ(dos::DriveRoot('D'), std::nullopt);
  EXPECT_EQ(dos::GetCurrentDrive(), 2);  // unmounting the current drive moves to a mounted one
  dos::UnmountAll();
  // The count returned is 26 even with nothing mounted.
  EXPECT_EQ(dos::SelectDrive(0), 26);
}

TEST(Clock, DateAndTimeAreLocal) {
  const time_t before = time(nullptr);
  const dos::Date date = dos::GetDate();
  const dos::Time now = dos::GetTime();
  struct tm local {};
  localtime_r(&before, &local);
  // tm_year counts from 1900 and tm_mon from 0, while the DOS date holds the full year and months
  // from 1.
  EXPECT_EQ(date.year, local.tm_year + 1900);
  EXPECT_EQ(date.month, local.tm_mon + 1);
  EXPECT_EQ(date.day, local.tm_mday);
  EXPECT_EQ(date.dayOfWeek, local.tm_wday);
  EXPECT_EQ(now.hour, local.tm_hour);
  EXPECT_LT(now.hundredths, 100);
}

TEST(Memory, RequestsFailWhenTold) {
  // The next two requests succeed and the one after them fails. A request for 0 bytes counts as
  // one and still gets a block of its own.
  SetAllocationFailureAfter(2);
  void* first = AllocBlock(16);
  void* second = AllocBlock(0);
  void* third = AllocBlock(16);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  // Switches the forced failure off; left on, it would reach requests made by later tests in the
  // same process.
  SetAllocationFailureAfter(-1);
  void* fourth = AllocBlock(16);
  EXPECT_NE(fourth, nullptr);
  EXPECT_EQ(AllocBlock(std::size_t{1} << 31), nullptr);  // a corrupt size, refused
  FreeBlock(first);
  FreeBlock(second);
  FreeBlock(fourth);
  FreeBlock(nullptr);
}
