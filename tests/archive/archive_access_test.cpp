/*
 * Exercises opening an archive, walking its blocks and changing disks. Each test writes hand-built
 * bytes to a host file with Put, opens it under its T: path and checks the codes, the names seen
 * and the state left behind. The opened state lives in the fixture, which closes it after the
 * test. The multi-disk tests swap the host file from inside the callback and read the recorded
 * calls to see which disk was asked for.
 */
#include "archive/archive_access.h"

#include <gtest/gtest.h>

#include "archive/archive_codes.h"
#include "archive_builder.h"
#include "archive_fixture.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace testarchive {
namespace {

class ArchiveAccess : public ArchiveDrive {
 protected:
  // The archive is closed ahead of the base fixture's own teardown. A test that opened nothing
  // passes null here, which CloseArchive takes.
  void TearDown() override {
    CloseArchive(archive);
    ArchiveDrive::TearDown();
  }

  // Walks the whole archive; returns the code that ended the walk and the names seen.
  uint16_t Walk(std::vector<std::string>& names) {
    // A name is recorded only once its header was accepted, so the names also tell how far the
    // walk got before the code that ended it.
    BlockHeader header;
    uint16_t code = FirstBlock(archive, header);
    while (code == 0) {
      names.push_back(header.name);
      if (names.size() > 100) return 0xFFFF;  // a walk that does not end
      code = NextBlock(archive, header, RecordingCallback, 0);
    }
    return code;
  }

  ArchiveState* archive = nullptr;
};

TEST_F(ArchiveAccess, OpenRefusals) {
  // The archive header takes 14 bytes (4 + 2 + 2 + 4 + 2), so in a volume without blocks a start
  // of 14 leaves nothing to read.
  const struct {
    const char* what;
    std::string bytes;
    int32_t start;
    uint16_t code;
  } cases[] = {
      {"empty file", "", 0, ErrNotArchive},
      {"start at the end", Volume({}), 14, ErrNotArchive},
      {"start beyond the end", Volume({}), 1000, ErrNotArchive},
      {"negative start", Volume({}), -1, ErrCorrupted},
      {"version", Bytes(VolumeHeader{.version = 0x0100}), 0, ErrArchiveVersion},
      {"corrupted flags", Bytes(VolumeHeader{.flags = 0xFFFFFFFF}), 0, ErrCorrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("a.arv", c.bytes);
    // A non-null value beforehand proves that the failed open itself writes null.
    ArchiveState* opened = reinterpret_cast<ArchiveState*>(1);
    EXPECT_EQ(OpenArchive("T:\\A.ARV", &opened, true, c.start), c.code);
    EXPECT_EQ(opened, nullptr);
  }
  ArchiveState* opened = reinterpret_cast<ArchiveState*>(1);
  // A missing file answers with the DOS access code, not with ErrNotArchive.
  EXPECT_EQ(OpenArchive("T:\\MISSING.ARV", &opened, true, 0), dos::kAccessDenied);
  EXPECT_EQ(opened, nullptr);
}

TEST_F(ArchiveAccess, OpenWithoutMemoryGives8) {
  Put("a.arv", Volume({}));
  SetAllocationFailureAfter(0);
  ArchiveState* opened = reinterpret_cast<ArchiveState*>(1);
  EXPECT_EQ(OpenArchive("T:\\A.ARV", &opened, true, 0), dos::kNotEnoughMemory);
  // Set back right after the open, so that the forced failure does not reach later allocations.
  SetAllocationFailureAfter(-1);
  EXPECT_EQ(opened, nullptr);
}

TEST_F(ArchiveAccess, OpenStoresThePathInLowerCase) {
  Put("a.arv", Volume({Stored("X", "1")}));
  ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, false, 0), 0);
  EXPECT_STREQ(archive->path, "t:\\a.arv");
  EXPECT_FALSE(archive->shared);
  EXPECT_EQ(archive->startOffset, 0);
  // The current block is already set by the open: right behind the 14-byte archive header, before
  // any block is read.
  EXPECT_EQ(archive->blockOffset, 14);
  EXPECT_EQ(archive->header.diskNumber, 1);
  CloseArchive(nullptr);  // does nothing
}

TEST_F(ArchiveAccess, HeaderOnlyArchiveHasNoBlocks) {
  Put("a.arv", Volume({}));
  ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
  BlockHeader header;
  // A file that ends exactly where a block would begin is a regular end, not a damaged block
  // header.
  EXPECT_EQ(FirstBlock(archive, header), ErrEndOfArchive);
}

TEST_F(ArchiveAccess, WalkSingleVolumeEndsWithoutAskingForADisk) {
  Put("a.arv", Volume({Stored("ONE", "1"), Stored("TWO", std::string(300, '2')), Stored("E", "")}));
  ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
  std::vector<std::string> names;
  EXPECT_EQ(Walk(names), ErrEndOfArchive);
  EXPECT_EQ(names, (std::vector<std::string>{"ONE", "TWO", "E"}));
  // The volume is marked PosOnly by default, so its end is final and the callback is never called.
  EXPECT_TRUE(script.calls.empty());
}

TEST_F(ArchiveAccess, EmbeddedArchiveStartsAtItsOffset) {
  std::string prefix(20000, '\x90');
  Put("a.exe", prefix + Volume({Stored("IN.TXT", "inside")}));
  ASSERT_EQ(OpenArchive("T:\\A.EXE", &archive, true, 20000), 0);
  EXPECT_EQ(archive->startOffset, 20000);
  BlockHeader header;
  ASSERT_EQ(FirstBlock(archive, header), 0);
  EXPECT_EQ(archive->blockOffset, 20014);
  EXPECT_STREQ(header.name, "IN.TXT");
  // A seek by 0 from the current position tells where the file stands: behind the block's 45 fixed
  // bytes and the six of its name, where the data begins.
  EXPECT_EQ(FileSeek(archive->handle, 0, 1), 20014 + 45 + 6);
  EXPECT_EQ(NextBlock(archive, header, RecordingCallback, 0), ErrEndOfArchive);
}

TEST_F(ArchiveAccess, ReadBlockAtLeavesBlockOffsetAlone) {
  Put("a.arv", Volume({Stored("ONE", "1"), Stored("TWO", "2")}));
  ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
  BlockHeader header;
  // TWO begins behind the archive header (14), ONE's fixed header (45), its name (3) and its one
  // data byte, at 63.
  ASSERT_EQ(ReadBlockAt(archive, 14 + 45 + 3 + 1, header), 0);
  EXPECT_STREQ(header.name, "TWO");
  EXPECT_EQ(archive->blockOffset, 14);
}

// The walk over a damaged chain: the code that ends it, and how many blocks it saw first.
TEST_F(ArchiveAccess, DamagedChains) {
  Block good = Stored("GOOD", "good");
  // Changes apply to the header's fields alone: the ten data bytes are written whatever dataSize
  // says. The block takes 45 + 3 + 10 = 58 bytes, so a dataSize of 11 points one byte past the
  // file, and -48 cancels the header's own 48 bytes and leads back to the block's start.
  auto damaged = [](auto change) {
    Block b = Stored("BAD", "0123456789");
    change(b);
    return Bytes(b);
  };
  const struct {
    const char* what;
    std::string tail;  // behind the archive header and one good block
    uint16_t code;
    // The good block is counted in every case; the tail's block adds to it only where its header
    // is accepted.
    size_t blocks;
  } cases[] = {
      {"nothing more", "", ErrEndOfArchive, 1},
      {"archive header where a block begins", Bytes(VolumeHeader{}), ErrEndOfArchive, 1},
      {"garbage", std::string(50, 'z'), ErrBlockHeader, 1},
      {"a few stray bytes", "BL", ErrBlockHeader, 1},
      {"version", damaged([](Block& b) { b.version = 0x0201; }), ErrArchiveVersion, 1},
      {"corrupted flags", damaged([](Block& b) { b.flags = 0xFFFFFFFF; }), ErrCorrupted, 1},
      {"ends one byte past the file", damaged([](Block& b) { b.dataSize = 11; }), ErrCorrupted, 1},
      {"ends exactly at the file's end", damaged([](Block& b) { b.dataSize = 10; }),
       ErrEndOfArchive, 2},
      {"huge dataSize", damaged([](Block& b) { b.dataSize = 0x7FFFFFFF; }), ErrCorrupted, 1},
      // A block that would not move the walk forward.
      {"negative dataSize", damaged([](Block& b) { b.dataSize = -10; }), ErrCorrupted, 1},
      {"dataSize -1", damaged([](Block& b) { b.dataSize = -1; }), ErrCorrupted, 1},
      {"steps back onto itself", damaged([](Block& b) { b.dataSize = -48; }), ErrCorrupted, 1},
      {"steps back before itself",
       damaged([](Block& b) { b.dataSize = static_cast<int32_t>(0x80000000u); }), ErrCorrupted, 1},
      {"headerSize and dataSize 0", damaged([](Block& b) {
         b.headerSize = 0;
         b.dataSize = 0;
       }),
       ErrCorrupted, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("a.arv", Volume({good}) + c.tail);
    ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
    std::vector<std::string> names;
    EXPECT_EQ(Walk(names), c.code);
    EXPECT_EQ(names.size(), c.blocks);
    // Each round opens its own archive; the null keeps TearDown from closing the last one a second
    // time.
    CloseArchive(archive);
    archive = nullptr;
  }
}

// With both sizes 0 the next block would start where this one does. FirstBlock must refuse that
// itself, before any step to a next block.
TEST_F(ArchiveAccess, FirstBlockDamaged) {
  Block b = Stored("BAD", "x");
  b.headerSize = 0;
  b.dataSize = 0;
  Put("a.arv", Volume({b}));
  ASSERT_EQ(OpenArchive("T:\\A.ARV", &archive, true, 0), 0);
  BlockHeader header;
  EXPECT_EQ(FirstBlock(archive, header), ErrCorrupted);
}

// A set of three disks that share one host file: setup.arv starts as disk 1, and a change of disk
// means overwriting it.
class Volumes : public ArchiveAccess {
 protected:
  void SetUp() override {
    ArchiveAccess::SetUp();
    disks[1] = Volume(VolumeHeader{.flags = PosFirst, .diskNumber = 1},
                      {Stored("A1", "a"), Stored("A2", "aa")});
    disks[2] = Volume(VolumeHeader{.flags = PosMiddle, .diskNumber = 2}, {Stored("B1", "b")});
    disks[3] = Volume(VolumeHeader{.flags = PosLast, .diskNumber = 3}, {Stored("C1", "c")});
    Put("setup.arv", disks[1]);
  }

  // A callback that "inserts" the wanted disk: the host file under the path is replaced.
  void InsertWantedDisks() {
    script.onDisk = [this](const char*, uint16_t wanted) {
      // Other numbers count as a refusal, which also keeps the index inside the array and off its
      // empty element 0.
      if (wanted < 1 || wanted > 3) return false;
      Put("setup.arv", disks[wanted]);
      return true;
    };
  }

  // Indexed by disk number, 1 to 3.
  std::string disks[4];
};

TEST_F(Volumes, WalkFollowsEveryDisk) {
  InsertWantedDisks();
  ASSERT_EQ(OpenArchive("T:\\SETUP.ARV", &archive, true, 0), 0);
  std::vector<std::string> names;
  EXPECT_EQ(Walk(names), ErrEndOfArchive);
  EXPECT_EQ(names, (std::vector<std::string>{"A1", "A2", "B1", "C1"}));
  // Three disks take two changes, and the end of the last one asks for nothing.
  ASSERT_EQ(script.calls.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(script.calls[i].code, ProgressRetry);
    EXPECT_FALSE(script.calls[i].hasHeader);
    EXPECT_EQ(script.calls[i].data, "t:\\setup.arv");  // lower-cased
    // The count carries the wanted disk: 2 in the first call, 3 in the second.
    EXPECT_EQ(script.calls[i].count, i + 2);
  }
  EXPECT_EQ(archive->header.diskNumber, 3);
  EXPECT_EQ(archive->startOffset, 0);
}

// No onDisk is set here, and the request for disk 2 ends as a refusal. The blocks of disk 1 have
// been seen by then.
TEST_F(Volumes, RefusedDiskEndsTheWalkWith907AndLeavesNoVolume) {
  ASSERT_EQ(OpenArchive("T:\\SETUP.ARV", &archive, true, 0), 0);
  std::vector<std::string> names;
  EXPECT_EQ(Walk(names), ErrDiskAccess);
  EXPECT_EQ(names, (std::vector<std::string>{"A1", "A2"}));
  ASSERT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(script.calls[0].count, 2);
  // A handle of -1 marks a state without an open volume; it must still be fit for further calls
  // and for CloseArchive.
  EXPECT_EQ(archive->handle, -1);

  // Nothing on a state without a volume touches a file: each answers 907, again and again.
  BlockHeader header;
  EXPECT_EQ(ReadBlockAt(archive, 14, header), ErrDiskAccess);
  EXPECT_EQ(FirstBlock(archive, header), ErrDiskAccess);
  EXPECT_EQ(NextBlock(archive, header, RecordingCallback, 0), ErrDiskAccess);
  EXPECT_EQ(NextDisk(archive, RecordingCallback, 0), ErrDiskAccess);
  EXPECT_EQ(script.calls.size(), 1u);  // and nobody is asked for a disk again
}

// The callback agrees without replacing the file, so the volume opened next is disk 1 again where
// disk 2 is wanted.
TEST_F(Volumes, SameDiskStillInTheDriveGives907) {
  script.onDisk = [](const char*, uint16_t) { return true; };  // disk 1 stays
  ASSERT_EQ(OpenArchive("T:\\SETUP.ARV", &archive, true, 0), 0);
  std::vector<std::string> names;
  EXPECT_EQ(Walk(names), ErrDiskAccess);
  // The wrong volume is open, with the current block at its first block.
  EXPECT_NE(archive->handle, -1);
  EXPECT_EQ(archive->header.diskNumber, 1);
  EXPECT_EQ(archive->blockOffset, 14);
}

TEST_F(Volumes, MissingNextVolumeGives907) {
  // Agreeing with the file gone makes the next open fail. Unlike the wrong disk above, this leaves
  // no volume open.
  script.onDisk = [this](const char*, uint16_t) {
    std::filesystem::remove(dir / "setup.arv");
    return true;
  };
  ASSERT_EQ(OpenArchive("T:\\SETUP.ARV", &archive, true, 0), 0);
  std::vector<std::string> names;
  EXPECT_EQ(Walk(names), ErrDiskAccess);
  EXPECT_EQ(archive->handle, -1);
}

TEST_F(Volumes, NextDiskOnTheLastVolumeChangesNothing) {
  Put("setup.arv", disks[3]);
  ASSERT_EQ(OpenArchive("T:\\SETUP.ARV", &archive, true, 0), 0);
  // Kept for comparison: at the end of the set the open volume must not be given up, nor a disk
  // asked for.
  int16_t handle = archive->handle;
  EXPECT_EQ(NextDisk(archive, RecordingCallback, 0), ErrEndOfArchive);
  EXPECT_EQ(archive->handle, handle);
  EXPECT_TRUE(script.calls.empty());
}

TEST_F(Volumes, FirstBlockNeverChangesVolume) {
  InsertWantedDisks();
  // Marked PosFirst but without blocks: more disks follow and the callback stands ready to insert
  // them, yet FirstBlock reports the end. Moving on to another volume is left to NextBlock and
  // NextDisk.
  Put("setup.arv", Volume(VolumeHeader{.flags = PosFirst}, {}));
  ASSERT_EQ(OpenArchive("T:\\SETUP.ARV", &archive, true, 0), 0);
  BlockHeader header;
  EXPECT_EQ(FirstBlock(archive, header), ErrEndOfArchive);
  EXPECT_TRUE(script.calls.empty());
}

}  // namespace
}  // namespace testarchive
