// What `arv create` and `arv bind` write to: an existing output is kept unless --overwrite is
// given, an input is never written over, "-" is standard output (never a file of that name),
// and the file size limit ends the run as a full disk would, with nothing left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "pseudo_terminal.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A stand-in for the bootstrap program: code, one configuration block, more code.
std::string FakeBootstrap() {
  std::string image = "MZ" + Pattern(700, 21) + "\x53\x7e\x53\x7e";
  image.append(16, '\0');
  image.append(128, '\xaa');
  return image + Pattern(300, 22);
}

// The names in `directory` that start with `prefix` (files in progress of create and bind).
std::vector<std::string> Leftovers(const fs::path& directory, const std::string& prefix = ".") {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

ArvRun RunShell(const std::string& script, const fs::path& directory) {
  support::ChildOptions options;
  options.directory = directory;
  options.environment = {{"TZ", "UTC"}, {"ARV", ARV_BINARY}};
  support::ChildRun child = support::RunProgram("/bin/sh", {"-c", script}, options);
  return ArvRun{child.ExitOrSignal(), std::move(child.out), std::move(child.err)};
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(dir / "in/a.txt", Repeated("installing files, please wait\r\n", 200));
    WriteHostFile(dir / "in/b.bin", Pattern(3000, 3));
    WriteHostFile(dir / "BOOT.EXE", FakeBootstrap());
    WriteHostFile(dir / "SETUPMN.ARV", Text(Build({Entry("SETUPMN.EXE", Pattern(900, 4))})[0]));
  }
  TempDir dir;
};

TEST_F(OutputFiles, AnExistingOutputIsReplacedOnlyWithOverwrite) {
  struct Case {
    std::vector<std::string> arguments;  // --overwrite goes after the command
    std::string output;                  // the file that stands already
    std::string shown;                   // the name the refusal gives it
    std::vector<std::string> check;      // must pass on the new output
  } cases[] = {
      {{"create", "-q", "OUT.ARV", "in"}, "OUT.ARV", "OUT.ARV", {"test", "OUT.ARV"}},
      {{"c", "-q", "--store", "sub/../OUT.ARV", "in/a.txt"},
       "OUT.ARV",
       "sub/../OUT.ARV",
       {"test", "OUT.ARV"}},
      {{"bind", "-o", "SETUP.EXE", "BOOT.EXE", "SETUPMN.ARV"},
       "SETUP.EXE",
       "SETUP.EXE",
       {"info", "SETUP.EXE"}},
      // Each volume of a spanned set: the first, a later one, and one past a gap in the disks.
      {{"create", "-q", "--store", "--volume-size", "2000", "set/disk1/S.ARV", "in"},
       "set/disk1/S.ARV",
       "set/disk1/S.ARV",
       {"test", "set/disk1/S.ARV"}},
      {{"create", "-q", "--store", "--volume-size", "2000", "set/disk1/S.ARV", "in"},
       "set/disk2/S.ARV",
       "set/disk2/S.ARV",
       {"test", "set/disk1/S.ARV"}},
      {{"create", "-q", "--store", "--volume-size", "2000", "set/disk1/S.ARV", "in"},
       "set/disk3/S.ARV",
       "/set/disk3/S.ARV",
       {"test", "set/disk1/S.ARV"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments) + " over " + c.output);
    fs::remove_all(dir / "set");
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "set/disk1");
    WriteHostFile(dir / c.output, "the user's thesis\n");
    fs::permissions(dir / c.output, fs::perms::owner_read | fs::perms::group_read);

    ArvRun kept = RunArv(c.arguments, dir.path());
    EXPECT_EQ(kept.status, 2) << kept.err;
    EXPECT_TRUE(Has(kept.err, c.shown + ": the file exists (--overwrite replaces it)\n"))
        << kept.err;
    EXPECT_EQ(ReadHostFile(dir / c.output), "the user's thesis\n");
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});

    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin() + 1, "--overwrite");
    ArvRun replaced = RunArv(arguments, dir.path());
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(RunArv(c.check, dir.path()).status, 0);
    EXPECT_NE(ReadHostFile(dir / c.output), "the user's thesis\n");
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
    fs::remove(dir / c.output);
    fs::remove(dir / "OUT.ARV");
  }
}

TEST_F(OutputFiles, AnInputIsNeverWrittenOverEvenWithOverwrite) {
  fs::create_hard_link(dir / "in/a.txt", dir / "LINKED.ARV");
  const std::string a = ReadHostFile(dir / "in/a.txt");
  const std::string boot = ReadHostFile(dir / "BOOT.EXE");
  const std::string archive = ReadHostFile(dir / "SETUPMN.ARV");
  const std::vector<std::string> cases[] = {
      {"create", "in/a.txt", "in/a.txt"},
      {"create", "--overwrite", "in/a.txt", "in/a.txt"},
      {"create", "--overwrite", "in/a.txt", "./in/b.bin", "in/../in/a.txt"},
      {"create", "--overwrite", "-C", "in", "in/a.txt", "a.txt"},
      {"create", "--overwrite", "LINKED.ARV", "in/a.txt"},
      {"bind", "--overwrite", "-o", "BOOT.EXE", "BOOT.EXE", "SETUPMN.ARV"},
      {"bind", "--overwrite", "-o", "SETUPMN.ARV", "BOOT.EXE", "SETUPMN.ARV"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ArvRun run = RunArv(arguments, dir.path());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Has(run.err, "as well; an input is never written over")) << run.err;
    EXPECT_EQ(ReadHostFile(dir / "in/a.txt"), a);
    EXPECT_EQ(ReadHostFile(dir / "BOOT.EXE"), boot);
    EXPECT_EQ(ReadHostFile(dir / "SETUPMN.ARV"), archive);
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
  }
  // Met inside a directory named, the old archive is what the run replaces: left out, not stored.
  ASSERT_EQ(RunArv({"create", "-q", "in/OLD.ARV", "in/b.bin"}, dir.path()).status, 0);
  ArvRun again = RunArv({"create", "-q", "--overwrite", "in/OLD.ARV", "in"}, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  ArvRun list = RunArv({"list", "in/OLD.ARV"}, dir.path());
  EXPECT_TRUE(Has(list.out, "IN\\A.TXT")) << list.out;
  EXPECT_FALSE(Has(list.out, "OLD.ARV")) << list.out;
}

TEST_F(OutputFiles, DashIsStandardOutputAndNeverAFile) {
  ASSERT_EQ(RunArv({"create", "-q", "FILE.ARV", "in"}, dir.path()).status, 0);
  ASSERT_EQ(RunArv({"bind", "-o", "FILE.EXE", "BOOT.EXE", "SETUPMN.ARV"}, dir.path()).status, 0);

  ArvRun archive = RunArv({"c", "-v", "-", "in"}, dir.path());
  EXPECT_EQ(archive.status, 0) << archive.err;
  EXPECT_TRUE(archive.out == ReadHostFile(dir / "FILE.ARV")) << archive.out.size();
  // What is said goes to standard error, beside the data.
  EXPECT_TRUE(Has(archive.err, "adding: IN\\A.TXT (compressed to ")) << archive.err;
  EXPECT_TRUE(Has(archive.err, "standard output: 2 entries, ")) << archive.err;
  ArvRun bound = RunArv({"bind", "-o", "-", "BOOT.EXE", "SETUPMN.ARV"}, dir.path());
  EXPECT_EQ(bound.status, 0) << bound.err;
  EXPECT_TRUE(bound.out == ReadHostFile(dir / "FILE.EXE")) << bound.out.size();

  struct Refusal {
    std::vector<std::string> arguments;
    std::string why;
  } refusals[] = {
      {{"create", "--volume-size", "360k", "-", "in"}, "standard output: cannot take a spanned"},
      {{"create", "--json", "-", "in"}, "standard output: cannot take both"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(::testing::PrintToString(r.arguments));
    ArvRun run = RunArv(r.arguments, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Has(run.err, "arv: " + r.why)) << run.err;
  }
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"create", "-", "in"},
        std::vector<std::string>{"bind", "-o", "-", "BOOT.EXE", "SETUPMN.ARV"}}) {
    Terminal t = StartOnTerminal(arguments, dir.path());
    EXPECT_EQ(Finish(t), 2) << t.seen;
    EXPECT_TRUE(Has(t.seen, "arv: standard output: is a terminal")) << t.seen;
  }
  // Standard output on an input, or on a full disk.
  const std::string a = ReadHostFile(dir / "in/a.txt");
  ArvRun onInput = RunShell("exec \"$ARV\" c - in/a.txt >> in/a.txt", dir.path());
  EXPECT_EQ(onInput.status, 2);
  EXPECT_TRUE(Has(onInput.err, "in/a.txt: is the output as well")) << onInput.err;
  EXPECT_EQ(ReadHostFile(dir / "in/a.txt"), a);
  ArvRun full = RunShell("exec \"$ARV\" c -q - in > /dev/full", dir.path());
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "arv: standard output: cannot be written: No space left on device\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "-")));
}

// A shell's `ulimit -f` leaves SIGXFSZ at its default: the write past the limit must still come
// back as an error that is named, and the file in progress must go.
TEST_F(OutputFiles, TheFileSizeLimitEndsTheRunAsAFullDiskWould) {
  WriteHostFile(dir / "big.bin", Pattern(300000, 5));
  WriteHostFile(dir / "BIG.ARV", Text(Build({Entry("BIG.BIN", Pattern(300000, 6))})[0]));
  const std::string old = "an archive of an earlier run\n";
  struct Case {
    std::string command;  // after "$ARV"
    std::string output;
  } cases[] = {
      {"create -q --store --overwrite OUT.ARV big.bin", "OUT.ARV"},
      {"create -q --overwrite OUT.ARV big.bin", "OUT.ARV"},
      {"create -q --store --overwrite --volume-size 200000 set/disk1/OUT.ARV big.bin",
       "set/disk1/OUT.ARV"},
      {"bind --overwrite -o OUT.ARV BOOT.EXE BIG.ARV", "OUT.ARV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WriteHostFile(dir / c.output, old);
    ArvRun run = RunShell("ulimit -f 100 && exec \"$ARV\" " + c.command, dir.path());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Has(run.err, "OUT.ARV: cannot be written: File too large\n")) << run.err;
    EXPECT_EQ(ReadHostFile(dir / c.output), old);
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
