// -j: entries worked on at once. create writes the same bytes whatever the number; test and
// extract tell the same, in the same order, with the same exit status and the same files; a
// quit signal still leaves no file in progress behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "pseudo_terminal.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

// Maps each regular file's path relative to `root` to its bytes, so two trees can be compared with
// one ==; the map's ordering makes the order of the directory walk irrelevant. Directories get no
// entry, so an empty folder goes unnoticed by such a comparison. A missing root gives an empty
// map.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = ReadHostFile(entry.path());
    }
  }
  return files;
}

// Text that compresses, different for every seed.
std::string Prose(std::size_t size, uint32_t seed) {
  static const char* const kWords[] = {"disk ",   "setup ", "archive ", "entry ", "volume\r\n",
                                       "window ", "the ",   "of ",      "copy ",  "file "};
  std::string out;
  // The text depends only on `size` and `seed`, so a test can call this again to get the expected
  // bytes instead of keeping them. The arithmetic is on 32-bit unsigned values and wraps by
  // definition, which keeps the text the same from run to run.
  uint32_t x = seed * 2654435761u + 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345;
    // Picks by bits 16 and up, because the low bits of a generator like this one repeat after
    // short periods.
    out += kWords[(x >> 16) % 10];
  }
  // The loop stops at or past `size`, so this cuts the last word short where needed; a size of 0
  // gives an empty string.
  out.resize(size);
  return out;
}

// Many small files in folders (batched), some larger ones (each on its own), one that does not
// shrink (stored), and an empty one.
void MakeTree(const fs::path& root) {
  // File i goes to folder D(i % 7) with 50 + 97 * i bytes: i = 8 becomes D1/F8.TXT with 826 bytes,
  // and the last one, i = 119, has 11593. The seeds 0 to 119 stay clear of the 1001 and 1002 used
  // below, so no two texts start from the same state.
  for (int i = 0; i < 120; ++i) {
    WriteHostFile(root / ("D" + std::to_string(i % 7)) / ("F" + std::to_string(i) + ".TXT"),
                  Prose(static_cast<std::size_t>(50 + i * 97), static_cast<uint32_t>(i)));
  }
  WriteHostFile(root / "BIG1.TXT", Prose(400000, 1001));
  WriteHostFile(root / "BIG2.TXT", Prose(300000, 1002));
  WriteHostFile(root / "NOISE.BIN", Pattern(200000, 3));
  WriteHostFile(root / "EMPTY.TXT", "");
}

// Packs `tree` with the given number of jobs and returns everything under `out`. The archive goes
// into out/disk1 so that the further disks of a spanned set, which are written beside it as disk2
// and so on, are part of the returned map too.
std::map<std::string, std::string> Created(const fs::path& dir, std::vector<std::string> extra,
                                           const std::string& jobs) {
  // Volumes left from the run before would otherwise be counted as output of this one.
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "out/disk1");
  std::vector<std::string> arguments = {"create", "-q", "-j", jobs};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  arguments.push_back("out/disk1/SET.ARV");
  arguments.push_back("tree");
  ArvRun run = RunArv(arguments, dir);
  // ASSERT_EQ returns without a value and so can't be used in a function that returns a map; the
  // caller has to check the result itself.
  EXPECT_EQ(run.status, 0) << run.err;
  return Files(dir / "out");
}

TEST(Jobs, CreateWritesTheSameBytesWhateverTheNumberOfJobs) {
  TempDir dir;
  MakeTree(dir / "tree");
  // With --store and 200k volumes the 400000 bytes of BIG1.TXT can't fit on one disk, so an entry
  // cut over volumes is compared as well.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--store"}, {"--best"}, {"--volume-size", "360k"}, {"--store", "--volume-size", "200k"}};
  for (const std::vector<std::string>& options : cases) {
    std::string shown;
    for (const std::string& option : options) shown += option + " ";
    SCOPED_TRACE(shown);
    const std::map<std::string, std::string> one = Created(dir.path(), options, "1");
    // Two runs that both wrote nothing would compare equal and prove nothing.
    ASSERT_FALSE(one.empty());
    for (const char* jobs : {"2", "5"}) {
      SCOPED_TRACE(std::string("-j ") + jobs);
      // Comparing inside EXPECT_TRUE keeps a failure from printing whole archives, which EXPECT_EQ
      // on the maps would do.
      EXPECT_TRUE(Created(dir.path(), options, jobs) == one) << "the archive differs";
    }
  }
  // And what it holds is the tree.
  Created(dir.path(), {}, "4");
  ASSERT_EQ(RunArv({"extract", "-q", "-d", "back", "out/disk1/SET.ARV"}, dir.path()).status, 0);
  // The folder comes back as TREE in capitals. The names inside it are capitals and digits from
  // the start, so the relative paths match as they are.
  EXPECT_TRUE(Files(dir / "back/TREE") == Files(dir / "tree"));
}

TEST(Jobs, ZeroAndTextAreRefusedAsUsage) {
  // 65 is a well-formed number, so this also pins that there is an upper bound.
  for (const char* jobs : {"0", "x", "65"}) {
    SCOPED_TRACE(jobs);
    TempDir dir;
    WriteHostFile(dir / "A.TXT", "a");
    EXPECT_EQ(RunArv({"create", "-j", jobs, "x.arv", "A.TXT"}, dir.path()).status, 2);
    EXPECT_FALSE(fs::exists(dir / "x.arv"));
    EXPECT_EQ(RunArv({"test", "--jobs", jobs, "x.arv"}, dir.path()).status, 2);
  }
}

// Flips a byte of the data of the entry whose name is stored at `name`'s first occurrence.
void Damage(std::vector<uint8_t>& volume, const std::string& name, std::size_t into) {
  const std::string text = Text(volume);
  const std::size_t at = text.find(name);
  ASSERT_NE(at, std::string::npos);
  // Skips the name and one byte after it, then goes `into` bytes further; nothing checks the
  // range, so `into` must lie within the entry's data as stored. XOR with a nonzero value is sure
  // to change the byte, and the volume keeps its length.
  volume[at + name.size() + 1 + into] ^= 0x5A;
}

// Whole entries, damaged ones of both methods, an entry larger than a worker takes, the same
// name twice and a file that stands in the way: what test and extract tell, and leave.
std::vector<uint8_t> MixedArchive() {
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(
        Entry("DIR" + std::to_string(i % 3) + "\\F" + std::to_string(i) + ".TXT",
              Prose(static_cast<std::size_t>(100 + i * 500), static_cast<uint32_t>(i)),
              i % 2 == 0 ? EntryMethod::Compress : EntryMethod::Store));
  }
  // The insertions go from low to high positions, so none moves an entry inserted before it: the
  // special entries end up at exactly 5, 9, 12, 14, 30 and 33 among 46. Keep that order when
  // adding one.
  entries.insert(entries.begin() + 5, Entry("BADSTORE.TXT", Prose(20000, 77)));
  entries.insert(entries.begin() + 9,
                 Entry("BADPACK.TXT", Prose(30000, 78), EntryMethod::Compress));
  entries.insert(entries.begin() + 12, Entry("HUGE.BIN", Pattern(5 << 20, 4)));
  entries.insert(entries.begin() + 14, Entry("TWICE.TXT", "first\r\n"));
  entries.insert(entries.begin() + 30, Entry("TWICE.TXT", "second\r\n"));
  entries.insert(entries.begin() + 33, Entry("STANDS.TXT", "from the archive\r\n"));
  std::vector<uint8_t> volume = Build(entries).at(0);
  // The search in Damage takes the first occurrence, so these names must not turn up earlier in
  // the volume. Prose has no capitals and can't contain them.
  Damage(volume, "BADSTORE.TXT", 1000);
  Damage(volume, "BADPACK.TXT", 2000);
  return volume;
}

TEST(Jobs, TestAndExtractTellTheSameInTheSameOrder) {
  TempDir dir;
  WriteHostFile(dir / "MIXED.ARV", Text(MixedArchive()));
  struct Case {
    std::vector<std::string> arguments;
    const char* jobs;  // the option that sets the number
  };
  const std::vector<Case> cases = {
      {{"test", "MIXED.ARV"}, "-j"},
      {{"test", "-q", "MIXED.ARV", "*.TXT"}, "-j"},
      {{"extract", "-v", "-d", "out", "MIXED.ARV"}, "--jobs"},
      {{"extract", "-v", "--overwrite", "-d", "out", "MIXED.ARV"}, "--jobs"},
      {{"extract", "-L", "-d", "out", "MIXED.ARV"}, "--jobs"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& part : c.arguments) shown += part + " ";
    SCOPED_TRACE(shown);
    std::vector<ArvRun> runs;
    std::vector<std::map<std::string, std::string>> trees;
    for (const char* jobs : {"1", "2", "4"}) {
      fs::remove_all(dir / "out");
      // Written anew for every run, since the --overwrite case replaces it; each number of jobs
      // must start from the same tree.
      WriteHostFile(dir / "out/STANDS.TXT", "the user's own\n");
      std::vector<std::string> arguments = c.arguments;
      // The option goes right behind the command, giving for example: test -j 2 MIXED.ARV.
      arguments.insert(arguments.begin() + 1, {c.jobs, jobs});
      runs.push_back(RunArv(arguments, dir.path()));
      trees.push_back(Files(dir / "out"));
    }
    // The run with one job is the yardstick for the others, so it must itself have noticed the
    // damage; otherwise equal results would say little.
    EXPECT_NE(runs[0].status, 0);
    EXPECT_NE(runs[0].err.find("BADPACK.TXT"), std::string::npos) << runs[0].err;
    for (std::size_t k = 1; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].status, runs[0].status);
      EXPECT_EQ(runs[k].out, runs[0].out);
      EXPECT_EQ(runs[k].err, runs[0].err);
      EXPECT_TRUE(trees[k] == trees[0]) << "the files differ";
    }
  }
}

TEST(Jobs, ASpannedSetIsReadDiskByDiskWithTheSameResult) {
  TempDir dir;
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 30; ++i) {
    entries.push_back(
        Entry("F" + std::to_string(i) + ".TXT",
              Prose(static_cast<std::size_t>(3000 + i * 1500), static_cast<uint32_t>(i)),
              i % 3 == 0 ? EntryMethod::Store : EntryMethod::Compress));
  }
  // Entry 21 is stored with 3000 + 21 * 1500 = 34500 bytes, more than a volume of 30000 holds, so
  // some entries are sure to continue on the next disk.
  const std::vector<std::vector<uint8_t>> volumes = Build(entries, 30000);
  ASSERT_GT(volumes.size(), 3u);
  WriteDisks(dir.path(), "SET.ARV", volumes);
  std::vector<std::string> disks;
  // Starts at 2 because the first disk is named by the archive argument itself.
  for (std::size_t k = 2; k <= volumes.size(); ++k) {
    disks.insert(disks.end(), {"--disk", "disk" + std::to_string(k)});
  }
  for (const char* command : {"test", "extract"}) {
    SCOPED_TRACE(command);
    std::vector<ArvRun> runs;
    std::vector<std::map<std::string, std::string>> trees;
    for (const char* jobs : {"1", "3"}) {
      fs::remove_all(dir / "out");
      std::vector<std::string> arguments = {command, "--jobs", jobs};
      if (std::string(command) == "extract") arguments.insert(arguments.end(), {"-v", "-d", "out"});
      arguments.insert(arguments.end(), disks.begin(), disks.end());
      arguments.push_back("disk1/SET.ARV");
      runs.push_back(RunArv(arguments, dir.path()));
      trees.push_back(Files(dir / "out"));
    }
    EXPECT_EQ(runs[0].status, 0) << runs[0].err;
    EXPECT_EQ(runs[1].status, 0) << runs[1].err;
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_TRUE(trees[1] == trees[0]);
  }
  // A disk that is not there is asked for only after every entry before it was told of.
  fs::remove_all(dir / "out");
  ArvRun cut = RunArv({"extract", "--jobs", "4", "-v", "-d", "out", "disk1/SET.ARV"}, dir.path());
  // Without this the second run would find the files of the first standing in its way and report
  // something else.
  fs::remove_all(dir / "out");
  ArvRun cutOne =
      RunArv({"extract", "--jobs", "1", "-v", "-d", "out", "disk1/SET.ARV"}, dir.path());
  // Only agreement between the two runs is required here, not a particular exit status.
  EXPECT_EQ(cut.status, cutOne.status);
  EXPECT_EQ(cut.out, cutOne.out);
  EXPECT_EQ(cut.err, cutOne.err);
}

// Looks through subfolders too, as the entries are extracted into D0 to D3. No entry used with it
// has a name starting with ARV, so a match is a file in progress. With the error code, a root that
// does not exist yet counts as holding none, which lets the caller poll before `out` is created.
bool AnyTemporaryFile(const fs::path& root) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
    if (entry.path().filename().string().rfind("ARV", 0) == 0) return true;
  }
  return false;
}

// Entries in work on several threads when the signal comes, large ones each on its own and
// small ones in batches: none of their files is left.
TEST(Jobs, AQuitSignalRemovesEveryFileInProgress) {
  TempDir dir;
  struct Kind {
    const char* archive;
    int count;
    std::size_t size;
  };
  // 60 entries of 900000 bytes against 1500 of 3000: the first kind exercises entries worked on
  // singly, the second those taken in batches.
  const Kind kinds[] = {{"MANY.ARV", 60, 900000}, {"SMALL.ARV", 1500, 3000}};
  for (const Kind& kind : kinds) {
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < kind.count; ++i) {
      entries.push_back(Entry("D" + std::to_string(i % 4) + "\\F" + std::to_string(i) + ".TXT",
                              Prose(kind.size, static_cast<uint32_t>(i)), EntryMethod::Compress));
    }
    WriteHostFile(dir / kind.archive, Text(Build(entries).at(0)));
  }
  for (const Kind& kind : kinds) {
    for (int signal : {SIGINT, SIGTERM}) {
      for (int delayMs : {0, 30, 120}) {
        SCOPED_TRACE(std::string(kind.archive) + ": " + std::to_string(signal) + " after " +
                     std::to_string(delayMs) + " ms");
        fs::remove_all(dir / "out");
        Terminal t =
            StartOnTerminal({"extract", "--jobs", "4", "-d", "out", kind.archive}, dir.path());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for the first file in progress so that the signal arrives during the writing and
        // not during start-up; the deadline keeps a run that never shows one from hanging the
        // test.
        while (!AnyTemporaryFile(dir / "out") && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(t.pid, signal);
        const int status = Finish(t);
        // The run may finish before the signal arrives, above all after the longer delays, so a
        // status of 0 is accepted too.
        EXPECT_TRUE(status == 0 || status == 128 + signal) << status << t.seen;
        EXPECT_FALSE(AnyTemporaryFile(dir / "out")) << "a file in progress was left";
        // Whatever stands is whole.
        for (const auto& [path, data] : Files(dir / "out")) {
          // The number in the name is the seed the entry was made with: for D3/F123.TXT, substr(1)
          // leaves 123.TXT and stoi stops at the dot, giving 123. The expected text is then made
          // again from it, and a file cut short would differ.
          const int i = std::stoi(fs::path(path).filename().string().substr(1));
          EXPECT_EQ(data, Prose(kind.size, static_cast<uint32_t>(i))) << path;
        }
      }
    }
  }
}

}  // namespace
