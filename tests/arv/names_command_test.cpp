// Stored names outside ASCII, through the real program: one decoded text for the listing, the
// JSON, the host file name and the patterns; `create` encodes back; names DOS could not hold are
// refused alike by `create` and `extract`.
#include <gtest/gtest.h>

#include <algorithm>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class NamesCommand : public ::testing::Test {
 protected:
  void Archive(const std::vector<ArchiveEntry>& entries) {
    WriteHostFile(dir / "NAMES.ARV", Text(Build(entries)[0]));
  }
  TempDir dir;
};

// Code page 437: 0xE9 is Θ (U+0398), 0x82 é, 0x90 É, 0x81 ü.
TEST_F(NamesCommand, OneDecodedTextIsListedWrittenAndMatched) {
  Archive({Entry("\xe9.TXT", "theta"), Entry("SUB\\CAF\x90.TXT", "cafe")});

  ArvRun list = RunArv({"list", "NAMES.ARV"}, dir.path());
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(Has(list.out, "  \xce\x98.TXT\n")) << list.out;
  EXPECT_TRUE(Has(list.out, "  SUB\\CAF\xc3\x89.TXT\n")) << list.out;

  ArvRun json = RunArv({"list", "--json", "NAMES.ARV"}, dir.path());
  EXPECT_TRUE(Has(json.out, "{\"name\": \"\xce\x98.TXT\"")) << json.out;

  ArvRun extract = RunArv({"extract", "-d", "out", "NAMES.ARV"}, dir.path());
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(Tree(dir / "out"),
            (std::vector<std::string>{"SUB", "SUB/CAF\xc3\x89.TXT", "\xce\x98.TXT"}));
  EXPECT_EQ(ReadHostFile(dir / "out" / "\xce\x98.TXT"), "theta");

  // What a user types: the decoded text, either case.
  ArvRun lower = RunArv({"extract", "-L", "-d", "low", "NAMES.ARV", "caf\xc3\xa9.*"}, dir.path());
  EXPECT_EQ(lower.status, 0) << lower.err;
  EXPECT_EQ(Tree(dir / "low"), (std::vector<std::string>{"sub", "sub/caf\xc3\xa9.txt"}));
  ArvRun unix = RunArv({"test", "--unix-patterns", "NAMES.ARV", "sub/caf?.txt"}, dir.path());
  EXPECT_EQ(unix.status, 0) << unix.err;

  // Another page decodes the same bytes otherwise: 0xE9 is Ú in 850.
  ArvRun other = RunArv({"list", "--codepage", "850", "NAMES.ARV", "\xc3\x9a.TXT"}, dir.path());
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(Has(other.out, "  \xc3\x9a.TXT\n")) << other.out;
  ArvRun unknown = RunArv({"list", "--codepage", "CP9999", "NAMES.ARV"}, dir.path());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "arv: code page CP9999 is unknown (iconv --list names those known)\n");
}

TEST_F(NamesCommand, CreateThenExtractGivesTheSameNamesBack) {
  struct Case {
    const char* page;
    std::vector<std::string> names;  // as made on the host; upper case, so that they come back
  } cases[] = {
      {"CP437",
       {"\xc3\x89T\xc3\x89.TXT",
        "\xc3\x9c"
        "BER/CAF\xc3\x89.DOC",
        "A\xc3\x91O.\xc3\x87"}},
      {"850",
       {"\xc3\x9cN\xc3\x8f"
        "C\xc3\x98"
        "D\xc3\x89.TXT"}},                          // ÜNÏCØDÉ: 7 characters
      {"CP866", {"\xd0\x90\xd0\x91\xd0\x92.TXT"}},  // АБВ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TempDir work;
    for (const std::string& name : c.names) WriteHostFile(work / "in" / name, name);
    ArvRun create = RunArv({"create", "--codepage", c.page, "-C", "in", "A.ARV", "."}, work.path());
    ASSERT_EQ(create.status, 0) << create.err;
    ArvRun extract = RunArv({"extract", "--codepage", c.page, "-d", "out", "A.ARV"}, work.path());
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(Tree(work / "out"), Tree(work / "in"));
    for (const std::string& name : c.names) {
      EXPECT_EQ(ReadHostFile(work / "out" / name), name);
    }
  }
}

TEST_F(NamesCommand, CreateStoresUpperCaseInThePageAndNamesWhatItCannotHold) {
  WriteHostFile(dir / "in" / "caf\xc3\xa9.txt", "x");
  ArvRun create = RunArv({"create", "-C", "in", "A.ARV", "."}, dir.path());
  ASSERT_EQ(create.status, 0) << create.err;
  const std::string archive = ReadHostFile(dir / "A.ARV");
  EXPECT_TRUE(Has(archive, "CAF\x90.TXT")) << "stored in code page 437";

  WriteHostFile(dir / "more" / "s\xc3\xb8.txt", "x");  // ø: not in 437
  ArvRun refused = RunArv({"create", "-C", "more", "B.ARV", "."}, dir.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(Has(refused.err, "code page CP437 cannot hold (\"\xc3\xb8\")")) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "B.ARV"));
}

// The user's file is the entry's only when its name is the entry's ignoring case by characters:
// café.txt is CAFÉ.TXT's; Ċ.TXT is not Ě.TXT's, though their UTF-8 bytes differ only where the
// Windows character set folds case.
TEST_F(NamesCommand, ExistingFilesAreFoundByTheirCharacters) {
  WriteHostFile(dir / "d" / "caf\xc3\xa9.txt", "mine");
  WriteHostFile(dir / "d" / "\xc4\x8a.TXT", "mine too");
  Archive({Entry("CAF\x90.TXT", "new"), Entry("\xb7.TXT", "new")});  // 0xB7 is Ě in 852
  ArvRun run = RunArv({"extract", "--codepage", "852", "-d", "d", "NAMES.ARV"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "CAF\xc3\x89.TXT: skipped: the file exists")) << run.err;
  EXPECT_EQ(ReadHostFile(dir / "d" / "caf\xc3\xa9.txt"), "mine");
  EXPECT_EQ(ReadHostFile(dir / "d" / "\xc4\x8a.TXT"), "mine too");
  EXPECT_EQ(ReadHostFile(dir / "d" / "\xc4\x9a.TXT"), "new");
  EXPECT_EQ(Tree(dir / "d"),
            (std::vector<std::string>{"caf\xc3\xa9.txt", "\xc4\x8a.TXT", "\xc4\x9a.TXT"}));
}

// Names DOS could not hold: the same words from `create` and `extract`, and nothing written.
TEST_F(NamesCommand, NamesDosCannotHoldAreRefusedAlike) {
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {
      {"README.TXT ", "ends in a blank"},
      {"README.", "ends in a dot"},
      {".HIDDEN", "has no name before the extension"},
      {"LONGNAME1.TXT", "has more than 8 characters before the extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    WriteHostFile(work / "in" / c.name, "x");
    ArvRun create = RunArv({"create", "-C", "in", "A.ARV", "."}, work.path());
    EXPECT_EQ(create.status, 2);
    EXPECT_TRUE(Has(create.err, std::string("\"") + c.name + "\" " + c.why)) << create.err;

    WriteHostFile(work / "B.ARV", Text(Build({Entry(c.name, "x"), Entry("OK.TXT", "y")})[0]));
    ArvRun extract = RunArv({"extract", "-d", "out", "B.ARV"}, work.path());
    EXPECT_EQ(extract.status, 1);
    EXPECT_TRUE(Has(extract.err, std::string("refused: no DOS name: \"") + c.name + "\" " + c.why))
        << extract.err;
    EXPECT_EQ(Tree(work / "out"), std::vector<std::string>{"OK.TXT"});
  }
}

// Every stored name `extract` writes, `create` takes back, as the same DOS name; every one
// `extract` refuses, `create` refuses too, for the same reason (code page 437).
TEST_F(NamesCommand, ExtractAndCreateAgreeOnEveryName) {
  struct Case {
    std::string stored;
    std::string storedBack;  // what `create` stores for the extracted file; empty: refused
    const char* why;         // why both refuse it
  } cases[] = {
      {"README.TXT", "README.TXT", ""},
      {"readme.txt", "README.TXT", ""},
      {"12345678.123", "12345678.123", ""},
      {"NOEXT", "NOEXT", ""},
      {"!#$%&'()", "!#$%&'()", ""},
      {"-@^_`{}~.!#$", "-@^_`{}~.!#$", ""},
      {"caf\x82.txt", "CAF\x90.TXT", ""},  // é comes back as É
      {"\xff.TXT", "\xff.TXT", ""},        // the no-break space DOS names may hold
      {"\xe5X.TXT", "\xe4X.TXT", ""},      // σ (the byte a FAT entry writes as 05h): Σ
      {"\x98.TXT", "\x98.TXT", ""},        // ÿ: 437 holds no upper case of it
      {"A B.TXT", "", "has a character that DOS names cannot hold (\" \")"},
      {"A+B.TXT", "", "has a character that DOS names cannot hold (\"+\")"},
      {"A?.TXT", "", "has a character that DOS names cannot hold (\"?\")"},
      {"[A].TXT", "", "has a character that DOS names cannot hold (\"[\")"},
      {"A\x7f.TXT", "", "has a character that DOS names cannot hold (U+007F)"},
      {"\x01.TXT", "", "has a character that DOS names cannot hold (U+0001)"},
      {"CON.TXT", "", "is the name of a DOS device"},
      {"nul", "", "is the name of a DOS device"},
      {"LPT1.DOC", "", "is the name of a DOS device"},
      {"A.B.C", "", "has more than one dot"},
      {"ABCDEFGH.ABCD", "", "has an extension of more than 3 characters"},
      {"ABCDEFGHI", "", "has more than 8 characters before the extension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TempDir work;
    WriteHostFile(work / "A.ARV", Text(Build({Entry(c.stored, "x"), Entry("OK.TXT", "y")})[0]));
    ArvRun extract = RunArv({"extract", "-d", "out", "A.ARV"}, work.path());
    if (!c.storedBack.empty()) {
      ASSERT_EQ(extract.status, 0) << extract.err;
      const std::vector<std::string> written = Tree(work / "out");
      ASSERT_EQ(written.size(), 2u);
      ArvRun create = RunArv({"create", "-C", "out", "B.ARV", "."}, work.path());
      ASSERT_EQ(create.status, 0) << create.err;
      EXPECT_TRUE(Has(ReadHostFile(work / "B.ARV"), c.storedBack));
      continue;
    }
    EXPECT_EQ(extract.status, 1);
    EXPECT_TRUE(Has(extract.err, c.why)) << extract.err;
    EXPECT_EQ(Tree(work / "out"), std::vector<std::string>{"OK.TXT"});
    // The file `extract` would have written, made by hand (these names are ASCII: the host name
    // is the stored bytes).
    WriteHostFile(work / "in" / c.stored, "x");
    ArvRun create = RunArv({"create", "-C", "in", "B.ARV", "."}, work.path());
    EXPECT_EQ(create.status, 2);
    EXPECT_TRUE(Has(create.err, c.why)) << create.err;
    EXPECT_FALSE(fs::exists(work / "B.ARV"));
  }
}

}  // namespace
