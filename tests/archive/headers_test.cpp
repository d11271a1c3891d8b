/*
 * Feeds hand-built bytes through a file handle to ReadArchiveHeader and ReadBlockHeader and checks
 * the decoded fields, the result code and, for sound headers, where the file position ends up.
 * Most tests take a default VolumeHeader or Block from the builder, change what they need, turn it
 * into bytes and open them with OpenBytes. The refusal tables pin which defects yield an error and
 * which input, even when cut short, still returns 0.
 */
#include "archive/headers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/archive_codes.h"
#include "archive_builder.h"
#include "archive_fixture.h"
#include "fileservices/file_primitives.h"

namespace testarchive {
namespace {

class Headers : public ArchiveDrive {
 protected:
  // Opens bytes as a file and returns its handle, positioned at 0.
  int16_t OpenBytes(const std::string& bytes) {
    // Each call writes the same file, which is why the table loops close the handle before the
    // next case.
    Put("h.bin", bytes);
    int16_t handle = FileOpen("T:\\H.BIN", 0x20);
    // EXPECT is used because gtest's ASSERT macros need a function returning void; on failure the
    // caller still receives -1.
    EXPECT_NE(handle, -1);
    return handle;
  }
};

TEST_F(Headers, ArchiveHeaderFieldsAndPosition) {
  VolumeHeader v;
  v.flags = PosFirst | 0x1230;
  v.diskNumber = 0x0102;
  // The four extra bytes make the file 18 long, so a reader that takes too much would not stop at
  // 14.
  int16_t handle = OpenBytes(Bytes(v) + "rest");
  ArchiveHeader header;
  EXPECT_EQ(ReadArchiveHeader(handle, header), 0);
  // The magic is read as little-endian words: 'A' 0x41 and 'R' 0x52 give 0x5241, 'C' and 'V' give
  // 0x5643.
  EXPECT_EQ(header.magic[0], 0x5241);
  EXPECT_EQ(header.magic[1], 0x5643);
  EXPECT_EQ(header.version, 0x0200);
  EXPECT_EQ(header.headerSize, 14);
  EXPECT_EQ(header.flags, PosFirst | 0x1230u);
  EXPECT_EQ(header.diskNumber, 0x0102);
  EXPECT_EQ(FileSeek(handle, 0, 1), 14);  // left behind the 14 bytes
  FileClose(handle);
}

TEST_F(Headers, ArchiveHeaderRefusals) {
  auto with = [](auto change) {
    VolumeHeader v;
    change(v);
    return Bytes(v);
  };
  // Too few bytes for the magic counts as not an archive, but six bytes, magic and version, are
  // enough for a result of 0 although the flags are missing.
  const struct {
    const char* what;
    std::string bytes;
    uint16_t code;
  } cases[] = {
      {"empty file", "", ErrNotArchive},
      {"short file", "ARC", ErrNotArchive},
      {"block magic", with([](VolumeHeader& v) { v.magic = "BLCK"; }), ErrNotArchive},
      {"version 0x0201", with([](VolumeHeader& v) { v.version = 0x0201; }), ErrArchiveVersion},
      {"version 0x0100", with([](VolumeHeader& v) { v.version = 0x0100; }), ErrArchiveVersion},
      {"corrupted flags", with([](VolumeHeader& v) { v.flags = 0xFFFFFFFF; }), ErrCorrupted},
      {"flags 0", with([](VolumeHeader& v) { v.flags = 0; }), 0},
      {"truncated after version", Bytes(VolumeHeader{}).substr(0, 6), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t handle = OpenBytes(c.bytes);
    ArchiveHeader header;
    EXPECT_EQ(ReadArchiveHeader(handle, header), c.code);
    FileClose(handle);
  }
}

// Handle -1 is never open, so the result is DOS error 6, invalid handle, and not a format error.
// The block record must read as zero after the failure.
TEST_F(Headers, ReadFailureGivesTheDosCode) {
  ArchiveHeader archive;
  EXPECT_EQ(ReadArchiveHeader(-1, archive), 6);
  BlockHeader block;
  EXPECT_EQ(ReadBlockHeader(-1, block), 6);
  EXPECT_EQ(block.magic[0], 0);
}

TEST_F(Headers, BlockHeaderFieldsAndPosition) {
  Block b = Stored("SUB\\FILE.TXT", "data bytes", PosFirst | MethodCompressed | 0x400);
  b.attributes = 0x21;
  // A negative size has to come through unchanged: the reader neither rejects it nor treats it as
  // unsigned.
  b.unpackedSize = -5;
  int16_t handle = OpenBytes(Bytes(b));
  BlockHeader header;
  // Filling the record with 0x77 exposes any byte the reader leaves untouched. The name has 12
  // characters and its terminator is at index 12, so a zero at index 13 can only come from
  // clearing.
  std::memset(&header, 0x77, sizeof header);
  ASSERT_EQ(ReadBlockHeader(handle, header), 0);
  EXPECT_EQ(header.headerSize, 45 + 12);
  EXPECT_EQ(header.flags, PosFirst | MethodCompressed | 0x400u);
  EXPECT_EQ(header.dataSize, 10);
  EXPECT_STREQ(header.name, "SUB\\FILE.TXT");
  EXPECT_EQ(header.name[13], '\0');  // the record was cleared
  EXPECT_EQ(header.unpackedSize, -5);
  EXPECT_EQ(header.attributes, 0x21);
  EXPECT_EQ(header.dateTime, kSampleDateTime);
  EXPECT_EQ(header.crc, CrcOf("data bytes"));
  EXPECT_EQ(FileSeek(handle, 0, 1), 45 + 12);  // at the first data byte
  FileClose(handle);
}

// With 255 characters headerSize is 300, and strlen shows that the name is still terminated. An
// empty name is accepted too.
TEST_F(Headers, NameLengthsZeroAnd255) {
  for (size_t length : {size_t{0}, size_t{255}}) {
    Block b = Stored(std::string(length, 'N'), "x");
    int16_t handle = OpenBytes(Bytes(b));
    BlockHeader header;
    ASSERT_EQ(ReadBlockHeader(handle, header), 0);
    EXPECT_EQ(header.headerSize, 45 + length);
    EXPECT_EQ(std::strlen(header.name), length);
    FileClose(handle);
  }
}

TEST_F(Headers, BlockHeaderRefusals) {
  auto with = [](auto change) {
    Block b = Stored("A.TXT", "abc");
    change(b);
    return Bytes(b);
  };
  const struct {
    const char* what;
    std::string bytes;
    uint16_t code;
  } cases[] = {
      {"empty", "", ErrBlockHeader},
      {"archive magic", with([](Block& b) { b.magic = "ARCV"; }), ErrBlockHeader},
      {"garbage", std::string(60, 'g'), ErrBlockHeader},
      {"version 0x0201", with([](Block& b) { b.version = 0x0201; }), ErrArchiveVersion},
      {"version 0x0100", with([](Block& b) { b.version = 0x0100; }), ErrArchiveVersion},
      {"corrupted flags", with([](Block& b) { b.flags = 0xFFFFFFFF; }), ErrCorrupted},
      {"flags 0", with([](Block& b) { b.flags = 0; }), 0},
      // headerSize is not compared with the name's length
      {"headerSize disagrees", with([](Block& b) { b.headerSize = 99; }), 0},
      {"tail cut off", with([](Block&) {}).substr(0, 30), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t handle = OpenBytes(c.bytes);
    BlockHeader header;
    EXPECT_EQ(ReadBlockHeader(handle, header), c.code);
    FileClose(handle);
  }
}

TEST_F(Headers, TailCutOffLeavesZeros) {
  Block b = Stored("A.TXT", "abc");
  // The name ends at byte 22, and the 6 bytes after it still cover unpackedSize, which therefore
  // keeps its 3. The later fields must be zero, not leftovers, while the call itself succeeds.
  int16_t handle = OpenBytes(Bytes(b).substr(0, 17 + 5 + 6));  // name and 6 tail bytes
  BlockHeader header;
  ASSERT_EQ(ReadBlockHeader(handle, header), 0);
  EXPECT_EQ(header.unpackedSize, 3);
  EXPECT_EQ(header.attributes, 0);
  EXPECT_EQ(header.dateTime, 0u);
  EXPECT_EQ(header.crc, 0u);
  FileClose(handle);
}

}  // namespace
}  // namespace testarchive
