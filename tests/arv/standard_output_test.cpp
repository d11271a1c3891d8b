// Standard output that takes no more (a full device, a file at the size limit): every command
// says so, "arv: standard output: <why>", and ends with 2; the archive is never blamed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/fat_image.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

// arv with standard output sent to `output` (opened by a shell, as `> output` would), under a
// file size limit when given; standard error comes back.
ArvRun RunArvInto(const fs::path& output, const std::vector<std::string>& arguments,
                  const fs::path& directory, std::optional<rlim_t> sizeLimit = {}) {
  support::ChildOptions options;
  options.directory = directory;
  options.environment = {{"TZ", "UTC"}, {"ARV_OUTPUT", output.string()}};
  options.fileSizeLimit = sizeLimit;
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"$ARV_OUTPUT\"",
                                   ARV_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  support::ChildRun child = support::RunChild(argv, options);
  return ArvRun{child.ExitStatus(), std::move(child.out), std::move(child.err)};
}

class StandardOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < 300; ++i) {
      entries.push_back(Entry("DATA\\FILE" + std::to_string(i) + ".TXT",
                              Repeated("line " + std::to_string(i) + "\r\n", 40),
                              i % 2 ? EntryMethod::Compress : EntryMethod::Store));
    }
    entries.push_back(Entry("BIG.DAT", Pattern(200000, 4), EntryMethod::Compress));
    WriteHostFile(dir / "A.ARV", Text(Build(entries)[0]));
    WriteHostFile(dir / "text.txt", Repeated("some text\r\n", 100));
    // A bootstrap stand-in: an MZ program with a configuration block.
    WriteHostFile(dir / "BOOT.EXE", "MZ" + Pattern(700, 21) + "\x53\x7e\x53\x7e" +
                                        std::string(16, '\0') + std::string(128, '\xaa') +
                                        Pattern(300, 22));
    WriteHostFile(dir / "SMALL.ARV", Text(Build({Entry("SETUPMN.EXE", "installer")})[0]));
  }
  TempDir dir;
};

TEST_F(StandardOutput, EveryCommandSaysWhenTheDeviceIsFull) {
  ASSERT_EQ(RunArv({"bind", "-o", "SETUP.EXE", "BOOT.EXE", "SMALL.ARV"}, dir.path()).status, 0);
  std::vector<std::vector<std::string>> commands = {
      {"list", "A.ARV"},
      {"list", "--json", "A.ARV"},
      {"test", "A.ARV"},
      {"extract", "-p", "A.ARV"},
      {"extract", "-p", "A.ARV", "BIG.DAT"},
      {"extract", "-v", "-d", "out", "A.ARV"},
      {"create", "NEW.ARV", "text.txt"},
      {"create", "--json", "NEW2.ARV", "text.txt"},
      {"bind", "-o", "BOUND.EXE", "BOOT.EXE", "SMALL.ARV"},
      {"info", "SETUP.EXE"},
      {"help"},
      {"help", "list"},
      {"--help"},
      {"--version"},
      {"extract", "--help"},
  };
  if (fat_image::HaveTools()) {
    ASSERT_TRUE(fat_image::Make(dir / "disk.img", 360, "LABEL"));
    ASSERT_TRUE(fat_image::Copy(dir / "disk.img", dir / "A.ARV", "A.ARV"));
    commands.push_back({"ls-image", "disk.img"});
    commands.push_back({"list", "--name", "A.ARV", "disk.img"});
  }
  for (const std::vector<std::string>& command : commands) {
    std::string shown;
    for (const std::string& word : command) shown += word + " ";
    SCOPED_TRACE(shown);
    const ArvRun run = RunArvInto("/dev/full", command, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "arv: standard output: No space left on device\n");
  }
  // What was to be written to files was written all the same.
  EXPECT_EQ(RunArv({"test", "-q", "NEW.ARV"}, dir.path()).status, 0);
  EXPECT_EQ(ReadHostFile(dir / "out/DATA/FILE7.TXT"), Repeated("line 7\r\n", 40));
}

// A regular file that stops growing at the size limit: the run ends at the first write refused,
// with the file holding what fitted.
TEST_F(StandardOutput, AFileAtTheSizeLimitIsNamedNotTheArchive) {
  const rlim_t limit = 8192;
  const std::vector<std::vector<std::string>> commands = {
      {"list", "--json", "A.ARV"},
      {"list", "A.ARV"},
      {"extract", "-p", "A.ARV"},
      {"extract", "-p", "A.ARV", "BIG.DAT"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::string shown;
    for (const std::string& word : command) shown += word + " ";
    SCOPED_TRACE(shown);
    const ArvRun run = RunArvInto(dir / "out.txt", command, dir.path(), limit);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "arv: standard output: File too large\n");
    EXPECT_EQ(fs::file_size(dir / "out.txt"), limit);
  }
  // The data that fitted is the entry's own beginning.
  ASSERT_EQ(
      RunArvInto(dir / "out.txt", {"extract", "-p", "A.ARV", "BIG.DAT"}, dir.path(), limit).status,
      2);
  EXPECT_TRUE(ReadHostFile(dir / "out.txt") == Pattern(200000, 4).substr(0, limit));
}

}  // namespace
