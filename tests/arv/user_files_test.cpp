// What `arv extract` and `arv test` may do to files the user already has: replace only the file
// that carries the entry's own name, only when asked, only with a complete and verified entry;
// create nothing before there is something to write; and testing writes nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_builder.h"
#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

namespace fs = std::filesystem;
using testarchive::Block;
using testarchive::Stored;

// Every file and directory below root with its content, names exactly as on the host.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Keys are paths relative to root and directories hold a fixed marker, so two trees compare with
  // ==, and a stray, missing, renamed or changed file makes them differ.
  std::map<std::string, std::string> tree;
  // A root that does not exist counts as an empty tree; the directory iterator would throw on it.
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    tree[name] = entry.is_directory() ? "<dir>" : ReadHostFile(entry.path());
  }
  return tree;
}

class UserFiles : public ::testing::Test {
 protected:
  // Writes to the same x.arv on each call, so a test that loops over cases can change the archive
  // between runs.
  void WriteArchive(const std::vector<Block>& blocks) {
    WriteHostFile(dir / "x.arv", testarchive::Volume(blocks));
  }
  // The options go in before the archive name, and the run starts in dir, so that out and x.arv
  // are resolved there.
  ArvRun Extract(std::vector<std::string> options) {
    std::vector<std::string> arguments = {"extract", "-q", "-d", "out"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("x.arv");
    return RunArv(arguments, dir.path());
  }
  TempDir dir;
};

TEST_F(UserFiles, ExistingFileOnALongPathIsReplacedOnlyWhenAskedAndOnlyByAGoodEntry) {
  const std::string deep =
      "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH";
  const fs::path victim =
      "out/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/"
      "HHHHHHHH/VICTIM.TXT";
  struct Case {
    bool goodChecksum;
    bool overwrite;
    int status;
    bool replaced;
  };
  // Of the four combinations only a good checksum together with --overwrite may replace the file;
  // the other three must end with 1 and leave it untouched.
  for (const Case& c : {Case{true, false, 1, false}, Case{false, false, 1, false},
                        Case{true, true, 0, true}, Case{false, true, 1, false}}) {
    SCOPED_TRACE(std::string(c.goodChecksum ? "good" : "bad") + " checksum" +
                 (c.overwrite ? ", --overwrite" : ""));
    fs::remove_all(dir / "out");
    WriteHostFile(dir.path() / victim, "precious\n");
    Block entry = Stored(deep + "\\VICTIM.TXT", "from the archive\n");
    // One flipped bit in the recorded checksum leaves data and size right, so the entry can be
    // refused only once its data has been read, and the old file must still be intact then.
    if (!c.goodChecksum) entry.crc ^= 1;
    WriteArchive({entry});
    std::vector<std::string> options = {"--keep-paths"};
    if (c.overwrite) options.push_back("--overwrite");
    const ArvRun run = Extract(options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(ReadHostFile(dir.path() / victim), c.replaced ? "from the archive\n" : "precious\n");
    // Only the file itself may be in its directory, so a partly written or temporary copy must be
    // gone after a refusal or a failed check.
    EXPECT_EQ(Tree(dir.path() / victim.parent_path()).size(), 1u) << "a file left beside it";
  }
}

TEST_F(UserFiles, LongStoredPathIsMadeWholeWithNoDirectoryCutShort) {
  std::string stored;
  fs::path expected = "out";
  for (int level = 0; level < 21; ++level) {
    // Counting from 100 keeps the names distinct and exactly eight characters long, so 21 levels
    // with their backslashes take 189 characters and DEEP.TXT brings the path to 197.
    const std::string name = "LEVEL" + std::to_string(100 + level);
    stored += name + "\\";
    expected /= name;
  }
  stored += "DEEP.TXT";
  // Guards the premise: with a shorter path the test could pass without showing anything about
  // long ones.
  ASSERT_GT(stored.size(), 190u);
  WriteArchive({Stored(stored, "deep\n")});
  const ArvRun run = Extract({"--keep-paths"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile(dir.path() / expected / "DEEP.TXT"), "deep\n");
  EXPECT_EQ(Tree(dir / "out").size(), 22u) << "21 directories and the file, nothing else";
}

// A host file is the entry's file only when its name is the entry's name ignoring case: an
// 8.3 alias (LongName1.txt for LONGNAME.TXT) is someone else's file.
TEST_F(UserFiles, OnlyTheFileOfTheEntrysOwnNameCountsAsItsFile) {
  struct Case {
    std::vector<std::string> present;
    std::string entry;
    bool overwrite;
    int status;
    std::string replacedFile;  // the host file that gets the entry's data, if any
  };
  // In the first four rows the present files have other names, so a new file appears beside them
  // with or without --overwrite. In the last two only the case differs: the entry is refused
  // without the option, and with it the data goes in under the name the host already had.
  const std::vector<Case> cases = {
      {{"LongName1.txt", "LongName2.txt"}, "LONGNAME.TXT", false, 0, "LONGNAME.TXT"},
      {{"LongName1.txt", "LongName2.txt"}, "LONGNAME.TXT", true, 0, "LONGNAME.TXT"},
      {{"longfilename.txt"}, "LONGFILE.TXT", false, 0, "LONGFILE.TXT"},
      {{"longfilename.txt"}, "LONGFILE.TXT", true, 0, "LONGFILE.TXT"},
      {{"victim.txt"}, "VICTIM.TXT", false, 1, ""},
      {{"victim.txt"}, "VICTIM.TXT", true, 0, "victim.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present[0] + " and entry " + c.entry + (c.overwrite ? " --overwrite" : ""));
    fs::remove_all(dir / "out");
    std::map<std::string, std::string> expected;
    for (const std::string& name : c.present) {
      WriteHostFile(dir / "out" / name, "mine: " + name);
      expected[name] = "mine: " + name;
    }
    // Assigning by key either adds a file, as for LONGNAME.TXT, or changes the content of a
    // present one, as for victim.txt.
    if (!c.replacedFile.empty()) expected[c.replacedFile] = "new data";
    WriteArchive({Stored(c.entry, "new data")});
    const ArvRun run =
        Extract(c.overwrite ? std::vector<std::string>{"--overwrite"} : std::vector<std::string>{});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(Tree(dir / "out"), expected);
  }
}

// Only the last piece's size counts; earlier pieces may record anything, 0 included.
TEST_F(UserFiles, SplitEntryWhoseFirstPieceRecordsNoSizeIsWhole) {
  const std::string data = arvtest::Pattern(20000, 7);
  std::vector<std::vector<uint8_t>> compressed = arvtest::Build({arvtest::Entry(
      "SPLIT.BIN", arvtest::Repeated("compress me ", 3000), EntryMethod::Compress)});
  ASSERT_EQ(compressed.size(), 1u);
  const std::string whole = arvtest::Text(compressed[0]);
  // The one block of the built archive, cut in two pieces by hand.
  const std::size_t headerAt = 14;
  const std::size_t nameLength = static_cast<uint8_t>(whole[headerAt + 16]);
  const std::string packed = whole.substr(headerAt + 45 + nameLength);
  Block lastCompressed;
  lastCompressed.name = "SPLIT.BIN";
  lastCompressed.flags = PosLast | MethodCompressed;
  // The repeated text is 12 characters long, so the unpacked size is 36000; it stands on the last
  // piece, the one that counts.
  lastCompressed.unpackedSize = 12 * 3000;
  // The checksum covers the packed bytes of the whole entry, both pieces together, not the
  // unpacked text.
  lastCompressed.crc = testarchive::CrcOf(packed);
  lastCompressed.data = packed.substr(packed.size() / 2);
  Block firstCompressed = lastCompressed;
  firstCompressed.flags = PosFirst | MethodCompressed;
  firstCompressed.unpackedSize = 0;
  firstCompressed.crc = 0;
  // Both cuts use the same rounded-down half, so the pieces join without gap or overlap even for
  // an odd size.
  firstCompressed.data = packed.substr(0, packed.size() / 2);

  // Stored gets the whole data first and the data is cut afterwards, so that the size and checksum
  // of the last piece describe all 20000 bytes and not the 13000 it carries.
  Block lastStored = Stored("STORED.BIN", data, PosLast | MethodStored);
  lastStored.data = data.substr(7000);
  Block firstStored = lastStored;
  firstStored.flags = PosFirst | MethodStored;
  firstStored.unpackedSize = 0;
  firstStored.data = data.substr(0, 7000);

  // Four blocks make two entries; the pieces of an entry stand next to each other and in order.
  WriteArchive({firstStored, lastStored, firstCompressed, lastCompressed});
  const ArvRun test = RunArv({"test", "x.arv"}, dir.path());
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("2 entries tested, all OK"), std::string::npos) << test.out;
  const ArvRun run = Extract({});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile(dir / "out/STORED.BIN"), data);
  EXPECT_EQ(ReadHostFile(dir / "out/SPLIT.BIN"), arvtest::Repeated("compress me ", 3000));

  // The same compressed entry cut over two disks: the first disk holds no size to go by.
  testarchive::VolumeHeader first;
  first.flags = PosFirst;
  testarchive::VolumeHeader second;
  second.flags = PosLast;
  second.diskNumber = 2;
  WriteHostFile(dir / "disk1/x.arv", testarchive::Volume(first, {firstCompressed}));
  // Sibling directories ending in 1 and 2 let arv find the second disk by its number.
  WriteHostFile(dir / "disk2/x.arv", testarchive::Volume(second, {lastCompressed}));
  const ArvRun spanned = RunArv({"extract", "-q", "-d", "out2", "disk1/x.arv"}, dir.path());
  EXPECT_EQ(spanned.status, 0) << spanned.err;
  EXPECT_EQ(ReadHostFile(dir / "out2/SPLIT.BIN"), arvtest::Repeated("compress me ", 3000));
}

TEST_F(UserFiles, FlatExtractionPutsEveryEntryDirectlyIntoTheDestination) {
  // The directory named in the first entry already exists, so a file put there by its stored path
  // would show; it must stay empty.
  fs::create_directories(dir / "out/sub");
  // The second name mixes both separators, and the path must be cut at either kind for C.TXT alone
  // to be left.
  WriteArchive({Stored("sub/X6", "six"), Stored("A\\B/C.TXT", "c")});
  const ArvRun run = Extract({"-j", "--overwrite"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(dir / "out"),
            (std::map<std::string, std::string>{{"sub", "<dir>"}, {"X6", "six"}, {"C.TXT", "c"}}));
}

TEST_F(UserFiles, NothingIsCreatedBeforeThereIsSomethingToWrite) {
  WriteArchive({Stored("ONE.TXT", "1")});
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // The first run has no archive to open and ends with 2. The other two open it, but ONE.TXT
  // matches none of their patterns, and they end with 1.
  for (const Case& c : {Case{{"extract", "-d", "a/b/c/deep", "missing.arv"}, 2},
                        Case{{"extract", "-d", "a/b/c/deep", "x.arv", "NOTHING.*"}, 1},
                        Case{{"extract", "-d", "a/b/c/deep", "x.arv", "*.EXE", "NO?.TXT"}, 1}}) {
    SCOPED_TRACE(c.arguments.back());
    const ArvRun run = RunArv(c.arguments, dir.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_FALSE(fs::exists(dir / "a"));
  }
}

// Testing decodes into nothing: no scratch space, so no TMPDIR is needed or touched.
TEST_F(UserFiles, TestWritesNothingAndNeedsNoTemporaryDirectory) {
  WriteArchive({Stored("ONE.TXT", "1"), Stored("TWO.TXT", arvtest::Pattern(50000, 3))});
  WriteHostFile(dir / "a-file", "not a directory");
  fs::create_directories(dir / "empty");
  // The first two values cannot serve as a temporary directory, so creating a scratch file there
  // would fail; the third could take one, and the tree comparison below would show it if it
  // stayed.
  for (const fs::path& tmp : {dir / "missing", dir / "a-file", dir / "empty"}) {
    SCOPED_TRACE(tmp.string());
    const std::map<std::string, std::string> before = Tree(dir.path());
    const ArvRun run = RunArv({"test", "x.arv"}, dir.path(), {}, {{"TMPDIR", tmp.string()}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 entries tested, all OK"), std::string::npos) << run.out;
    EXPECT_EQ(Tree(dir.path()), before);
  }
}

}  // namespace

// A directory the run made itself knows its names without asking the host: it must tell the
// same names apart, and refuse the same things, as directories that stood before the run.
TEST(MadeDirectories, TellNamesApartAsDirectoriesThatStood) {
  using arvtest::Entry;
  using arvtest::Repeated;
  TempDir dir;
  // The order sets up the conflicts: B is a file before an entry needs it as a directory, D is a
  // directory before an entry wants it as a file, and TWICE.TXT and TOP.TXT come twice.
  const std::vector<ArchiveEntry> entries = {
      Entry("NEW\\TWICE.TXT", "first\r\n"),
      Entry("NEW\\B", "a file named B\r\n"),
      Entry("NEW\\B\\C.TXT", "under the file B\r\n"),
      Entry("NEW\\D\\E.TXT", Repeated("in D\r\n", 3000), EntryMethod::Compress),
      Entry("NEW\\D", "a file named D\r\n"),
      Entry("NEW\\SUB\\DEEP\\F.TXT", "deep\r\n"),
      Entry("NEW\\TWICE.TXT", "second\r\n", EntryMethod::Compress),
      Entry("NEW\\SUB\\G.TXT", "g\r\n"),
      Entry("NEW\\D\\H.TXT", "back in D\r\n"),
      Entry("TOP.TXT", "at the top\r\n"),
      Entry("TOP.TXT", "at the top again\r\n"),
  };
  WriteHostFile(dir / "x.arv", arvtest::Text(arvtest::Build(entries).at(0)));
  const std::vector<std::vector<std::string>> optionSets = {
      {}, {"--overwrite"}, {"-n"}, {"-L"}, {"-L", "--overwrite"}};
  for (const std::vector<std::string>& options : optionSets) {
    for (const char* jobs : {"1", "2"}) {
      // This is only the label in the trace; the command gets --jobs, since -j means --junk-paths.
      std::string shown = std::string("-j ") + jobs;
      for (const std::string& option : options) shown += " " + option;
      SCOPED_TRACE(shown);
      const bool lower = std::find(options.begin(), options.end(), "-L") != options.end();
      std::vector<std::string> arguments = {"extract", "-v", "--jobs", jobs, "-d", "out"};
      arguments.insert(arguments.end(), options.begin(), options.end());
      arguments.push_back("x.arv");
      // Made by the run, then standing before it (empty, so that the trees end alike).
      fs::remove_all(dir / "out");
      const ArvRun made = RunArv(arguments, dir.path());
      // The tree has to be read before out is removed for the second run.
      const std::map<std::string, std::string> madeTree = Tree(dir / "out");
      fs::remove_all(dir / "out");
      // These two paths, with the parents made along the way, are the directories the entries
      // need. NEW/B is left out because a file takes that name first.
      for (const char* path : {"NEW/D", "NEW/SUB/DEEP"}) {
        std::string name = path;
        // With -L the run creates lower-case names, so the directories that stand beforehand are
        // lower-case too.
        if (lower) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        fs::create_directories(dir / "out" / name);
      }
      const ArvRun stood = RunArv(arguments, dir.path());
      EXPECT_EQ(made.status, stood.status);
      EXPECT_EQ(made.out, stood.out);
      EXPECT_EQ(made.err, stood.err);
      EXPECT_TRUE(madeTree == Tree(dir / "out")) << "the files differ";
      // Two runs that both missed the conflicts would also agree, so the messages themselves are
      // checked as well.
      EXPECT_NE(made.err.find("a file stands where the directory"), std::string::npos) << made.err;
      EXPECT_NE(made.err.find("a directory of that name exists"), std::string::npos) << made.err;
      const std::string twice = lower ? "new/twice.txt" : "NEW/TWICE.TXT";
      const bool replaced =
          std::find(options.begin(), options.end(), "--overwrite") != options.end();
      // The second TWICE.TXT replaces the first, a file made by the same run, only with
      // --overwrite; at() throws if the file is missing, which fails the test.
      EXPECT_EQ(madeTree.at(twice), replaced ? "second\r\n" : "first\r\n");
    }
  }
}
