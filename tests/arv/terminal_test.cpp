// arv on a terminal (a pseudo-terminal): the progress line, and the prompt for the next disk when
// there is no directory to move to, answered the way a person swaps floppies.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "pseudo_terminal.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

class OnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    entries = {Entry("ONE.DAT", Pattern(150000, 31)), Entry("TWO.DAT", Pattern(150000, 32))};
    volumes = Build(entries, 200000);
    ASSERT_EQ(volumes.size(), 2u);
    // One "drive" directory without a number: there is nowhere to move to.
    WriteHostFile(dir / "floppy/SET.ARV", Text(volumes[0]));
  }
  TempDir dir;
  std::vector<ArchiveEntry> entries;
  std::vector<std::vector<uint8_t>> volumes;
};

TEST_F(OnTerminal, AsksForTheNextDiskAndReopensTheSamePath) {
  Terminal t = StartOnTerminal({"extract", "-d", "out", "floppy/SET.ARV"}, dir.path());
  ASSERT_TRUE(WaitFor(t, "Insert disk 2 and press Enter")) << t.seen;
  WriteHostFile(dir / "floppy/SET.NEW", Text(volumes[1]));
  fs::rename(dir / "floppy/SET.NEW", dir / "floppy/SET.ARV");
  ASSERT_EQ(write(t.master, "\r", 1), 1);
  EXPECT_EQ(Finish(t), 0) << t.seen;
  EXPECT_TRUE(ReadHostFile(dir / "out/ONE.DAT") == Text(entries[0].data));
  EXPECT_TRUE(ReadHostFile(dir / "out/TWO.DAT") == Text(entries[1].data));
  // The progress line named the entries and counted the total.
  EXPECT_NE(t.seen.find("TWO.DAT"), std::string::npos);
  EXPECT_NE(t.seen.find("total"), std::string::npos);
}

// A wrong answer is named and the disk asked for again, until the right one comes: the same disk
// still in the drive, a path that is not there, disk 2 of another archive; then the path typed.
TEST_F(OnTerminal, AWrongDiskIsNamedAndAskedForAgain) {
  std::vector<ArchiveEntry> others = {Entry("OTHER.DAT", Pattern(150000, 50)),
                                      Entry("MORE.DAT", Pattern(150000, 51))};
  std::vector<std::vector<uint8_t>> otherVolumes = Build(others, 200000);
  ASSERT_EQ(otherVolumes.size(), 2u);
  WriteHostFile(dir / "other/SET.002", Text(otherVolumes[1]));
  WriteHostFile(dir / "found/SET.ARV", Text(volumes[1]));
  WriteHostFile(dir / "volumes/second.vol", Text(volumes[1]));
  struct Case {
    const char* typed;  // the right disk, typed as a folder or as a volume file
  } cases[] = {{"found"}, {" 'volumes/second.vol' "}};
  for (const Case& c : cases) {
    fs::remove_all(dir / "out");
    Terminal t = StartOnTerminal({"extract", "-d", "out", "floppy/SET.ARV"}, dir.path());
    ASSERT_TRUE(WaitFor(t, "Insert disk 2 and press Enter, or type where it is: ")) << t.seen;
    // Each wrong answer is named, and the prompt comes again right after it.
    const auto namedAndAskedAgain = [&t](const std::string& said) {
      return WaitFor(t, said) && WaitFor(t, said + "\r\nInsert disk 2 and press Enter");
    };
    ASSERT_EQ(write(t.master, "\r", 1), 1);  // disk 1 is still in the drive
    ASSERT_TRUE(namedAndAskedAgain("holds disk 1 of the archive, not disk 2")) << t.seen;
    const std::string nowhere = "nowhere/SET.ARV\r";
    ASSERT_EQ(write(t.master, nowhere.data(), nowhere.size()),
              static_cast<ssize_t>(nowhere.size()));
    ASSERT_TRUE(namedAndAskedAgain("nowhere/SET.ARV: No such file or directory")) << t.seen;
    ASSERT_EQ(write(t.master, "other/SET.002\r", 14), 14);
    ASSERT_TRUE(namedAndAskedAgain("not with the rest of TWO.DAT)")) << t.seen;
    const std::string answer = std::string(c.typed) + "\r";
    ASSERT_EQ(write(t.master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    EXPECT_EQ(Finish(t), 0) << c.typed << t.seen;
    EXPECT_TRUE(ReadHostFile(dir / "out/ONE.DAT") == Text(entries[0].data)) << c.typed;
    EXPECT_TRUE(ReadHostFile(dir / "out/TWO.DAT") == Text(entries[1].data)) << c.typed;
  }
}

// Ctrl-D at the prompt ends the run: the entry cut by the change leaves nothing behind, the
// status says the run did not get through, and nothing more is asked.
TEST_F(OnTerminal, EndOfInputAtThePromptEndsTheRun) {
  const std::vector<std::vector<std::string>> commands = {
      {"list", "floppy/SET.ARV"}, {"extract", "-d", "out", "floppy/SET.ARV"}};
  for (const std::vector<std::string>& command : commands) {
    fs::remove_all(dir / "out");
    Terminal t = StartOnTerminal(command, dir.path());
    ASSERT_TRUE(WaitFor(t, "Insert disk 2 and press Enter")) << t.seen;
    ASSERT_EQ(write(t.master, "\x04", 1), 1);
    EXPECT_EQ(Finish(t), 2) << command[0];
    EXPECT_NE(t.seen.find("no disk 2: the input ended"), std::string::npos) << t.seen;
    EXPECT_EQ(t.seen.find("Insert disk", t.seen.find("the input ended")), std::string::npos)
        << t.seen;
    // ONE.DAT lies wholly on disk 1; TWO.DAT, cut by the change, leaves nothing.
    if (fs::exists(dir / "out")) {
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(dir / "out")) {
        left.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(left, std::vector<std::string>{"ONE.DAT"}) << command[0];
    }
  }
}

TEST_F(OnTerminal, QuietMeansNoProgressLine) {
  WriteHostFile(dir / "disk1/SET.ARV", Text(volumes[0]));
  WriteHostFile(dir / "disk2/SET.ARV", Text(volumes[1]));
  Terminal loud = StartOnTerminal({"test", "disk1/SET.ARV"}, dir.path());
  EXPECT_EQ(Finish(loud), 0) << loud.seen;
  EXPECT_NE(loud.seen.find("\x1b[K"), std::string::npos);
  Terminal quiet = StartOnTerminal({"test", "-q", "disk1/SET.ARV"}, dir.path());
  EXPECT_EQ(Finish(quiet), 0) << quiet.seen;
  EXPECT_EQ(quiet.seen, "");
}

}  // namespace
