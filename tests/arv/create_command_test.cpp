// `arv create` on trees as publishers have them: long names shortened and mapped, directories
// stored under their own names, entries that do not shrink stored, volume sizes spelt as floppy
// sizes, volumes of an earlier run removed, and the progress line while compressing.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <map>
#include <sstream>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "pseudo_terminal.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

std::string Upper(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// "arv: short name: HOST -> STORED" lines: host path -> whole stored name.
std::map<std::string, std::string> PrintedMappings(const std::string& err) {
  std::map<std::string, std::string> mappings;
  std::istringstream lines(err);
  const std::string prefix = "arv: short name: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t arrow = line.find(" -> ");
    mappings[line.substr(prefix.size(), arrow - prefix.size())] = line.substr(arrow + 4);
  }
  return mappings;
}

// The stored name of a host path below `top`, found as a reader of the printed mappings would:
// the deepest mapped ancestor's stored name, then the rest in upper case.
std::string StoredFromMappings(const std::map<std::string, std::string>& mappings,
                               const fs::path& host) {
  std::string stored;
  fs::path sofar;
  for (const fs::path& part : host) {
    sofar /= part;
    auto it = mappings.find(sofar.string());
    stored = it != mappings.end() ? it->second
                                  : (stored.empty() ? "" : stored + "\\") + Upper(part.string());
  }
  return stored;
}

std::string ToHostPath(std::string stored) {
  for (char& c : stored) c = c == '\\' ? '/' : c;
  return stored;
}

class CreateFromTrees : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(CreateFromTrees, LongNamesRoundTripThroughShortNames) {
  const std::map<std::string, std::string> tree = {
      {"README", Repeated("Read this. ", 50)},
      {"Makefile", "all:\n\ttrue\n"},
      {".gitignore", "*.o\n"},
      {"Documentation/Changes.rst", Repeated("changes ", 80)},
      {"Documentation/admin-guide/README.rst", Repeated("admin ", 90)},
      {"Documentation/process/submitting-patches.rst", Repeated("patches ", 70)},
      {"include/linux/netfilter/xt_MARK.h", "#define MARK 1\n"},
      {"include/linux/netfilter/xt_mark.h", "#define mark 1\n"},
      {"include/c++/vector", Repeated("template ", 40)},
      {"scripts/kernel-doc", Repeated("perl ", 60)},
      {"scripts/checkpatch.pl", Repeated("check ", 60)},
      {"Long File Name One.txt", "one\n"},
      {"Long File Name Two.txt", "two\n"},
      {"changelog.Debian.gz", Pattern(3000, 41)},
      {"empty file", ""},
  };
  for (const auto& [name, content] : tree) WriteHostFile(dir / "linux" / name, content);

  ArvRun run = RunArv({"create", "--short-names", "OUT.ARV", "linux"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, std::string> mappings = PrintedMappings(run.err);
  // One line per shortened name, files and directories alike, and nothing else on stderr.
  EXPECT_EQ(Count(run.err, "\n"), mappings.size()) << run.err;
  const std::map<std::string, std::string> expected = {
      {"linux/.gitignore", "LINUX\\GITIGN~1"},
      {"linux/Documentation", "LINUX\\DOCUME~1"},
      {"linux/Documentation/admin-guide", "LINUX\\DOCUME~1\\ADMIN-~1"},
      {"linux/Documentation/process/submitting-patches.rst",
       "LINUX\\DOCUME~1\\PROCESS\\SUBMIT~1.RST"},
      {"linux/Long File Name One.txt", "LINUX\\LONGFI~1.TXT"},
      {"linux/Long File Name Two.txt", "LINUX\\LONGFI~2.TXT"},
      {"linux/Makefile", "LINUX\\MAKEFILE"},
      {"linux/changelog.Debian.gz", "LINUX\\CHANGE~1.GZ"},
      {"linux/empty file", "LINUX\\EMPTYF~1"},
      {"linux/include/c++", "LINUX\\INCLUDE\\C__~1"},
      {"linux/include/linux/netfilter/xt_mark.h", "LINUX\\INCLUDE\\LINUX\\NETFIL~1\\XT_MAR~1.H"},
      {"linux/include/linux/netfilter", "LINUX\\INCLUDE\\LINUX\\NETFIL~1"},
      {"linux/scripts/checkpatch.pl", "LINUX\\SCRIPTS\\CHECKP~1.PL"},
      {"linux/scripts/kernel-doc", "LINUX\\SCRIPTS\\KERNEL~1"},
  };
  for (const auto& [host, stored] : expected) {
    if (host == "linux/Makefile") {
      EXPECT_EQ(mappings.count(host), 0u) << "a name that fits is not mapped";
      continue;
    }
    EXPECT_EQ(mappings.count(host) ? mappings.at(host) : "(none)", stored) << host;
  }

  // The same tree again: the same names. In JSON, the same mappings.
  ArvRun json = RunArv({"create", "--short-names", "--json", "AGAIN.ARV", "linux"}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_TRUE(Has(json.out, "\"format\": \"arv-create\"")) << json.out;
  for (const auto& [host, stored] : mappings) {
    std::string escaped;
    for (char c : stored) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_TRUE(Has(json.out, "{\"source\": \"" + host + "\", \"name\": \"" + escaped + "\"}"))
        << host << "\n"
        << json.out;
  }
  EXPECT_EQ(ReadHostFile(dir / "AGAIN.ARV").size(), ReadHostFile(dir / "OUT.ARV").size());

  // Back out: every file under the name the mappings give it, with its contents.
  ArvRun extract = RunArv({"extract", "-q", "--keep-paths", "-d", "back", "OUT.ARV"}, dir.path());
  ASSERT_EQ(extract.status, 0) << extract.err;
  std::size_t extracted = 0;
  for (auto it = fs::recursive_directory_iterator(dir / "back"); it != fs::end(it); ++it) {
    if (it->is_regular_file()) ++extracted;
  }
  EXPECT_EQ(extracted, tree.size());
  for (const auto& [name, content] : tree) {
    const std::string stored = StoredFromMappings(mappings, fs::path("linux") / name);
    SCOPED_TRACE(name + " as " + stored);
    const fs::path back = dir / "back" / ToHostPath(stored);
    ASSERT_TRUE(fs::exists(back));
    EXPECT_TRUE(ReadHostFile(back) == content);
  }
  EXPECT_EQ(RunArv({"test", "-q", "OUT.ARV"}, dir.path()).status, 0);
}

TEST_F(CreateFromTrees, RefusalNamesEveryNameOnceAndSuggestsShortNames) {
  WriteHostFile(dir / "payload/Long Dir/inner long name.txt", "x");
  WriteHostFile(dir / "payload/Long Dir/ok.txt", "x");
  WriteHostFile(dir / "payload/two.dots.txt", "x");
  WriteHostFile(dir / "payload/fine.txt", "x");
  WriteHostFile(dir / "payload/sub/FINE.TXT", "x");
  WriteHostFile(dir / "payload/sub/Fine.txt", "x");
  ArvRun run = RunArv({"create", "OUT.ARV", "payload"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  const std::string cannot = ": cannot be stored under a DOS 8.3 name: ";
  EXPECT_EQ(Count(run.err, "arv: payload/Long Dir" + cannot), 1u) << run.err;
  EXPECT_EQ(Count(run.err, "arv: payload/Long Dir/inner long name.txt" + cannot), 1u) << run.err;
  EXPECT_EQ(Count(run.err, "arv: payload/two.dots.txt" + cannot +
                               "\"two.dots.txt\" has more than "
                               "one dot"),
            1u)
      << run.err;
  EXPECT_TRUE(Has(run.err,
                  "arv: payload/sub/Fine.txt: stored name PAYLOAD\\SUB\\FINE.TXT is "
                  "already taken by another file"))
      << run.err;
  EXPECT_FALSE(Has(run.err, "ok.txt")) << run.err;
  EXPECT_FALSE(Has(run.err, "payload/fine.txt")) << run.err;
  EXPECT_TRUE(Has(run.err, "arv: 3 names do not fit DOS 8.3; --short-names stores them"))
      << run.err;
  EXPECT_EQ(Count(run.err, "\n"), 5u) << run.err;
  EXPECT_FALSE(fs::exists(dir / "OUT.ARV"));
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename(), "payload") << "left behind: " << e.path();
  }
}

// The stored names a listing shows, in archive order.
std::vector<std::string> StoredNames(const fs::path& directory, const std::string& archive) {
  ArvRun list = RunArv({"list", "--json", archive}, directory);
  std::vector<std::string> names;
  const std::string key = "{\"name\": \"";
  for (std::size_t at = list.out.find(key); at != std::string::npos;
       at = list.out.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    std::string name = list.out.substr(start, list.out.find('"', start) - start);
    std::string unescaped;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '\\') ++i;
      unescaped += name[i];
    }
    names.push_back(unescaped);
  }
  return names;
}

TEST_F(CreateFromTrees, DirectoriesKeepTheirOwnNames) {
  WriteHostFile(dir / "linux/README", "linux");
  WriteHostFile(dir / "linux/sub/A.TXT", "a");
  WriteHostFile(dir / "bash/README", "bash");
  WriteHostFile(dir / "a/doc/ONE", "1");
  WriteHostFile(dir / "b/doc/TWO", "2");
  using Names = std::vector<std::string>;
  struct Case {
    std::vector<std::string> arguments;  // after "create"
    Names stored;
  } cases[] = {
      {{"X.ARV", "linux", "bash"}, {"LINUX\\README", "LINUX\\SUB\\A.TXT", "BASH\\README"}},
      {{"X.ARV", "linux/", "bash/README"}, {"LINUX\\README", "LINUX\\SUB\\A.TXT", "README"}},
      {{"X.ARV", "linux/sub"}, {"SUB\\A.TXT"}},
      // Directories of one stored name meet in one.
      {{"X.ARV", "a/doc", "b/doc"}, {"DOC\\ONE", "DOC\\TWO"}},
      // "." has no name of its own: its contents stand at the top.
      {{"-C", "linux", "X.ARV", "."}, {"README", "SUB\\A.TXT"}},
      {{"-C", "linux", "X.ARV", "sub", "README"}, {"SUB\\A.TXT", "README"}},
      {{"--directory", "linux/sub", "X.ARV", "../../bash"}, {"BASH\\README"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"create", "-q"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    fs::remove(dir / "X.ARV");
    ArvRun run = RunArv(arguments, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The archive's path is taken from where arv was started, -C or not.
    ASSERT_TRUE(fs::exists(dir / "X.ARV"));
    EXPECT_EQ(StoredNames(dir.path(), "X.ARV"), c.stored);
  }
  ArvRun missing = RunArv({"create", "-C", "nowhere", "X.ARV", "."}, dir.path());
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Has(missing.err, "arv: nowhere: File not found")) << missing.err;
  ArvRun twice = RunArv({"create", "X.ARV", "linux", "linux"}, dir.path());
  EXPECT_EQ(twice.status, 2);
  EXPECT_TRUE(Has(twice.err, "stored name LINUX\\README is already taken")) << twice.err;
}

TEST_F(CreateFromTrees, EntriesThatDoNotShrinkAreStored) {
  WriteHostFile(dir / "noise.bin", Pattern(20000, 43));
  WriteHostFile(dir / "text.txt", Repeated("installing files from disk, please wait\r\n", 300));
  WriteHostFile(dir / "empty.dat", "");
  for (const char* level : {"--best", "--quiet"}) {  // --quiet stands for the default level
    SCOPED_TRACE(level);
    fs::remove(dir / "OUT.ARV");
    const std::vector<std::string> inputs = {"noise.bin", "text.txt", "empty.dat"};
    std::vector<std::string> arguments = {"create", "-v", level, "OUT.ARV"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    ArvRun run = RunArv(arguments, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    if (std::string(level) == "--best") {
      EXPECT_TRUE(Has(run.out,
                      "adding: NOISE.BIN (stored)\n"
                      "adding: TEXT.TXT (compressed to "))
          << run.out;
      EXPECT_TRUE(Has(run.out, "adding: EMPTY.DAT (stored)\nOUT.ARV: 3 entries, ")) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
    // No bigger than the data itself and the headers.
    EXPECT_LE(fs::file_size(dir / "OUT.ARV"), 20000u + 12000u + 14u + 3 * (45u + 9u));
    ArvRun json = RunArv({"list", "--json", "OUT.ARV"}, dir.path());
    EXPECT_TRUE(Has(json.out, "\"name\": \"NOISE.BIN\", \"method\": \"stored\"")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"name\": \"TEXT.TXT\", \"method\": \"compressed\"")) << json.out;
    EXPECT_EQ(RunArv({"test", "-q", "OUT.ARV"}, dir.path()).status, 0);
  }
  ArvRun json = RunArv({"create", "--json", "J.ARV", "noise.bin", "text.txt"}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(Has(json.out,
                  "{\"name\": \"NOISE.BIN\", \"source\": \"noise.bin\", \"method\": "
                  "\"stored\", \"packedSize\": 20000, \"unpackedSize\": 20000"))
      << json.out;
  EXPECT_TRUE(Has(json.out,
                  "\"name\": \"TEXT.TXT\", \"source\": \"text.txt\", \"method\": "
                  "\"compressed\""))
      << json.out;
  // --store stores, and says so.
  ArvRun stored = RunArv({"create", "-v", "--store", "S.ARV", "text.txt"}, dir.path());
  EXPECT_TRUE(Has(stored.out, "adding: TEXT.TXT (stored)")) << stored.out;
}

TEST_F(CreateFromTrees, VolumeSizeSpellingsReachTheDisks) {
  WriteHostFile(dir / "big.bin", Pattern(3000000, 44));
  struct Case {
    const char* spelling;
    std::uintmax_t capacity;
  } cases[] = {
      {"360k", 362496},   {"720k", 730112},   {"1.2M", 1213952},    {"1.44M", 1457664},
      {"1440k", 1474560}, {"2.88M", 2931712}, {"1457664", 1457664}, {"1M", 1048576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    fs::remove_all(dir / "set");
    ArvRun run = RunArv(
        {"create", "-q", "--store", "--volume-size", c.spelling, "set/disk1/BIG.ARV", "big.bin"},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // A stored entry fills every volume but the last to the byte.
    EXPECT_EQ(fs::file_size(dir / "set/disk1/BIG.ARV"), c.capacity);
    const std::uintmax_t disks = (3000000 + c.capacity - 1) / (c.capacity - 14 - 52);
    EXPECT_TRUE(fs::exists(dir / ("set/disk" + std::to_string(disks)) / "BIG.ARV"));
    EXPECT_FALSE(fs::exists(dir / ("set/disk" + std::to_string(disks + 1))));
  }
  for (const char* bad : {"abc", "1.44", "0", "3G", "-1"}) {
    SCOPED_TRACE(bad);
    ArvRun run = RunArv({"create", "--volume-size", bad, "set/disk1/X.ARV", "big.bin"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "arv: --volume-size: \"" + std::string(bad) + "\" ")) << run.err;
    EXPECT_FALSE(fs::exists(dir / "set/disk1/X.ARV"));
  }
  ArvRun word =
      RunArv({"create", "--volume-size", "abc", "set/disk1/X.ARV", "big.bin"}, dir.path());
  EXPECT_TRUE(Has(word.err,
                  "is not a number; give bytes (1457664), k for KiB or M for MiB "
                  "(1440k, 2M), or a floppy size (360k, 720k, 1.2M, 1.44M, 1.68M, 2.88M)"))
      << word.err;
}

TEST_F(CreateFromTrees, VolumesOfAnEarlierRunAreRemoved) {
  WriteHostFile(dir / "big.bin", Pattern(1000000, 45));
  ASSERT_EQ(
      RunArv({"create", "-q", "--store", "--volume-size", "360k", "set/disk1/BIG.ARV", "big.bin"},
             dir.path())
          .status,
      0);
  ASSERT_TRUE(fs::exists(dir / "set/disk3/BIG.ARV"));
  // Beside the stale volume: a file of another name, and another archive's third volume.
  WriteHostFile(dir / "set/disk3/README.TXT", "keep");
  ASSERT_EQ(RunArv({"create", "-q", "--store", "--volume-size", "400000", "set/disk1/OTHER.ARV",
                    "big.bin"},
                   dir.path())
                .status,
            0);
  // In a further disk, a file of the archive's name that is no volume of that disk.
  WriteHostFile(dir / "set/disk4/BIG.ARV", "not a volume");
  WriteHostFile(dir / "set/disk5/BIG.ARV", Text(Build({Entry("X", "x")})[0]));  // disk 1's

  ArvRun run = RunArv(
      {"create", "--store", "--overwrite", "--volume-size", "720k", "set/disk1/BIG.ARV", "big.bin"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "arv: set/disk3/BIG.ARV: removed: a volume of an earlier run"))
      << run.err;
  EXPECT_EQ(Count(run.err, "removed"), 1u) << run.err;
  EXPECT_TRUE(Has(run.out, "2 disks")) << run.out;
  EXPECT_TRUE(fs::exists(dir / "set/disk2/BIG.ARV"));
  EXPECT_FALSE(fs::exists(dir / "set/disk3/BIG.ARV"));
  EXPECT_EQ(ReadHostFile(dir / "set/disk3/README.TXT"), "keep");
  EXPECT_TRUE(fs::exists(dir / "set/disk3/OTHER.ARV"));
  EXPECT_EQ(ReadHostFile(dir / "set/disk4/BIG.ARV"), "not a volume");
  EXPECT_TRUE(fs::exists(dir / "set/disk5/BIG.ARV"));
  ArvRun extract =
      RunArv({"extract", "-q", "--keep-paths", "-d", "out", "set/disk1/BIG.ARV"}, dir.path());
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_TRUE(ReadHostFile(dir / "out/BIG.BIN") == ReadHostFile(dir / "big.bin"));

  // One volume now: both further volumes go; JSON names them.
  ArvRun json = RunArv({"create", "--json", "--store", "--overwrite", "--volume-size", "2M",
                        "set/disk1/BIG.ARV", "big.bin"},
                       dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_FALSE(fs::exists(dir / "set/disk2/BIG.ARV"));
  EXPECT_TRUE(Has(json.out, "\"volumes\": [\"set/disk1/BIG.ARV\"]")) << json.out;
  EXPECT_TRUE(Has(json.out, "\"removedVolumes\": [\"set/disk2/BIG.ARV\"]")) << json.out;
}

// The attributes DOS programs see on the host (read-only as the owner's write bit, hidden and
// system in the user attribute "user.dos.attributes") go into the archive and come back out.
TEST_F(CreateFromTrees, AttributesRoundTrip) {
  const std::string kAttribute = "user.dos.attributes";
  WriteHostFile(dir / "probe", "");
  if (setxattr((dir / "probe").c_str(), kAttribute.c_str(), "\x20", 1, 0) != 0) {
    GTEST_SKIP() << "this filesystem keeps no user attributes";
  }
  struct Case {
    const char* name;
    int extra;  // the user attribute's byte, or -1 for none
    bool readOnly;
    const char* letters;
  } cases[] = {
      {"PLAIN.TXT", -1, false, "---A"},    {"HIDDEN.TXT", 0x22, false, "-H-A"},
      {"SYSTEM.SYS", 0x24, false, "--SA"}, {"BOTH.BIN", 0x06, false, "-HS-"},
      {"READONLY.TXT", -1, true, "R--A"},  {"ALL.DAT", 0x26, true, "RHSA"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "in" / c.name;
    WriteHostFile(file, c.name);
    if (c.extra >= 0) {
      const char byte = static_cast<char>(c.extra);
      ASSERT_EQ(setxattr(file.c_str(), kAttribute.c_str(), &byte, 1, 0), 0);
    }
    if (c.readOnly) fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  }
  ArvRun create = RunArv({"create", "-C", "in", "A.ARV", "."}, dir.path());
  ASSERT_EQ(create.status, 0) << create.err;
  ArvRun list = RunArv({"list", "A.ARV"}, dir.path());
  ArvRun extract = RunArv({"extract", "-d", "out", "A.ARV"}, dir.path());
  ASSERT_EQ(extract.status, 0) << extract.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Has(list.out, std::string(c.letters) + "  -      " + c.name + "\n")) << list.out;
    const fs::path file = dir / "out" / c.name;
    EXPECT_EQ(ReadHostFile(file), c.name);
    const bool writable =
        (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
    EXPECT_EQ(writable, !c.readOnly);
    char byte = 0;
    const ssize_t got = getxattr(file.c_str(), kAttribute.c_str(), &byte, 1);
    EXPECT_EQ(got == 1 ? byte & 0x06 : 0, c.extra >= 0 ? c.extra & 0x06 : 0);
  }
}

TEST(CreateOnTerminal, TheProgressLineFollowsTheCompression) {
  TempDir dir;
  WriteHostFile(dir / "big.txt", Repeated("installing files from disk, please wait\r\n", 30000));
  Terminal t = StartOnTerminal({"create", "OUT.ARV", "big.txt"}, dir.path());
  EXPECT_EQ(Finish(t), 0) << t.seen;
  // Files are read as they are compressed: no separate reading pass shows.
  EXPECT_FALSE(Has(t.seen, "reading BIG.TXT")) << t.seen;
  EXPECT_TRUE(Has(t.seen, "compressing BIG.TXT")) << t.seen;
  EXPECT_TRUE(Has(t.seen, "/1.2 MiB")) << t.seen;
  EXPECT_TRUE(Has(t.seen, "OUT.ARV: 1 entry")) << t.seen;
}

}  // namespace
