// Archives as people find them: under any host name, a later disk of a set named first, a wrong
// disk given by hand, and an archive cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Opening, AnyHostNameOpens) {
  TempDir dir;
  const std::string archive = Text(Build({Entry("A.TXT", "a"), Entry("B.TXT", "b")})[0]);
  // Besides shell and pattern characters, the list has a name with a space and one longer than DOS
  // allows. All of them hold the same bytes, so only the name can make a run differ.
  for (const char* name : {"a+b.arv", "x[1].arv", "n=1.arv", "semi;colon.arv", "My Setup.arv",
                           "LongArchiveName.arv"}) {
    SCOPED_TRACE(name);
    WriteHostFile(dir / name, archive);
    ArvRun run = RunArv({"test", name}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "2 entries tested, all OK\n");
  }
}

TEST(Opening, SpannedSetsStartFromDiskOneAndGivenDisksAreChecked) {
  TempDir dir;
  std::vector<std::vector<uint8_t>> volumes =
      Build({Entry("ONE.DAT", Pattern(150000, 1)), Entry("TWO.DAT", Pattern(150000, 2))}, 100000);
  // Two entries of 150000 bytes are split at 100000 a volume. The last check needs a disk3
  // directory, so fewer than three volumes must stop the test here.
  ASSERT_GE(volumes.size(), 3u);
  WriteDisks(dir.path(), "SET.ARV", volumes);

  for (const char* command : {"list", "test", "extract"}) {
    ArvRun later = RunArv({command, "disk2/SET.ARV"}, dir.path());
    EXPECT_EQ(later.status, 2) << command;
    EXPECT_TRUE(
        Has(later.err, "arv: disk2/SET.ARV: disk 2 of a spanned archive: start from disk 1"))
        << command << "\n"
        << later.err;
  }
  // The extract run had no -d, so its output would have landed in dir itself. A refusal must come
  // before the first entry is written.
  EXPECT_FALSE(fs::exists(dir / "ONE.DAT"));

  // disk3 exists and belongs to the same set, so the refusal can only come from its disk number:
  // after disk 1 the run wants disk 2.
  ArvRun wrong = RunArv({"test", "--disk", "disk3", "disk1/SET.ARV"}, dir.path());
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(Has(wrong.err, "disk3: holds disk 3 of the archive, not disk 2")) << wrong.err;
}

TEST(Opening, ACutArchiveNamesTheEntryItEndsInside) {
  TempDir dir;
  std::vector<uint8_t> volume =
      Build({Entry("WHOLE.TXT", "whole"), Entry("CUT.BIN", Pattern(20000, 3))})[0];
  // CUT.BIN is the last entry and has 20000 bytes of data, so losing the final 5000 bytes ends the
  // archive inside it and leaves WHOLE.TXT intact.
  volume.resize(volume.size() - 5000);
  WriteHostFile(dir / "cut.arv", Text(volume));

  ArvRun list = RunArv({"list", "cut.arv"}, dir.path());
  EXPECT_EQ(list.status, 2);
  EXPECT_TRUE(Has(list.out, "CUT.BIN  (incomplete)")) << list.out;
  // The incomplete entry is counted too.
  EXPECT_TRUE(Has(list.out, "2 entries")) << list.out;

  ArvRun test = RunArv({"test", "cut.arv"}, dir.path());
  EXPECT_EQ(test.status, 2);
  EXPECT_TRUE(Has(test.err, "CUT.BIN: Corrupted archive file (the archive ends inside it)"))
      << test.err;
  // The total here includes the failed entry, whereas extract below counts only those that
  // succeeded: 2 tested with 1 failed, against 1 extracted and 1 failed.
  EXPECT_EQ(test.out, "2 entries tested, 1 failed\n");

  ArvRun extract = RunArv({"extract", "-d", "out", "cut.arv"}, dir.path());
  EXPECT_EQ(extract.status, 2);
  EXPECT_EQ(extract.out, "1 entry extracted, 1 failed\n");
  EXPECT_EQ(ReadHostFile(dir / "out/WHOLE.TXT"), "whole");
  // The part of CUT.BIN that could be read must not stay behind under its name.
  EXPECT_FALSE(fs::exists(dir / "out/CUT.BIN"));
}

}  // namespace
