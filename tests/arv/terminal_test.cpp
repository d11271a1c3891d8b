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

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

struct Terminal {
  pid_t pid = -1;
  int master = -1;
  std::string seen;  // everything the program wrote to the terminal
};

Terminal StartOnTerminal(const std::vector<std::string>& arguments, const fs::path& directory) {
  std::vector<std::string> argv = {ARV_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 30;
  Terminal t;
  t.pid = forkpty(&t.master, nullptr, nullptr, &size);
  if (t.pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("TZ", "UTC", 1);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return t;
}

// Reads until `text` was seen, the program closed the terminal, or ten seconds passed.
bool WaitFor(Terminal& t, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.empty() || t.seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{t.master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(t.master, buffer, sizeof buffer);
    if (n <= 0) return text.empty();  // EIO once the program has gone
    t.seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int Finish(Terminal& t) {
  if (!WaitFor(t, "")) kill(t.pid, SIGKILL);  // a program still waiting fails, never hangs
  int status = 0;
  waitpid(t.pid, &status, 0);
  close(t.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
