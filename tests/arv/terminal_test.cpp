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

TEST_F(OnTerminal, SameDiskAgainIsRefused) {
  Terminal t = StartOnTerminal({"test", "floppy/SET.ARV"}, dir.path());
  ASSERT_TRUE(WaitFor(t, "Insert disk 2 and press Enter")) << t.seen;
  ASSERT_EQ(write(t.master, "\r", 1), 1);  // disk 1 is still in the drive
  EXPECT_EQ(Finish(t), 2);
  EXPECT_NE(t.seen.find("TWO.DAT: Unable to access required disk"), std::string::npos) << t.seen;
}

TEST_F(OnTerminal, EndOfInputAtThePromptRefusesTheDisk) {
  Terminal t = StartOnTerminal({"list", "floppy/SET.ARV"}, dir.path());
  ASSERT_TRUE(WaitFor(t, "Insert disk 2 and press Enter")) << t.seen;
  ASSERT_EQ(write(t.master, "\x04", 1), 1);
  EXPECT_EQ(Finish(t), 2);
  EXPECT_NE(t.seen.find("Unable to access required disk"), std::string::npos) << t.seen;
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
