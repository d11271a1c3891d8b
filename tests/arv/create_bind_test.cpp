// `arv create` (names, methods, spanning over disk directories), and `arv bind` with `arv info`
// on a small fake bootstrap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

// Runs the arv program on files in a temporary directory and judges it by exit status, printed
// text and the files it leaves. The create tests pack a small payload tree, then list, test or
// extract the result to see what was stored. The bind tests join an archive to a made-up bootstrap
// whose layout is known to the byte, so the offsets written into it can be checked exactly.
// Success is status 0; the refusals tested here give status 2 with a message on standard error.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CreateCommand : public ::testing::Test {
 protected:
  // The payload comes to 7000 + 5100 + 2500 = 14600 bytes, and the disk count expected by the
  // spanning test rests on that sum. The readme repeats one sentence so that it compresses well.
  // The two patterns have different seeds, so contents given to the wrong entry would show. Host
  // names are in lower or mixed case to exercise the change to upper case.
  void SetUp() override {
    WriteHostFile(dir / "payload/Setup.exe", Pattern(7000, 11));
    WriteHostFile(dir / "payload/readme.txt", Repeated("Read this first. ", 300));
    WriteHostFile(dir / "payload/sub/deeper/data.bin", Pattern(2500, 12));
    WriteHostFile(dir / "extra.ini", "[setup]\r\n");
  }
  TempDir dir;
};

TEST_F(CreateCommand, StoresUpperCaseDosNamesUnderTheDirectoryNamed) {
  ArvRun run = RunArv({"create", "-q", "OUT.ARV", "payload", "extra.ini"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  ArvRun list = RunArv({"list", "--json", "OUT.ARV"}, dir.path());
  ASSERT_EQ(list.status, 0) << list.err;
  // Directory contents in name order under the directory's own name, then the file named.
  std::size_t a = list.out.find("\"name\": \"PAYLOAD\\\\README.TXT\"");
  // The stored name has one backslash between its parts; JSON escapes it to two, and the C++
  // literal doubles those again to four.
  std::size_t b = list.out.find("\"name\": \"PAYLOAD\\\\SETUP.EXE\"");
  std::size_t c = list.out.find("\"name\": \"PAYLOAD\\\\SUB\\\\DEEPER\\\\DATA.BIN\"");
  std::size_t d = list.out.find("\"name\": \"EXTRA.INI\"");
  // Presence has to be settled before order: npos is the largest size_t, so a missing EXTRA.INI
  // would otherwise still pass as coming after the others.
  ASSERT_NE(a, std::string::npos) << list.out;
  ASSERT_NE(b, std::string::npos) << list.out;
  ASSERT_NE(c, std::string::npos) << list.out;
  ASSERT_NE(d, std::string::npos) << list.out;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_TRUE(Has(list.out, "\"method\": \"compressed\""));

  ArvRun extract = RunArv({"extract", "-q", "--keep-paths", "-d", "back", "OUT.ARV"}, dir.path());
  ASSERT_EQ(extract.status, 0) << extract.err;
  // The strings are compared inside EXPECT_TRUE, so a mismatch does not print thousands of binary
  // bytes. The left-hand paths are in upper case because extraction uses the stored names.
  EXPECT_TRUE(ReadHostFile(dir / "back/PAYLOAD/SUB/DEEPER/DATA.BIN") ==
              ReadHostFile(dir / "payload/sub/deeper/data.bin"));
  EXPECT_TRUE(ReadHostFile(dir / "back/PAYLOAD/SETUP.EXE") ==
              ReadHostFile(dir / "payload/Setup.exe"));
  EXPECT_TRUE(ReadHostFile(dir / "back/EXTRA.INI") == ReadHostFile(dir / "extra.ini"));
}

TEST_F(CreateCommand, StoreAndBestChooseTheMethod) {
  ASSERT_EQ(RunArv({"create", "S.ARV", "--store", "payload"}, dir.path()).status, 0);
  ASSERT_EQ(RunArv({"create", "B.ARV", "--best", "payload"}, dir.path()).status, 0);
  ArvRun stored = RunArv({"list", "--json", "S.ARV"}, dir.path());
  EXPECT_FALSE(Has(stored.out, "\"compressed\"")) << stored.out;
  EXPECT_EQ(RunArv({"test", "S.ARV"}, dir.path()).status, 0);
  EXPECT_EQ(RunArv({"test", "B.ARV"}, dir.path()).status, 0);
  // The 5100 repetitive bytes of the readme are what make the compressed archive smaller; the
  // pattern files offer little to gain.
  EXPECT_LT(fs::file_size(dir / "B.ARV"), fs::file_size(dir / "S.ARV"));
}

TEST_F(CreateCommand, NamesThatDoNotFitAreRefusedAndNothingIsWritten) {
  // This stem has 18 characters where 8 are allowed, and the next file has two dots. Both must be
  // named in the one run's messages, so create has to go on checking after the first bad name.
  WriteHostFile(dir / "payload/sub/much_too_long_name.txt", "x");
  WriteHostFile(dir / "payload/two.dots.txt", "x");
  ArvRun run = RunArv({"create", "OUT.ARV", "payload"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "much_too_long_name.txt: cannot be stored under a DOS 8.3 name"))
      << run.err;
  EXPECT_TRUE(Has(run.err, "two.dots.txt")) << run.err;
  EXPECT_FALSE(fs::exists(dir / "OUT.ARV"));
}

TEST_F(CreateCommand, NamesThatMeetInUpperCaseAreRefused) {
  // This differs from the fixture's readme.txt in case alone, so both would be stored as
  // PAYLOAD\README.TXT. The test needs a host file system that tells case apart; elsewhere this
  // write would replace the first file and no clash would arise.
  WriteHostFile(dir / "payload/README.TXT", "other");
  ArvRun run = RunArv({"create", "OUT.ARV", "payload"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, "README.TXT is already taken")) << run.err;
}

TEST_F(CreateCommand, SpansDiskDirectoriesThatExtractAgain) {
  // Storing keeps the sizes predictable: 14600 bytes of data need four volumes of 4000, with 1400
  // bytes to spare for the archive's own records. Compression would shrink the readme and could
  // change the count.
  ArvRun run =
      RunArv({"create", "--store", "--volume-size", "4000", "media/disk1/SETUP.ARV", "payload"},
             dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "4 disks")) << run.out;
  for (int disk = 1; disk <= 4; ++disk) {
    fs::path volume = dir / "media" / ("disk" + std::to_string(disk)) / "SETUP.ARV";
    ASSERT_TRUE(fs::exists(volume)) << volume;
    EXPECT_LE(fs::file_size(volume), 4000u);
  }
  // Only the first volume is named, so extract must find the other disks itself. SETUP.EXE has
  // 7000 bytes and cannot fit in one volume, so comparing it proves that a split entry is joined
  // correctly.
  ArvRun extract =
      RunArv({"extract", "--keep-paths", "-d", "out", "media/disk1/SETUP.ARV"}, dir.path());
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_TRUE(ReadHostFile(dir / "out/PAYLOAD/SETUP.EXE") ==
              ReadHostFile(dir / "payload/Setup.exe"));

  // The directory here is media, which has no final 1 to count up from for the later disks.
  ArvRun misplaced =
      RunArv({"create", "--volume-size", "4000", "media/SETUP.ARV", "payload"}, dir.path());
  EXPECT_EQ(misplaced.status, 2);
  EXPECT_TRUE(Has(misplaced.err, "ends in 1")) << misplaced.err;
}

// A stand-in for the bootstrap program: code, one configuration block, more code.
std::string FakeBootstrap(int blocks = 1, bool fillIntact = true) {
  // The block starts at 2 + 700 = 702, after the MZ mark and the first pattern. With its 148 bytes
  // and the 300 that follow, a one-block image is 1150 bytes long. Changing the prefix moves the
  // 702 that the bind test expects.
  std::string block = "\x53\x7e\x53\x7e";
  block.append(8, '\0');  // SelfOffset and ArchiveOffset not yet written
  block.append(8, '\0');
  block.append(128, fillIntact ? '\xaa' : '\xab');
  std::string image = "MZ" + Pattern(700, 21);
  for (int i = 0; i < blocks; ++i) image += block + Pattern(300, 22 + i);
  return image;
}

uint32_t DoubleWordAt(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  // Bytes are taken from the highest down, as the value is little-endian: BE 02 00 00 gives 0, 0,
  // 2 and then 0x2BE, which is 702. The cast matters where char is signed, since a byte such as
  // 0xBE would otherwise extend its sign over the upper bits. The caller must see that four bytes
  // exist at the position.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

class BindCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(dir / "BOOT.EXE", FakeBootstrap());
    // Mode 0750 is set explicitly so that the bound program can be checked for the same
    // permissions.
    fs::permissions(dir / "BOOT.EXE",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The entries unpack to 4000 + 900 bytes, the 4900 that info must report.
    std::vector<ArchiveEntry> entries = {
        Entry("SETUPMN.EXE", Repeated("installer ", 400), EntryMethod::Compress),
        Entry("BBRD1.BMP", Pattern(900, 23))};
    WriteHostFile(dir / "SETUPMN.ARV", Text(Build(entries)[0]));
  }
  TempDir dir;
};

TEST_F(BindCommand, BindsAndInfoReadsItBack) {
  ArvRun bind = RunArv({"bind", "-o", "SETUP.EXE", "BOOT.EXE", "SETUPMN.ARV"}, dir.path());
  ASSERT_EQ(bind.status, 0) << bind.err;
  const std::string boot = ReadHostFile(dir / "BOOT.EXE");
  const std::string bound = ReadHostFile(dir / "SETUP.EXE");
  const std::size_t blockAt = 702;
  // The sizes must agree before the offsets and substrings below are read, or a short file would
  // put them out of range.
  ASSERT_EQ(bound.size(), boot.size() + fs::file_size(dir / "SETUPMN.ARV"));
  EXPECT_EQ(DoubleWordAt(bound, blockAt + 4), blockAt);
  EXPECT_EQ(DoubleWordAt(bound, blockAt + 8), boot.size());
  // Only the two offsets changed; the archive follows unchanged.
  EXPECT_TRUE(bound.substr(0, blockAt + 4) == boot.substr(0, blockAt + 4));
  // The first 12 bytes of the block are the signatures and the two offsets; from there on the
  // bootstrap must be untouched.
  EXPECT_TRUE(bound.substr(blockAt + 12, boot.size() - blockAt - 12) == boot.substr(blockAt + 12));
  EXPECT_TRUE(bound.substr(boot.size()) == ReadHostFile(dir / "SETUPMN.ARV"));
  struct stat info {};
  stat((dir / "SETUP.EXE").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0750u);

  ArvRun show = RunArv({"info", "SETUP.EXE"}, dir.path());
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out,
            "Configuration block at 702\n"
            "  SelfOffset     702\n"
            "  ArchiveOffset  " +
                std::to_string(boot.size()) +
                "\n"
                "Archive appended at " +
                std::to_string(boot.size()) + ": sound, 2 entries, 4900 bytes unpacked\n");
  ArvRun test = RunArv({"test", "--offset", std::to_string(boot.size()), "SETUP.EXE"}, dir.path());
  EXPECT_EQ(test.status, 0) << test.err;

  // Named without its offset, the bound program opens all the same: its block says where.
  for (const char* command : {"list", "test", "extract"}) {
    ArvRun found = RunArv({command, "-q", "SETUP.EXE"}, dir.path());
    if (std::string(command) == "list") found = RunArv({command, "SETUP.EXE"}, dir.path());
    EXPECT_EQ(found.status, 0) << command << "\n" << found.err;
  }
  // Given a wrong offset, the message says where the archive is.
  ArvRun misplaced = RunArv({"list", "--offset", "1", "SETUP.EXE"}, dir.path());
  EXPECT_EQ(misplaced.status, 2);
  EXPECT_TRUE(Has(misplaced.err,
                  "Not an archive file (a bound program: its archive begins at "
                  "--offset " +
                      std::to_string(boot.size()) + ")"))
      << misplaced.err;

  // A bound program is no bootstrap to bind again.
  ArvRun again = RunArv({"bind", "-o", "TWICE.EXE", "SETUP.EXE", "SETUPMN.ARV"}, dir.path());
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(Has(again.err, "already carries an archive")) << again.err;
}

TEST_F(BindCommand, InfoOnThePlainBootstrapAndOnADamagedArchive) {
  ArvRun plain = RunArv({"info", "BOOT.EXE"}, dir.path());
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(Has(plain.out, "No archive appended")) << plain.out;

  ASSERT_EQ(RunArv({"bind", "-o", "SETUP.EXE", "BOOT.EXE", "SETUPMN.ARV"}, dir.path()).status, 0);
  std::string bound = ReadHostFile(dir / "SETUP.EXE");
  // Cutting the tail leaves the block and its offsets whole, so info still finds the archive and
  // describes it on standard output, while the error goes to standard error.
  bound.resize(bound.size() - 10);  // the last block now runs past the end of the file
  WriteHostFile(dir / "SETUP.EXE", bound);
  ArvRun damaged = RunArv({"info", "SETUP.EXE"}, dir.path());
  EXPECT_EQ(damaged.status, 2);
  EXPECT_TRUE(Has(damaged.out, "unsound")) << damaged.out;
  EXPECT_TRUE(Has(damaged.err, "Corrupted archive file")) << damaged.err;
}

TEST_F(BindCommand, BootstrapNeedsExactlyOneIntactBlock) {
  // The second block would start at 702 + 148 + 300 = 1150. The other image has one block with a
  // wrong fill, which must count as none rather than as a damaged one.
  WriteHostFile(dir / "TWO.EXE", FakeBootstrap(2));
  WriteHostFile(dir / "NONE.EXE", FakeBootstrap(1, false));
  ArvRun two = RunArv({"bind", "-o", "OUT.EXE", "TWO.EXE", "SETUPMN.ARV"}, dir.path());
  EXPECT_EQ(two.status, 2);
  EXPECT_TRUE(Has(two.err, "TWO.EXE: 2 configuration blocks found")) << two.err;
  ArvRun none = RunArv({"bind", "-o", "OUT.EXE", "NONE.EXE", "SETUPMN.ARV"}, dir.path());
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(Has(none.err, "NONE.EXE: no configuration block found")) << none.err;
  EXPECT_FALSE(fs::exists(dir / "OUT.EXE"));
}

TEST_F(BindCommand, OnlyASoundSingleVolumeArchiveIsBound) {
  WriteHostFile(dir / "JUNK.ARV", "not an archive");
  ArvRun junk = RunArv({"bind", "-o", "OUT.EXE", "BOOT.EXE", "JUNK.ARV"}, dir.path());
  EXPECT_EQ(junk.status, 2);
  EXPECT_TRUE(Has(junk.err, "JUNK.ARV: Not an archive file")) << junk.err;

  // 5000 bytes cannot fit in a volume of 3000, so the archive must span. All its disks are
  // written, so the refusal comes from the spanning and not from a volume that cannot be found.
  std::vector<ArchiveEntry> big = {Entry("BIG.DAT", Pattern(5000, 24))};
  WriteDisks(dir.path(), "SPAN.ARV", Build(big, 3000));
  ArvRun span = RunArv({"bind", "-o", "OUT.EXE", "BOOT.EXE", "disk1/SPAN.ARV"}, dir.path());
  EXPECT_EQ(span.status, 2);
  EXPECT_TRUE(Has(span.err, "Archive spans disks")) << span.err;
  EXPECT_FALSE(fs::exists(dir / "OUT.EXE"));
}

}  // namespace
