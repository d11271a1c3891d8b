// How DOS paths meet host entries: confinement to the mount, case and 8.3 resolution, names
// DOS cannot hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "drive_fixture.h"
#include "support/child_process.h"
#include "support/refused_syscall.h"

namespace fs = std::filesystem;

namespace {

std::string OpenAndRead(const char* path) {
  int16_t handle = DosOpen(path, 0);
  if (handle < 0) return "error " + std::to_string(LastError);
  char buffer[64] = {};
  int16_t count = DosRead(handle, buffer, sizeof buffer - 1);
  DosClose(handle);
  return std::string(buffer, count < 0 ? 0 : count);
}

}  // namespace

// The drive is mounted on <temp>/DRIVE; <temp>/OUTSIDE holds what must stay out of reach.
class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(top / "OUTSIDE" / "SECRET.TXT", "secret");
    WriteHostFile(top / "DRIVE" / "SUB" / "INSIDE.TXT", "inside");
    dos::UnmountAll();
    ASSERT_TRUE(dos::MountDrive('C', (top / "DRIVE").string()));
    dos::SelectDrive(2);
    fs::create_symlink("../OUTSIDE", drive / "ESCAPE");
    fs::create_symlink(top / "OUTSIDE", drive / "ABSOLUTE");
    fs::create_symlink("../OUTSIDE/SECRET.TXT", drive / "SECRET.LNK");
    fs::create_symlink("/etc/passwd", drive / "PASSWD");
    fs::create_symlink("SUB", drive / "INLINK");
    fs::create_symlink(drive / "SUB" / "INSIDE.TXT", drive / "ABSIN.TXT");
    fs::create_symlink("../../OUTSIDE", drive / "SUB" / "UP");
    fs::create_symlink("LOOP", drive / "LOOP");
  }
  void TearDown() override { dos::UnmountAll(); }

  TempDir top;
  fs::path drive = top / "DRIVE";
};

TEST_F(Confinement, HostilePathsStayInside) {
  struct Case {
    const char* path;
    const char* outcome;
  } cases[] = {
      {"C:\\..\\OUTSIDE\\SECRET.TXT", "error 3"},
      {"C:\\..\\..\\..\\..\\..\\..\\etc\\passwd", "error 3"},
      {"C:/../OUTSIDE/SECRET.TXT", "error 3"},
      {"C:\\SUB\\..\\..\\OUTSIDE\\SECRET.TXT", "error 3"},
      {"C:\\ESCAPE\\SECRET.TXT", "error 5"},
      {"C:\\ABSOLUTE\\SECRET.TXT", "error 5"},
      {"C:\\SECRET.LNK", "error 5"},
      {"C:\\PASSWD", "error 5"},
      {"C:\\SUB\\UP\\SECRET.TXT", "error 5"},
      {"C:\\LOOP", "error 5"},
      {"C:\\INLINK\\INSIDE.TXT", "inside"},
      {"C:\\ABSIN.TXT", "inside"},
      {"C:\\..\\SUB\\INSIDE.TXT", "inside"},  // ".." stops at the root, as on DOS
      {"C:\\SUB\\.\\..\\SUB\\INSIDE.TXT", "inside"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenAndRead(c.path), c.outcome) << c.path;
}

TEST_F(Confinement, NothingIsMadeOrChangedOutside) {
  EXPECT_EQ(DosCreate("C:\\ESCAPE\\NEW.TXT", 0), -1);
  EXPECT_EQ(LastError, 5);
  EXPECT_EQ(DosCreate("C:\\SECRET.LNK", 0), -1);  // an existing link is never written through
  EXPECT_EQ(LastError, 5);
  EXPECT_EQ(DosCreate("C:\\ABSIN.TXT", 0), -1);  // not even one that stays inside
  DosMakeDir("C:\\ESCAPE\\NEWDIR");
  EXPECT_EQ(LastError, 5);
  EXPECT_EQ(DosRename("C:\\SUB\\INSIDE.TXT", "C:\\ESCAPE\\MOVED.TXT"), 5);
  DosSetAttributes("C:\\SECRET.LNK", kAttrReadOnly);
  EXPECT_EQ(LastError, 5);
  DosChangeDir("C:\\ESCAPE");
  EXPECT_EQ(LastError, 5);
  SearchRecord record{};
  DosFindFirst("C:\\ESCAPE\\*.*", 0x37, &record);
  EXPECT_EQ(LastError, 5);
  EXPECT_EQ(dos::HostPathForCreate("C:\\SECRET.LNK"), std::nullopt);
  // Deleting a link removes the link, not what it points to.
  EXPECT_EQ(DosDelete("C:\\SECRET.LNK"), 0);
  EXPECT_FALSE(fs::is_symlink(drive / "SECRET.LNK"));

  EXPECT_EQ(ReadHostFile(top / "OUTSIDE" / "SECRET.TXT"), "secret");
  EXPECT_EQ(ReadHostFile(drive / "SUB" / "INSIDE.TXT"), "inside");
  EXPECT_EQ(fs::status(top / "OUTSIDE" / "SECRET.TXT").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(top / "OUTSIDE")) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(dos::HostPath("C:\\ESCAPE\\SECRET.TXT"), std::nullopt);
  EXPECT_EQ(dos::HostPath("C:\\INLINK\\INSIDE.TXT"),
            fs::canonical(drive / "SUB" / "INSIDE.TXT").string());
}

TEST_F(Confinement, ListingsLeaveOutLinksThatLeadOutside) {
  SearchRecord record{};
  std::string names;
  for (DosFindFirst("C:\\*.*", 0x37, &record); LastError == 0; DosFindNext(&record)) {
    names += std::string(record.name) + " ";
  }
  EXPECT_EQ(names, "ABSIN.TXT INLINK SUB ");
}

TEST_F(Confinement, ForbiddenNamesNeverReachTheHost) {
  const char* names[] = {"C:\\A|B.TXT",
                         "C:\\A<B",
                         "C:\\A>B",
                         "C:\\A\"B",
                         "C:\\A\x01"
                         "B",
                         "C:\\A:B",
                         "C:\\A+B",
                         "C:\\A;B",
                         "C:\\A=B",
                         "C:\\A[B]",
                         "C:\\A,B",
                         "C:\\*.TXT",
                         "C:\\A?",
                         "C:\\...",
                         "C:\\A\x7F"};
  for (const char* name : names) {
    LastError = 0;
    EXPECT_EQ(DosCreate(name, 0), -1) << name;
    EXPECT_EQ(LastError, 3) << name;
    DosMakeDir(name);
    EXPECT_EQ(LastError, 3) << name;
    EXPECT_EQ(DosOpen(name, 0), -1) << name;
    EXPECT_EQ(LastError, 2) << name;
  }
  EXPECT_EQ(DosCreate("C:\\A|B\\X.TXT", 0), -1);
  EXPECT_EQ(LastError, 3);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(drive)) ++entries;
  EXPECT_EQ(entries, 8);  // SUB and the seven links of the fixture
}

TEST_F(Confinement, OverlongInputIsRefusedNotWalked) {
  std::string deep = "C:";
  for (int i = 0; i < 3000; ++i) deep += "\\SUB";
  EXPECT_EQ(DosOpen(deep.c_str(), 0), -1);
  EXPECT_EQ(LastError, 3);
  std::string longName = "C:\\" + std::string(300, 'A');
  EXPECT_EQ(DosCreate(longName.c_str(), 0), -1);
  EXPECT_EQ(LastError, 3);
}

using Resolution = DriveC;

TEST_F(Resolution, CaseAndShortNamesReachHostEntries) {
  WriteHostFile(root / "ReadMe.txt", "readme");
  WriteHostFile(root / "LongFileName.text", "long");
  WriteHostFile(root / "Program Data" / "Setup Log.txt", "log");
  WriteHostFile(root / "a+b.txt", "plus");
  struct Case {
    const char* path;
    const char* content;
  } cases[] = {
      {"C:\\README.TXT", "readme"},
      {"c:\\readme.TXT", "readme"},
      {"C:\\LONGFILE.TEX", "long"},
      {"C:\\LongFileName.text", "long"},
      {"c:\\longfilename.TEXT", "long"},
      {"C:\\PROGRAM \\SETUP LO.TXT", "log"},  // the 8.3 forms keep the spaces
      {"C:\\Program Data\\Setup Log.txt", "log"},
      {"C:\\A_B.TXT", "plus"},  // the name listings show for a character DOS cannot hold
      {"C:\\LONGFILE.TXT", "error 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenAndRead(c.path), c.content) << c.path;
}

// Names that several host entries could answer to.
void WriteRivalNames(const fs::path& root) {
  WriteHostFile(root / "abc", "lower");
  WriteHostFile(root / "ABC", "upper");
  WriteHostFile(root / "LongFileB.txt", "B");
  WriteHostFile(root / "LongFileA.txt", "A");
  WriteHostFile(root / "setupfile.txt", "long");
  WriteHostFile(root / "setupfil.txt", "short");
}

TEST_F(Resolution, FixedChoiceAmongSeveralMatches) {
  WriteRivalNames(root.path());
  struct Case {
    const char* path;
    const char* content;
  } cases[] = {
      {"C:\\abc", "lower"},           // exact name first
      {"C:\\Abc", "upper"},           // then any case, smallest host name
      {"C:\\LONGFILE.TXT", "A"},      // then the 8.3 form, smallest host name
      {"C:\\LongFileB.txt", "B"},     // a long name is always reachable itself
      {"C:\\SETUPFIL.TXT", "short"},  // a name that is a real name beats an 8.3 form
      {"C:\\setupfile.txt", "long"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenAndRead(c.path), c.content) << c.path;
}

// Where no index of a directory can be kept, the lookup reads it and chooses the same names.
TEST_F(Resolution, WithoutAnIndexTheSameNamesAreChosen) {
  WriteRivalNames(root.path());
  WriteHostFile(root / "ReadMe.txt", "readme");
  const char* paths[] = {"C:\\abc",           "C:\\Abc",          "C:\\LONGFILE.TXT",
                         "C:\\LongFileB.txt", "C:\\SETUPFIL.TXT", "C:\\setupfile.txt",
                         "c:\\readme.TXT",    "C:\\MISSING.TXT"};
  auto readAll = [&] {
    std::string all;
    for (const char* path : paths) all += std::string(path) + " = " + OpenAndRead(path) + "\n";
    return all;
  };
  const std::string indexed = readAll();
  const std::optional<std::string> read = support::InChild([&]() -> std::string {
    return support::RefuseSyscall(SYS_inotify_init1) ? readAll() : std::string("no filter");
  });
  ASSERT_TRUE(read.has_value());
  if (*read == "no filter") GTEST_SKIP() << "seccomp filters are not available";
  EXPECT_EQ(*read, indexed);
  EXPECT_NE(indexed.find("C:\\Abc = upper"), std::string::npos) << indexed;
  EXPECT_NE(indexed.find("C:\\LONGFILE.TXT = A"), std::string::npos) << indexed;
}

TEST_F(Resolution, NewNamesAreMadeInTheirUpperCase83Form) {
  int16_t handle = DosCreate("C:\\newfile.text", 0);
  ASSERT_GE(handle, 5);
  DosClose(handle);
  EXPECT_TRUE(fs::exists(root / "NEWFILE.TEX"));
  handle = DosCreate("C:\\NAME.", 0);
  DosClose(handle);
  EXPECT_TRUE(fs::exists(root / "NAME"));
  DosMakeDir("C:\\LongDirectory");
  EXPECT_EQ(LastError, 0);
  EXPECT_TRUE(fs::is_directory(root / "LONGDIRE"));
  EXPECT_EQ(DosRename("C:\\NAME", "C:\\longdirectory\\renamed.txt"), 0);
  EXPECT_TRUE(fs::exists(root / "LONGDIRE" / "RENAMED.TXT"));

  // Creating under an existing long name truncates that very file.
  WriteHostFile(root / "LongOutput.dat", "old");
  handle = DosCreate("C:\\LONGOUTP.DAT", 0);
  DosWrite(handle, "new", 3);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile(root / "LongOutput.dat"), "new");
  EXPECT_FALSE(fs::exists(root / "LONGOUTP.DAT"));
}

TEST_F(Resolution, ListedNamesOpenTheEntriesListed) {
  WriteHostFile(root / "Setup Installer.exe", "installer");
  WriteHostFile(root / "x.tar.gz", "archive");
  SearchRecord record{};
  DosFindFirst("C:\\*.*", 0x37, &record);
  int seen = 0;
  for (; LastError == 0; DosFindNext(&record)) {
    std::string path = std::string("C:\\") + record.name;
    SearchRecord copy = record;
    int16_t handle = DosOpen(path.c_str(), 0);
    EXPECT_GE(handle, 5) << path;
    DosClose(handle);
    record = copy;
    LastError = 0;
    ++seen;
  }
  EXPECT_EQ(seen, 2);
}

// What the lookup read of a directory is kept between lookups; a change another process makes in
// between must still be seen, by every rule: equal ignoring case, the 8.3 form, the smallest name.
TEST_F(Resolution, LookupsSeeWhatAnotherProcessChanged) {
  WriteHostFile(root / "LongFileB.txt", "B");
  struct Step {
    const char* command;  // run by a shell in the drive's directory before the lookup
    const char* path;
    const char* content;
  } steps[] = {
      {"", "C:\\NEWNAME.TXT", "error 2"},
      {"printf new > newname.txt", "C:\\NEWNAME.TXT", "new"},
      {"rm newname.txt", "C:\\NEWNAME.TXT", "error 2"},
      {"printf moved > other.tmp && mv other.tmp NewName.Txt", "C:\\NEWNAME.TXT", "moved"},
      {"mv NewName.Txt away.tmp", "C:\\NEWNAME.TXT", "error 2"},
      {"", "C:\\LONGFILE.TXT", "B"},
      {"printf A > LongFileA.txt", "C:\\LONGFILE.TXT", "A"},         // a smaller 8.3 match
      {"printf lower > longfile.txt", "C:\\LONGFILE.TXT", "lower"},  // case beats the 8.3 form
      {"printf upper > LongFile.TXT", "C:\\LONGFILE.TXT", "upper"},  // smallest of equal ones
      {"rm LongFile.TXT longfile.txt", "C:\\LONGFILE.TXT", "A"},
      {"rm LongFileA.txt", "C:\\LONGFILE.TXT", "B"},
      {"mkdir sub && printf one > sub/inner.txt", "C:\\SUB\\INNER.TXT", "one"},
      {"rm -r sub && mkdir sub && printf two > sub/Inner.Txt", "C:\\SUB\\INNER.TXT", "two"},
      {"mv sub moved && mkdir sub && printf 3 > sub/inner.TXT", "C:\\SUB\\INNER.TXT", "3"},
      {"", "C:\\MOVED\\INNER.TXT", "two"},
  };
  for (const Step& step : steps) {
    if (*step.command != '\0') {
      std::string command = "cd '" + root.str() + "' && " + step.command;
      ASSERT_EQ(std::system(command.c_str()), 0) << step.command;
    }
    EXPECT_EQ(OpenAndRead(step.path), step.content) << step.command << " / " << step.path;
  }
}

// Moves are the changes whose queued events can mislead the index: an exchange of two names
// queues "a moved to b" then "b moved to a". After every kind of move another process makes
// between two lookups, the index finds what reading the directory finds.
TEST_F(Resolution, MovesBetweenLookupsFindWhatReadingTheDirectoryFinds) {
  TempDir outside;
  WriteHostFile(root / "readme.txt", "readme");
  WriteHostFile(root / "other.txt", "other");
  WriteHostFile(root / "notes.txt", "notes");
  WriteHostFile(root / "sub" / "inner.txt", "inner");
  WriteHostFile(outside / "visitor.txt", "visitor");
  const int directory = open(root.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  const char* paths[] = {"C:\\README.TXT",    "C:\\OTHER.TXT",      "C:\\NOTES.TXT",
                         "C:\\VISITOR.TXT",   "C:\\SUB\\INNER.TXT", "C:\\SUB\\README.TXT",
                         "C:\\SUB\\OTHER.TXT"};
  auto lookAll = [&] {
    std::string all;
    for (const char* path : paths) {
      all += std::string(path) + " = " + OpenAndRead(path);
      if (std::strchr(path + 3, '\\') == nullptr) {
        all += " (" + dos::HostNameIgnoringCase(directory, path + 3).value_or("none") + ")";
      }
      all += "\n";
    }
    return all;
  };
  const std::string away = "'" + outside.str() + "'";
  struct Step {
    std::string command;      // run by a shell in the drive's directory
    const char* exchange[2];  // then exchanged by renameat2 in another process
  } steps[] = {
      {"", {"readme.txt", "other.txt"}},
      {"", {"other.txt", "readme.txt"}},
      {"", {"notes.txt", "sub"}},  // a file and a directory
      {"", {"notes.txt", "sub"}},
      {"", {"readme.txt", "sub/inner.txt"}},  // across directories
      {"mv other.txt readme.txt", {}},        // over an existing name
      {"mv readme.txt other.txt && mv other.txt readme.txt", {}},
      {"mv " + away + "/visitor.txt visitor.txt", {}},  // in from outside the drive
      {"mv readme.txt sub/other.txt", {}},
      {"", {"sub/other.txt", "notes.txt"}},
      {"mv notes.txt " + away + "/", {}},  // out of the drive
      {"printf readme > readme.txt", {"readme.txt", "visitor.txt"}},
      {"printf upper > README.TXT", {"README.TXT", "visitor.txt"}},
      {"rm readme.txt", {"visitor.txt", "sub/inner.txt"}},
  };
  lookAll();  // the directories are indexed before the first change
  for (const Step& step : steps) {
    if (!step.command.empty()) {
      std::string command = "cd '" + root.str() + "' && " + step.command;
      ASSERT_EQ(std::system(command.c_str()), 0) << step.command;
    }
    if (step.exchange[0] != nullptr) {
      const std::optional<int> failure = support::InChild([&] {
        return renameat2(AT_FDCWD, Host(step.exchange[0]).c_str(), AT_FDCWD,
                         Host(step.exchange[1]).c_str(), RENAME_EXCHANGE) == 0
                   ? 0
                   : errno;
      });
      ASSERT_TRUE(failure.has_value());
      if (*failure == EINVAL || *failure == ENOSYS) GTEST_SKIP() << "no exchanges here";
      ASSERT_EQ(*failure, 0) << step.exchange[0] << " <-> " << step.exchange[1];
    }
    const std::string indexed = lookAll();
    const std::optional<std::string> read = support::InChild([&]() -> std::string {
      return support::RefuseSyscall(SYS_inotify_init1) ? lookAll() : std::string("no filter");
    });
    ASSERT_TRUE(read.has_value());
    if (*read == "no filter") GTEST_SKIP() << "seccomp filters are not available";
    EXPECT_EQ(indexed, *read) << step.command << " / " << (step.exchange[0] ? step.exchange[0] : "")
                              << " <-> " << (step.exchange[1] ? step.exchange[1] : "");
  }
  close(directory);
}

// A forked child that looks names up must not take the changes its parent has still to see.
TEST_F(Resolution, AForkedChildLeavesItsParentsView) {
  EXPECT_EQ(OpenAndRead("C:\\LATE.TXT"), "error 2");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteHostFile(root / "late.txt", "late");
    _exit(OpenAndRead("C:\\LATE.TXT") == "late" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OpenAndRead("C:\\LATE.TXT"), "late");
}

// The host-side lookup ignoring case shares that index: the same changes between two lookups.
TEST_F(Resolution, HostNamesIgnoringCaseSeeWhatAnotherProcessChanged) {
  int directory = open(root.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  struct Step {
    const char* command;
    const char* found;  // "" for none
  } steps[] = {
      {"", ""},
      {"printf x > Output.Dat", "Output.Dat"},
      {"printf x > OUTPUT.DAT", "OUTPUT.DAT"},  // the exact spelling first
      {"rm OUTPUT.DAT && printf x > output.dat", "Output.Dat"},
      {"mv Output.Dat OUTPUT~1.DAT", "output.dat"},  // an 8.3 alias is no match
      {"rm output.dat", ""},
  };
  for (const Step& step : steps) {
    if (*step.command != '\0') {
      std::string command = "cd '" + root.str() + "' && " + step.command;
      ASSERT_EQ(std::system(command.c_str()), 0) << step.command;
    }
    EXPECT_EQ(dos::HostNameIgnoringCase(directory, "OUTPUT.DAT").value_or(""), step.found)
        << step.command;
  }
  close(directory);
}
