// Which entries list, test and extract take, and the ways extract can hand them out: patterns in
// DOS and Unix forms, with and without directories; standard output; lower-case names; a line
// per entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override { WriteHostFile(dir / "x.arv", Text(Build(entries)[0])); }
  // The stored names that `extract` wrote for the patterns, in archive order.
  std::vector<std::string> Extracted(const std::vector<std::string>& options) {
    fs::remove_all(dir / "out");
    std::vector<std::string> arguments = {"extract", "-q", "-d", "out", "x.arv"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    last = RunArv(arguments, dir.path());
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : entries) {
      std::string path = entry.name;
      for (char& c : path) c = c == '\\' ? '/' : c;
      if (fs::exists(dir / "out" / path)) names.push_back(entry.name);
    }
    return names;
  }
  std::vector<ArchiveEntry> entries = {
      Entry("SETUP.INF", "inf"),         Entry("RANDOM.BIN", "random"),
      Entry("DATA\\BIG.DAT", "big"),     Entry("DATA\\SUB\\DEEP.DAT", "deep"),
      Entry("DOCS\\README.TXT", "read"), Entry("NOEXT", "no extension"),
  };
  TempDir dir;
  ArvRun last;
};

TEST_F(Selection, PatternsInDosAndUnixForms) {
  using Names = std::vector<std::string>;
  struct Case {
    std::vector<std::string> options;
    Names taken;
    int status;
  };
  const std::vector<Case> cases = {
      // DOS: the file-name part of every entry, wherever it is stored.
      {{"*.DAT"}, {"DATA\\BIG.DAT", "DATA\\SUB\\DEEP.DAT"}, 0},
      {{"setup.*", "*.txt"}, {"SETUP.INF", "DOCS\\README.TXT"}, 0},
      {{"*.*"},
       {"SETUP.INF", "RANDOM.BIN", "DATA\\BIG.DAT", "DATA\\SUB\\DEEP.DAT", "DOCS\\README.TXT",
        "NOEXT"},
       0},
      // RAND* is RAND*. to DOS: only names without an extension.
      {{"RAND*"}, {}, 1},
      {{"NO*"}, {"NOEXT"}, 0},
      {{"RAND*.*"}, {"RANDOM.BIN"}, 0},
      // DOS with a directory: the whole path, one component at a time.
      {{"DATA\\*.*"}, {"DATA\\BIG.DAT"}, 0},
      {{"data/*.dat"}, {"DATA\\BIG.DAT"}, 0},
      {{"*\\*\\*.DAT"}, {"DATA\\SUB\\DEEP.DAT"}, 0},
      {{"DOCS\\*.DAT"}, {}, 1},
      // Unix: the whole stored path, * crossing dots and directories, case ignored.
      {{"--unix-patterns", "RAND*"}, {"RANDOM.BIN"}, 0},
      {{"--unix-patterns", "data/*"}, {"DATA\\BIG.DAT", "DATA\\SUB\\DEEP.DAT"}, 0},
      {{"--unix-patterns", "*.[dt][ax]t"},
       {"DATA\\BIG.DAT", "DATA\\SUB\\DEEP.DAT", "DOCS\\README.TXT"},
       0},
      // A pattern that matches nothing is named and fails the run; the others still count.
      {{"*.INF", "*.EXE"}, {"SETUP.INF"}, 1},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& o : c.options) shown += o + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(Extracted(c.options), c.taken);
    EXPECT_EQ(last.status, c.status) << last.err;
    if (c.status == 1) {
      EXPECT_TRUE(Has(last.err, "no entry matches this pattern")) << last.err;
    }
    if (c.taken.empty()) {
      EXPECT_FALSE(fs::exists(dir / "out")) << "made for nothing";
    }
  }
}

TEST_F(Selection, ListAndTestTakeTheSamePatterns) {
  ArvRun list = RunArv({"list", "x.arv", "DATA\\*.*", "*.EXE"}, dir.path());
  EXPECT_EQ(list.status, 1);
  EXPECT_TRUE(Has(list.out, "DATA\\BIG.DAT")) << list.out;
  EXPECT_FALSE(Has(list.out, "SETUP.INF")) << list.out;
  EXPECT_TRUE(Has(list.out, "1 entry")) << list.out;
  EXPECT_TRUE(Has(list.err, "arv: x.arv: *.EXE: no entry matches this pattern")) << list.err;

  ArvRun test = RunArv({"test", "x.arv", "--unix-patterns", "*.dat"}, dir.path());
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_EQ(test.out, "2 entries tested, all OK\n");
}

TEST_F(Selection, StdoutCarriesTheDataAndNothingElse) {
  entries.push_back(Entry("BIG.BIN", Pattern(70000, 4), EntryMethod::Compress));
  WriteHostFile(dir / "x.arv", Text(Build(entries)[0]));
  ArvRun run = RunArv({"extract", "-p", "-v", "x.arv", "*.INF", "BIG.BIN"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == "inf" + Pattern(70000, 4)) << "standard output is not the data";
  EXPECT_TRUE(Has(run.err, "extracting: SETUP.INF")) << run.err;
  EXPECT_TRUE(Has(run.err, "2 entries extracted")) << run.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
      << "a file was written";
}

TEST_F(Selection, LowerCaseNamesAndALinePerEntry) {
  EXPECT_EQ(Extracted({"-L", "-v", "DATA\\*.*", "*.TXT"}), std::vector<std::string>{});
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(ReadHostFile(dir / "out/data/big.dat"), "big");
  EXPECT_EQ(ReadHostFile(dir / "out/docs/readme.txt"), "read");
  EXPECT_EQ(last.out, "");  // -q: no lines
  ArvRun verbose = RunArv({"extract", "-v", "-d", "o2", "x.arv", "DATA\\*.*"}, dir.path());
  EXPECT_EQ(verbose.out, "extracting: o2/DATA/BIG.DAT\n1 entry extracted\n");
  // An entry that is then skipped gets its message alone.
  ArvRun again = RunArv({"extract", "-v", "-d", "o2", "x.arv", "DATA\\*.*"}, dir.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_FALSE(Has(again.out + again.err, "extracting")) << again.out << again.err;
  EXPECT_TRUE(Has(again.err, "DATA\\BIG.DAT: skipped: the file exists")) << again.err;
}

}  // namespace
