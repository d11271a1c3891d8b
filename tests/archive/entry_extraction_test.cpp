/*
 * Extracts stored entries and checks the output file, the returned code and the exact sequence of
 * callbacks. A test describes blocks, OpenWith writes them as a volume and makes the first one
 * current, and Extract runs with the recording callback, whose script can refuse a step or supply
 * the next disk. Later tests split an entry into pieces, first within one volume and then across
 * two. Failures are expected to leave no output file, though directories made on the way remain.
 */
#include "archive/entry_extraction.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_codes.h"
#include "archive_builder.h"
#include "archive_fixture.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace testarchive {
namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes, so chunks that are swapped or
// written twice show up: byte 0 is 0, while byte 8192, the start of the second chunk, is 32.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

class Extraction : public ArchiveDrive {
 protected:
  void TearDown() override {
    // The archive has to be closed while drive T is still mounted. Tests that loop over several
    // archives close each one themselves and set the pointer to null, so that this does not close
    // it a second time.
    CloseArchive(archive);
    ArchiveDrive::TearDown();
  }

  // Opens T:\A.ARV holding blocks, with the first block current.
  void OpenWith(const std::vector<Block>& blocks) {
    Put("a.arv", Volume(blocks));
    ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
    BlockHeader header;
    ASSERT_EQ(FirstBlock(archive, header), 0);
  }

  uint16_t Extract(const char* output = "T:\\OUT.BIN", bool ignoreChecksum = false) {
    return ExtractEntry(archive, output, ignoreChecksum, RecordingCallback, 0);
  }

  ArchiveState* archive = nullptr;
};

TEST_F(Extraction, StoredEntryMovesIn8192ByteChunksReportedBeforeTheyAreWritten) {
  std::string content = Pattern(20000);
  OpenWith({Stored("BIG.BIN", content)});
  size_t written = 0;
  script.onData = [&](const Call& call) {
    if (call.code == ProgressOutput) {
      // At each output report the file still has its earlier size: 0, then 8192, then 16384. A
      // refusal at this point therefore keeps the chunk out of the file.
      EXPECT_EQ(SizeOf("out.bin"), written);
      written += call.count;
    }
    return true;
  };
  EXPECT_EQ(Extract(), 0);
  // Start is 0, each chunk gives a 2 for the read and a 3 for the output, and finish is 1. 20000
  // bytes make three chunks: 8192, 8192 and 3616.
  EXPECT_EQ(script.Codes(), (std::vector<uint16_t>{0, 2, 3, 2, 3, 2, 3, 1}));
  EXPECT_EQ(script.Counts(ProgressRead), (std::vector<uint16_t>{8192, 8192, 3616}));
  EXPECT_EQ(script.Counts(ProgressOutput), (std::vector<uint16_t>{8192, 8192, 3616}));
  std::string reported;
  for (const Call& c : script.calls) {
    EXPECT_TRUE(c.hasHeader);
    EXPECT_EQ(c.name, "BIG.BIN");
    if (c.code == ProgressRead) reported += c.data;
  }
  EXPECT_EQ(reported, content);
  EXPECT_TRUE(SameBytes(Get("out.bin"), content));
  EXPECT_EQ(archive->blockOffset, 14);  // one piece: unchanged
}

TEST_F(Extraction, SuccessStampsTimeThenAttributes) {
  Block b = Stored("RO.TXT", "read only");
  b.attributes = 0x21;  // read-only: a time set afterwards could not be written
  b.dateTime = kSampleDateTime;
  OpenWith({b});
  ASSERT_EQ(Extract("T:\\RO.TXT"), 0);

  dos::Reply attributes = dos::GetAttributes("T:\\RO.TXT");
  ASSERT_TRUE(attributes.ok);
  // 0x27 picks out read-only, hidden, system and archive; 0x21 is read-only plus archive.
  EXPECT_EQ(attributes.value & 0x27, 0x21u);
  // The time is read through a handle, opened with mode 0 for reading because the file is now
  // read-only.
  dos::Reply open = dos::OpenFile("T:\\RO.TXT", 0);
  ASSERT_TRUE(open.ok);
  dos::Reply time = dos::GetFileTime(static_cast<uint16_t>(open.value));
  dos::CloseFile(static_cast<uint16_t>(open.value));
  ASSERT_TRUE(time.ok);
  EXPECT_EQ(time.value, kSampleDateTime);
}

TEST_F(Extraction, ZeroByteEntry) {
  const struct {
    const char* what;
    int32_t unpackedSize;
    uint32_t crc;
    uint16_t code;
  } cases[] = {
      {"empty and sound", 0, kCrcPreset, 0},
      {"size recorded as 1", 1, kCrcPreset, ErrCorrupted},
      {"crc of zero", 0, 0, ErrChecksum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Block b = Stored("EMPTY", "");
    b.unpackedSize = c.unpackedSize;
    b.crc = c.crc;
    OpenWith({b});
    script.calls.clear();
    EXPECT_EQ(Extract(), c.code);
    // Even without data there is one read and one output report, both with a count of 0.
    EXPECT_EQ(script.Codes(), (std::vector<uint16_t>{0, 2, 3, 1}));
    EXPECT_EQ(script.Counts(ProgressRead), (std::vector<uint16_t>{0}));
    EXPECT_EQ(Exists("out.bin"), c.code == 0);
    if (c.code == 0) {
      EXPECT_EQ(Get("out.bin"), "");
    }
    CloseArchive(archive);
    archive = nullptr;
  }
}

TEST_F(Extraction, FailuresDeleteTheOutput) {
  std::string content = Pattern(10000);
  const struct {
    const char* what;
    std::function<void(Block&)> change;
    bool ignoreChecksum;
    std::function<bool(const Call&)> onData;
    uint16_t code;
  } cases[] = {
      {"wrong crc", [](Block& b) { b.crc ^= 1; }, false, nullptr, ErrChecksum},
      {"wrong crc, checksum ignored", [](Block& b) { b.crc ^= 1; }, true, nullptr, 0},
      {"size recorded larger", [](Block& b) { b.unpackedSize += 1; }, false, nullptr, ErrCorrupted},
      {"size recorded larger, checksum ignored", [](Block& b) { b.unpackedSize += 1; }, true,
       nullptr, ErrCorrupted},
      {"no method bit", [](Block& b) { b.flags = PosOnly; }, false, nullptr, ErrUnknownMethod},
      {"ProgressRead refused", nullptr, false, [](const Call& c) { return c.code != ProgressRead; },
       ErrCorrupted},
      {"second ProgressOutput refused", nullptr, false,
       [n = 0](const Call& c) mutable { return c.code != ProgressOutput || ++n < 2; },
       ErrCorrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Block b = Stored("F.BIN", content);
    if (c.change) c.change(b);
    OpenWith({b});
    // The name exists beforehand, so a failure has to remove a file that was there earlier too,
    // and a success must leave none of its old bytes.
    Put("out.bin", "an older file that is truncated first");
    script.calls.clear();
    // The table is const, so the script gets a copy of the function, with its counter at 0.
    script.onData = c.onData;
    EXPECT_EQ(Extract("T:\\OUT.BIN", c.ignoreChecksum), c.code);
    EXPECT_EQ(Exists("out.bin"), c.code == 0);
    if (c.code == 0) {
      EXPECT_TRUE(SameBytes(Get("out.bin"), content));
    }
    std::vector<uint16_t> codes = script.Codes();
    ASSERT_FALSE(codes.empty());
    // Start and finish frame the calls on failure as well, so a caller can rely on a finish for
    // each start.
    EXPECT_EQ(codes.front(), ProgressStart);
    EXPECT_EQ(codes.back(), ProgressFinish);
    CloseArchive(archive);
    archive = nullptr;
  }
}

TEST_F(Extraction, UnknownMethodReadsNoData) {
  Block b = Stored("F.BIN", "data");
  b.flags = PosOnly;
  OpenWith({b});
  EXPECT_EQ(Extract(), ErrUnknownMethod);
  // The method is judged before the first read, so start is followed directly by finish.
  EXPECT_EQ(script.Codes(), (std::vector<uint16_t>{0, 1}));
}

TEST_F(Extraction, ArchiveThatEndsEarlyIsCorrupted) {
  std::string content = Pattern(10000);
  // 14 bytes of volume header, 50 of block header (45 plus the five letters of the name) and 9000
  // of the 10000 data bytes are kept.
  Put("a.arv", Volume({Stored("F.BIN", content)}).substr(0, 14 + 50 + 9000));
  ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
  // The walk would refuse this block; the extraction itself must cope with the short data.
  EXPECT_EQ(Extract(), ErrCorrupted);
  // The reads give 8192 and 808 bytes, and the third, which gives nothing, shows that the data has
  // ended.
  EXPECT_EQ(script.Counts(ProgressRead), (std::vector<uint16_t>{8192, 808, 0}));
  EXPECT_FALSE(Exists("out.bin"));
}

TEST_F(Extraction, OutputNeverGrowsPastTheRecordedSize) {
  std::string content = Pattern(30000);
  // The limits are nothing at all, less than a chunk, exactly one chunk, a point inside the third
  // chunk, and one byte less than the data.
  for (int32_t recorded : {0, 100, 8192, 20000, 29999}) {
    SCOPED_TRACE(recorded);
    Block b = Stored("BIG.BIN", content);
    b.unpackedSize = recorded;
    OpenWith({b});
    script.calls.clear();
    script.onData = [&](const Call& c) {
      if (c.code == ProgressOutput) {
        EXPECT_LE(SizeOf("out.bin") + c.count, size_t(recorded));
      }
      return true;
    };
    // The checksum is ignored so that the recorded size alone has to stop the output.
    EXPECT_EQ(Extract("T:\\OUT.BIN", true), ErrCorrupted);
    size_t offered = 0;
    for (uint16_t n : script.Counts(ProgressOutput)) offered += n;
    EXPECT_LE(offered, size_t(recorded));
    EXPECT_FALSE(Exists("out.bin"));
    CloseArchive(archive);
    archive = nullptr;
  }
}

TEST_F(Extraction, MissingDirectoriesAreMadeAndStayAfterAFailure) {
  Block b = Stored("F.TXT", "text");
  b.crc = 0;
  OpenWith({b});
  EXPECT_EQ(Extract("T:\\NEW\\SUB\\F.TXT"), ErrChecksum);
  EXPECT_TRUE(std::filesystem::is_directory(Host("new/sub")));
  EXPECT_FALSE(Exists("new/sub/f.txt"));
}

TEST_F(Extraction, OutputThatCannotBeCreatedGives5AndNoCallback) {
  OpenWith({Stored("F.TXT", "text")});
  // Two ways to fail: a parent that is a file, and an output name that is already a directory.
  // Both come before the start report, so no callback is made at all.
  Put("file", "a file where a directory is wanted");
  EXPECT_EQ(Extract("T:\\FILE\\F.TXT"), dos::kAccessDenied);
  std::filesystem::create_directory(dir / "dir");
  EXPECT_EQ(Extract("T:\\DIR"), dos::kAccessDenied);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dir"));
}

TEST_F(Extraction, WithoutAnOutputNameTheStoredNameCountsFromTheCurrentDirectory) {
  OpenWith({Stored("SUB\\F.TXT", "text")});
  // The stored name is relative, so the current directory decides where the file goes and has to
  // be on drive T.
  DosChangeDir("T:\\");
  ASSERT_EQ(LastError, 0);
  EXPECT_EQ(ExtractEntry(archive, nullptr, false, RecordingCallback, 0), 0);
  EXPECT_EQ(Get("sub/f.txt"), "text");
}

TEST_F(Extraction, SplitEntryInOneVolume) {
  std::string first = Pattern(9000);
  std::string second = "the rest";
  Block one = Stored("SPLIT.BIN", first, PosFirst | MethodStored);
  Block two = Stored("SPLIT.BIN", second, PosLast | MethodStored);
  // Both pieces record the size of the whole entry, 9008 bytes, not their own.
  one.unpackedSize = two.unpackedSize = static_cast<int32_t>(first.size() + second.size());
  two.crc = CrcOf(first + second);
  two.attributes = 0x20;
  one.crc = 0;  // only the last piece's crc counts
  OpenWith({one, two, Stored("NEXT", "n")});
  EXPECT_EQ(Extract(), 0);
  EXPECT_TRUE(SameBytes(Get("out.bin"), first + second));
  // Each piece is read on its own: 9000 bytes give 8192 and 808, and the 8 bytes of the second are
  // not joined to the chunk before.
  EXPECT_EQ(script.Counts(ProgressRead), (std::vector<uint16_t>{8192, 808, 8}));
  EXPECT_EQ(archive->blockOffset, 14 + 45 + 9 + 9000);  // the last piece
  BlockHeader header;
  // The last piece is now the current block, so the walk goes on with the entry after it instead
  // of meeting the second piece again.
  ASSERT_EQ(NextBlock(archive, header, RecordingCallback, 0), 0);
  EXPECT_STREQ(header.name, "NEXT");
}

// The entry starts on disk 1 and ends on disk 2. SetUp writes just the first volume to the drive
// and keeps the second as bytes in disk2, for a test to put in its place when asked.
class SplitAcrossVolumes : public Extraction {
 protected:
  void SetUp() override {
    Extraction::SetUp();
    Block one = Stored("SPLIT.BIN", first, PosFirst | MethodStored);
    Block two = Stored("SPLIT.BIN", second, PosLast | MethodStored);
    one.unpackedSize = two.unpackedSize = static_cast<int32_t>(first.size() + second.size());
    two.crc = CrcOf(first + second);
    disk2 = Volume(VolumeHeader{.flags = PosLast, .diskNumber = 2}, {two, Stored("AFTER", "a")});
    Put("a.arv", Volume(VolumeHeader{.flags = PosFirst}, {one}));
    ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
    BlockHeader header;
    ASSERT_EQ(FirstBlock(archive, header), 0);
  }

  std::string first = Pattern(12000);
  std::string second = Pattern(5000);
  std::string disk2;
};

TEST_F(SplitAcrossVolumes, RefusedDiskGives907AndNoPartialFile) {
  EXPECT_EQ(Extract(), ErrDiskAccess);
  EXPECT_FALSE(Exists("out.bin"));
  // 12000 bytes give two pairs of reports, then 4 asks for the next disk. No onDisk is set, so the
  // answer is no, and the finish report still follows.
  EXPECT_EQ(script.Codes(), (std::vector<uint16_t>{0, 2, 3, 2, 3, 4, 1}));
}

TEST_F(SplitAcrossVolumes, InsertedDiskCompletesTheEntry) {
  script.onDisk = [this](const char* path, uint16_t wanted) {
    EXPECT_STREQ(path, "t:\\a.arv");
    EXPECT_EQ(wanted, 2);
    // Writing the second volume over the same file stands for changing the disk; it must be there
    // before the answer is true.
    Put("a.arv", disk2);
    return true;
  };
  EXPECT_EQ(Extract(), 0);
  EXPECT_TRUE(SameBytes(Get("out.bin"), first + second));
  EXPECT_EQ(archive->header.diskNumber, 2);
  // The current block is now the first one of the second volume, directly behind its 14-byte
  // header.
  EXPECT_EQ(archive->blockOffset, 14);
  BlockHeader header;
  ASSERT_EQ(NextBlock(archive, header, RecordingCallback, 0), 0);
  EXPECT_STREQ(header.name, "AFTER");
}

TEST(CopyStored, WithoutMemoryReadsNothing) {
  // From here on the first allocation fails. The setting is global, so it is switched off again
  // right after the call, before other tests can run into it.
  SetAllocationFailureAfter(0);
  int calls = 0;
  auto count = [](uint16_t, void*, uint16_t, void* context) {
    ++*static_cast<int*>(context);
    return true;
  };
  EXPECT_EQ(CopyStored(-1, -1, 100, count, &calls), -1);
  SetAllocationFailureAfter(-1);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace testarchive
