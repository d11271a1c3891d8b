// `arv add` and `arv delete`: the rewritten archive holds, entry by entry, what a fresh create of
// the same tree holds; entries that stay keep their stored bytes; a spanned set is rewritten as a
// whole; a failure leaves the archive as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/fat_image.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `list --json`, one line per entry keyed by name, without where the pieces lie.
std::map<std::string, std::string> Entries(const fs::path& archive) {
  const ArvRun run = RunArv({"list", "--json", archive.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> entries;
  std::size_t at = 0;
  while ((at = run.out.find("{\"name\": \"", at)) != std::string::npos) {
    const std::size_t end = run.out.find('\n', at);
    std::string line = run.out.substr(at, end - at);
    line = line.substr(0, line.find(", \"pieces\""));
    const std::size_t nameEnd = line.find('"', 10);
    entries[line.substr(10, nameEnd - 10)] = line;
    at = end;
  }
  return entries;
}

void SetModified(const fs::path& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class ArchiveUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("A.TXT", Repeated("alpha line\r\n", 900), 900000000);
    Put("B.TXT", Repeated("beta line\r\n", 700), 900000000);
    Put("SUB/C.DAT", Pattern(20000, 4), 900000000);
  }
  void Put(const std::string& name, const std::string& content, std::time_t when) {
    WriteHostFile(dir / "t" / name, content);
    SetModified(dir / "t" / name, when);
  }
  ArvRun Arv(const std::vector<std::string>& arguments) { return RunArv(arguments, dir.path()); }
  // A fresh archive of the tree as it stands now.
  std::map<std::string, std::string> Fresh(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"create", "-q", "--overwrite"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), {"FRESH.ARV", "-C", "t", "."});
    EXPECT_EQ(Arv(arguments).status, 0);
    return Entries(dir / "FRESH.ARV");
  }

  TempDir dir;
};

// Replaced, added and deleted entries, each step compared with a fresh create of the tree.
TEST_F(ArchiveUpdate, AddAndDeleteGiveWhatAFreshCreateGives) {
  ASSERT_EQ(Arv({"create", "-q", "A.ARV", "-C", "t", "."}).status, 0);
  Put("B.TXT", Repeated("beta line, changed\r\n", 700), 950000000);
  Put("D.TXT", "new\r\n", 950000000);
  Put("SUB/E.BIN", Pattern(5000, 9), 950000000);
  const ArvRun added = Arv({"add", "A.ARV", "-C", "t", "B.TXT", "D.TXT", "SUB"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_TRUE(Has(added.out, "2 added, 2 replaced, 1 kept")) << added.out;
  EXPECT_EQ(Entries(dir / "A.ARV"), Fresh());
  EXPECT_EQ(Arv({"test", "-q", "A.ARV"}).status, 0);

  const ArvRun deleted = Arv({"delete", "A.ARV", "B.TXT", "SUB\\*.*"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_TRUE(Has(deleted.out, "3 deleted, 2 kept")) << deleted.out;
  fs::remove(dir / "t/B.TXT");
  fs::remove_all(dir / "t/SUB");
  EXPECT_EQ(Entries(dir / "A.ARV"), Fresh());

  // A pattern that takes nothing is named, and the rest is still done.
  const ArvRun missed = Arv({"delete", "A.ARV", "NOTHERE.*", "D.TXT"});
  EXPECT_EQ(missed.status, 1);
  EXPECT_TRUE(Has(missed.err, "NOTHERE.*")) << missed.err;
  fs::remove(dir / "t/D.TXT");
  EXPECT_EQ(Entries(dir / "A.ARV"), Fresh());
}

// Entries that stay are copied as stored: made with --best, they keep their bytes (and so their
// CRC and size) when the rest is added at the default level.
TEST_F(ArchiveUpdate, EntriesThatStayAreNeverCodedAgain) {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "line " + std::to_string(i * 7919 % 1000) + " of " + std::to_string(i % 37) + "\r\n";
  }
  Put("BIG.TXT", text, 900000000);
  ASSERT_EQ(Arv({"create", "-q", "--best", "A.ARV", "-C", "t", "."}).status, 0);
  const auto before = Entries(dir / "A.ARV");
  const auto fast = Fresh();
  ASSERT_NE(before.at("BIG.TXT"), fast.at("BIG.TXT"));  // the levels differ on this one
  Put("NEW.TXT", "new\r\n", 950000000);
  ASSERT_EQ(Arv({"add", "A.ARV", "t/NEW.TXT"}).status, 0);
  auto after = Entries(dir / "A.ARV");
  EXPECT_EQ(after.erase("NEW.TXT"), 1u);
  EXPECT_EQ(after, before);
}

// --update: only a file newer than its entry replaces it; a file with no entry is added.
TEST_F(ArchiveUpdate, UpdateTakesOnlyNewerFiles) {
  ASSERT_EQ(Arv({"create", "-q", "A.ARV", "-C", "t", "."}).status, 0);
  const auto before = Entries(dir / "A.ARV");
  Put("A.TXT", "older content\r\n", 800000000);
  Put("B.TXT", "newer content\r\n", 950000000);
  Put("F.TXT", "brand new\r\n", 800000000);
  const ArvRun run = Arv({"add", "-u", "A.ARV", "-C", "t", "A.TXT", "B.TXT", "F.TXT"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "1 added, 1 replaced, 2 kept")) << run.out;
  const auto after = Entries(dir / "A.ARV");
  EXPECT_EQ(after.at("A.TXT"), before.at("A.TXT"));
  const auto fresh = Fresh();
  EXPECT_EQ(after.at("B.TXT"), fresh.at("B.TXT"));
  EXPECT_EQ(after.at("F.TXT"), fresh.at("F.TXT"));
}

// A spanned set shrinks and grows again as a whole set; volumes past the new end go.
TEST_F(ArchiveUpdate, ASpannedSetIsRewrittenAsAWholeSet) {
  Put("BIG.BIN", Pattern(900000, 5), 950000000);
  ASSERT_EQ(
      Arv({"create", "-q", "--volume-size", "360k", "set/disk1/S.ARV", "-C", "t", "."}).status, 0);
  ASSERT_TRUE(fs::exists(dir / "set/disk3/S.ARV"));
  const ArvRun sizeless = Arv({"delete", "set/disk1/S.ARV", "BIG.BIN"});
  EXPECT_EQ(sizeless.status, 2);
  EXPECT_TRUE(Has(sizeless.err, "--volume-size")) << sizeless.err;

  const ArvRun shrunk = Arv({"delete", "--volume-size", "360k", "set/disk1/S.ARV", "BIG.BIN"});
  ASSERT_EQ(shrunk.status, 0) << shrunk.err;
  EXPECT_FALSE(fs::exists(dir / "set/disk2/S.ARV"));
  EXPECT_FALSE(fs::exists(dir / "set/disk3/S.ARV"));
  fs::rename(dir / "t/BIG.BIN", dir / "BIG.BIN");
  EXPECT_EQ(Entries(dir / "set/disk1/S.ARV"), Fresh());

  const ArvRun grown = Arv({"add", "--volume-size", "720k", "set/disk1/S.ARV", "BIG.BIN"});
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_TRUE(fs::exists(dir / "set/disk2/S.ARV"));
  EXPECT_FALSE(fs::exists(dir / "set/disk3/S.ARV"));
  EXPECT_LE(fs::file_size(dir / "set/disk1/S.ARV"), 730112u);
  const ArvRun read = Arv({"extract", "-q", "-d", "x", "set/disk1/S.ARV"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_TRUE(ReadHostFile(dir / "x/BIG.BIN") == ReadHostFile(dir / "BIG.BIN"));
  EXPECT_EQ(ReadHostFile(dir / "x/SUB/C.DAT"), ReadHostFile(dir / "t/SUB/C.DAT"));
}

mode_t PermissionsOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// A changed archive keeps the permissions it had, read-only too; a volume the change adds is a
// new file and gets a new file's.
TEST_F(ArchiveUpdate, TheArchiveKeepsItsPermissions) {
  ASSERT_EQ(Arv({"create", "-q", "A.ARV", "-C", "t", "."}).status, 0);
  for (const mode_t mode : {0640, 0444, 0600}) {
    ASSERT_EQ(chmod((dir / "A.ARV").c_str(), mode), 0);
    Put("D.TXT", "new " + std::to_string(mode) + "\r\n", 950000000 + mode);
    ASSERT_EQ(Arv({"add", "A.ARV", "t/D.TXT"}).status, 0);
    EXPECT_EQ(PermissionsOf(dir / "A.ARV"), mode);
    ASSERT_EQ(Arv({"delete", "A.ARV", "D.TXT"}).status, 0);
    EXPECT_EQ(PermissionsOf(dir / "A.ARV"), mode);
  }

  ASSERT_EQ(
      Arv({"create", "-q", "--volume-size", "360k", "set/disk1/S.ARV", "-C", "t", "."}).status, 0);
  ASSERT_EQ(chmod((dir / "set/disk1/S.ARV").c_str(), 0604), 0);
  WriteHostFile(dir / "BIG.BIN", Pattern(900000, 5));
  ASSERT_EQ(Arv({"add", "--volume-size", "360k", "set/disk1/S.ARV", "BIG.BIN"}).status, 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(PermissionsOf(dir / "set/disk1/S.ARV"), 0604u);
  EXPECT_EQ(PermissionsOf(dir / "set/disk2/S.ARV"), 0666u & ~mask);
}

// Damage met on the way, or an input that cannot be read, leaves the archive as it was and no
// file of the run behind.
TEST_F(ArchiveUpdate, AFailureLeavesTheArchiveAsItWas) {
  ASSERT_EQ(Arv({"create", "-q", "--store", "A.ARV", "-C", "t", "."}).status, 0);
  std::string bytes = ReadHostFile(dir / "A.ARV");
  const std::size_t at = bytes.find("beta line");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'B';
  WriteHostFile(dir / "A.ARV", bytes);
  Put("D.TXT", "new\r\n", 950000000);
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {"damaged data", {"add", "A.ARV", "t/D.TXT"}, "CRC"},
      {"damaged data, deleting", {"delete", "A.ARV", "D.TXT"}, "CRC"},
      {"a missing input", {"add", "A.ARV", "t/NONE.TXT"}, "NONE.TXT"},
      {"no archive", {"add", "t/A.TXT", "t/D.TXT"}, "not an archive file"},
      {"a later disk", {"delete", "LATER.ARV", "X"}, "later disk"},
  };
  // A second volume of some set, standing alone.
  ASSERT_EQ(
      Arv({"create", "-q", "--store", "--volume-size", "20000", "s/disk1/S.ARV", "-C", "t", "."})
          .status,
      0);
  fs::copy_file(dir / "s/disk2/S.ARV", dir / "LATER.ARV");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ArvRun run = Arv(c.arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    EXPECT_EQ(ReadHostFile(dir / "A.ARV"), bytes);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"A.ARV", "LATER.ARV", "s", "t"}));
}

// An image or a bound program is not rewritten in place.
TEST_F(ArchiveUpdate, ImagesAreMadeAgainInstead) {
  if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  ASSERT_EQ(Arv({"create", "-q", "--image", "disk%d.img", "S.ARV", "-C", "t", "."}).status, 0);
  const std::string before = ReadHostFile(dir / "disk1.img");
  const ArvRun run = Arv({"add", "disk1.img", "t/A.TXT"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "create --image")) << run.err;
  EXPECT_EQ(ReadHostFile(dir / "disk1.img"), before);
}

}  // namespace
