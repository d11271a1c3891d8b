// `arv create` on trees as they are on real machines: what cannot be stored (a FIFO, a loop of
// links, a link to nowhere, a file too large for the format, a file that cannot be read) is named
// and passed over while the rest is archived, exit status 1; --strict refuses instead. Empty
// directories, which the format cannot hold, are said once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RealTree : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(dir / "tree/GOOD.TXT", "good\r\n");
    WriteHostFile(dir / "tree/SUB/ALSO.TXT", "also\r\n");
    ASSERT_EQ(mkfifo((dir / "tree/PIPE").c_str(), 0644), 0);
    fs::create_symlink("LOOPB", dir / "tree/LOOPA");
    fs::create_symlink("LOOPA", dir / "tree/LOOPB");
    fs::create_symlink("GONE.TXT", dir / "tree/DANGLING");
    // Sparse: no disk space, and never read.
    ASSERT_EQ(truncate(CreateEmpty(dir / "tree/HUGE.BIN").c_str(), int64_t{4} << 30), 0);
  }
  static fs::path CreateEmpty(const fs::path& file) {
    WriteHostFile(file, "");
    return file;
  }
  TempDir dir;
};

TEST_F(RealTree, WhatCannotBeStoredIsNamedAndPassedOver) {
  ArvRun run = RunArv({"create", "OUT.ARV", "tree"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  const char* named[] = {
      "tree/PIPE: not a regular file (a FIFO): skipped",
      "tree/LOOPA: a loop of links: skipped",
      "tree/LOOPB: a loop of links: skipped",
      "tree/DANGLING: a link that leads nowhere: skipped",
      "tree/HUGE.BIN: too large: 4294967296 bytes; an entry holds at most 2147483647 bytes",
  };
  for (const char* text : named) EXPECT_TRUE(Has(run.err, text)) << run.err;
  ArvRun listed = RunArv({"list", "OUT.ARV"}, dir.path());
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(Has(listed.out, "TREE\\GOOD.TXT")) << listed.out;
  EXPECT_TRUE(Has(listed.out, "TREE\\SUB\\ALSO.TXT")) << listed.out;
  EXPECT_FALSE(Has(listed.out, "HUGE")) << listed.out;
  EXPECT_FALSE(Has(listed.out, "PIPE")) << listed.out;
}

TEST_F(RealTree, StrictRefusesAndWritesNothing) {
  ArvRun run = RunArv({"create", "--strict", "OUT.ARV", "tree"}, dir.path());
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(Has(run.err, "tree/PIPE: not a regular file (a FIFO)")) << run.err;
  EXPECT_TRUE(Has(run.err, "tree/HUGE.BIN: too large")) << run.err;
  EXPECT_FALSE(fs::exists(dir / "OUT.ARV"));
}

TEST_F(RealTree, EmptyDirectoriesAreSaidOnce) {
  fs::remove(dir / "tree/PIPE");
  fs::remove(dir / "tree/LOOPA");
  fs::remove(dir / "tree/LOOPB");
  fs::remove(dir / "tree/DANGLING");
  fs::remove(dir / "tree/HUGE.BIN");
  fs::create_directories(dir / "tree/EMPTY/INNER");
  fs::create_directories(dir / "tree/VOID");
  ArvRun run = RunArv({"create", "OUT.ARV", "tree"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "one of 3 empty directories: not stored")) << run.err;
  EXPECT_EQ(run.err.find("empty director"), run.err.rfind("empty director")) << run.err;
  ArvRun quiet = RunArv({"create", "-q", "--overwrite", "OUT.ARV", "tree"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// A file its owner may not read; root reads everything, so the run is made as nobody.
TEST_F(RealTree, AnUnreadableFileIsPassedOver) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is needed";
  for (const char* name : {"HUGE.BIN", "LOOPA", "LOOPB"}) fs::remove(dir / "tree" / name);
  WriteHostFile(dir / "tree/SECRET.TXT", "secret\r\n");
  fs::permissions(dir / "tree/SECRET.TXT", fs::perms::none);
  fs::permissions(dir.path(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(dir / "tree")) {
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all);
  }
  fs::permissions(dir / "tree", fs::perms::all);
  support::ChildOptions options;
  options.directory = dir.path();
  options.environment = {{"TZ", "UTC"}};
  support::ChildRun child = support::RunProgram(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", ARV_BINARY, "create", "OUT.ARV", "tree"},
      options);
  EXPECT_EQ(child.ExitStatus(), 1) << child.err;
  EXPECT_TRUE(Has(child.err, "tree/SECRET.TXT: cannot be read: Permission denied: skipped"))
      << child.err;
  EXPECT_TRUE(fs::exists(dir / "OUT.ARV"));
}

}  // namespace
