/*
 * Builds archives with the writer and takes them apart again with a separate reader and the stream
 * decoder. Small helpers make entries, options and repeatable data; Build runs BuildArchive in
 * memory, and CheckVolumes walks the volumes of an archive and compares each block with its entry
 * and with the layout the writer reported. Other tests drive ArchiveStream with a source and a
 * sink of their own, or WriteArchive with real files. One test compares raw bytes, which ties the
 * format to fixed numbers.
 */
#include "producer/archive_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/headers.h"
#include "archive_bytes.h"
#include "platform/dos_stamp.h"
#include "stream_decoding.h"
#include "support/temp_dir.h"

namespace producer_test {
namespace {

Bytes FromString(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Data that coding can't be expected to shrink. The standard fixes the output of mt19937, so a
// seed gives the same bytes on any host and a failure can be repeated.
Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes s(size);
  for (uint8_t& b : s) b = static_cast<uint8_t>(random());
  return s;
}

// Data that shrinks well: one line of 41 bytes over and over, added whole and then cut. Text(100)
// appends three lines, 123 bytes, and drops the last 23.
Bytes Text(std::size_t size) {
  Bytes s;
  while (s.size() < size) {
    for (char c : std::string("installing files from disk, please wait\r\n")) s.push_back(c);
  }
  s.resize(size);
  return s;
}

ArchiveEntry Entry(std::string name, Bytes data, EntryMethod method = EntryMethod::Default) {
  ArchiveEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.attributes = 0x21;
  // Packed as date and time words with the seconds halved: 1995-06-15 is 0x1ECF and 12:34:56 is
  // 0x645C, which StoredEntryBytes expects as 5C 64 CF 1E.
  e.dateTime = PackDosStamp({1995, 6, 15, 12, 34, 56});
  // Default leaves the choice to ArchiveOptions::method; any other value wins over it for this
  // entry.
  e.method = method;
  return e;
}

ArchiveOptions Options(EntryMethod method, int64_t volumeSize = 0) {
  ArchiveOptions o;
  o.method = method;
  // Zero sets no limit, so the whole archive goes into one volume.
  o.volumeSize = volumeSize;
  return o;
}

std::vector<Bytes> Build(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options) {
  std::vector<Bytes> volumes;
  const ArchiveResult r = BuildArchive(entries, options, volumes);
  // An ASSERT can't be used in a function that returns a value, so after a failure the volumes
  // come back as they are and callers check their number before indexing.
  EXPECT_TRUE(r.ok) << r.error;
  return volumes;
}

TEST(ArchiveCrc, RegisterIsTheComplementOfTheCommonCrc) {
  const Bytes digits = FromString("123456789");
  // The usual CRC-32 of these digits is CBF43926; the archive keeps the register before the final
  // inversion, which is 340BC6D9. For no data it is still the starting value, all ones.
  EXPECT_EQ(ArchiveCrc(digits.data(), digits.size()), 0x340BC6D9u);
  EXPECT_EQ(ArchiveCrc(nullptr, 0), 0xFFFFFFFFu);
  const uint32_t half = ArchiveCrc(digits.data(), 4);
  // Because nothing is inverted at the end, the result for the first four digits can be passed
  // straight in to continue with the other five.
  EXPECT_EQ(ArchiveCrcUpdate(half, digits.data() + 4, 5), 0x340BC6D9u);
}

// Every byte of a one-entry archive, laid out by hand.
TEST(ArchiveWriter, StoredEntryBytes) {
  const std::vector<Bytes> volumes =
      Build({Entry("SUB\\A.TXT", FromString("123456789"))}, Options(EntryMethod::Store));
  ASSERT_EQ(volumes.size(), 1u);
  const Bytes expected = {'A',  'R',  'C',  'V',  0x00, 0x02, 14,  0,   0x01, 0,
                          0,    0,    1,    0,                         // volume header
                          'B',  'L',  'C',  'K',  0x00, 0x02, 54,  0,  // magic, version, headerSize
                          0x11, 0,    0,    0,                         // PosOnly | MethodStored
                          9,    0,    0,    0,                         // dataSize
                          9,    'S',  'U',  'B',  '\\', 'A',  '.', 'T', 'X',  'T',  // name
                          9,    0,    0,    0,                                      // unpackedSize
                          0,    0,    0,    0,                                      // reserved
                          0x21, 0,    0,    0,                         // attributes, reserved
                          0x5C, 0x64, 0xCF, 0x1E,                      // 12:34:56, 1995-06-15
                          0,    0,    0,    0,    0,    0,    0,   0,  // reserved
                          0xD9, 0xC6, 0x0B, 0x34,                      // crc register
                          '1',  '2',  '3',  '4',  '5',  '6',  '7', '8', '9'};
  // Comparing the whole volume also pins the reserved bytes to zero and the length to 14 + 54 + 9
  // = 77, with nothing behind the last block.
  EXPECT_EQ(volumes[0], expected);
}

TEST(ArchiveWriter, CompressedAndStoredEntriesReadBack) {
  // The two empty entries differ: the stored one has no data at all, while the compressed one must
  // still hold a stream that the decoder finishes after giving no bytes.
  const std::vector<ArchiveEntry> entries = {
      Entry("SETUPMN.EXE", Noise(20000, 1)),
      Entry("README.TXT", Text(30000)),
      Entry("EMPTY.DAT", {}),
      Entry("EMPTY.STO", {}, EntryMethod::Store),
      Entry("DATA\\RAW.BIN", Noise(1000, 2), EntryMethod::Store),
  };
  for (EncodeLevel level : {EncodeLevel::Fast, EncodeLevel::Best}) {
    // Applies to the entries left at Default; the two marked Store keep their own method.
    ArchiveOptions options = Options(EntryMethod::Compress);
    options.level = level;
    const std::vector<Bytes> volumes = Build(entries, options);
    ASSERT_EQ(volumes.size(), 1u);
    const ReadVolume v = ReadVolumeBytes(volumes[0]);
    ASSERT_TRUE(v.wellFormed);
    EXPECT_EQ(v.magic, "ARCV");
    EXPECT_EQ(v.flags, uint32_t{PosOnly});
    // An assertion, since the loop below indexes blocks and entries side by side.
    ASSERT_EQ(v.blocks.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const ReadBlock& b = v.blocks[i];
      const ArchiveEntry& e = entries[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(b.name, e.name);
      EXPECT_EQ(b.version, 0x0200);
      EXPECT_EQ(b.unpackedSize, static_cast<int32_t>(e.data.size()));
      EXPECT_EQ(b.attributes, e.attributes);
      EXPECT_EQ(b.dateTime, e.dateTime);
      // The register covers the data as stored, compressed or not.
      EXPECT_EQ(b.crc,
                ~static_cast<uint32_t>(crc32(0, b.data.data(), static_cast<uInt>(b.data.size()))));
      if (e.method == EntryMethod::Store) {
        EXPECT_EQ(b.flags, uint32_t{PosOnly | MethodStored});
        EXPECT_EQ(b.data, e.data);
      } else {
        EXPECT_EQ(b.flags, uint32_t{PosOnly | MethodCompressed});
        const Decoded d = DecodeStream(b.data);
        EXPECT_TRUE(d.finished);
        EXPECT_EQ(d.bytes, e.data);
      }
    }
    // The 30000 bytes of text must come out below 7500, so a coder that merely wraps its input
    // fails here although its stream would decode.
    EXPECT_LT(v.blocks[1].data.size(), v.blocks[1].unpackedSize / 4u);
  }
}

TEST(ArchiveWriter, NameLengths) {
  const struct {
    std::size_t length;
    bool ok;
    // The fixed 45 bytes plus the name, so 255 gives 300. The length is kept in one byte, which is
    // why 256 must be refused; the 0 in that case is not looked at.
    uint16_t headerSize;
  } cases[] = {{0, true, 45}, {1, true, 46}, {255, true, 300}, {256, false, 0}};
  for (const auto& c : cases) {
    std::vector<Bytes> volumes;
    const ArchiveResult r = BuildArchive({Entry(std::string(c.length, 'N'), FromString("x"))},
                                         Options(EntryMethod::Store), volumes);
    // Stops here on a mismatch, because the lines below read the first volume of a successful
    // build.
    ASSERT_EQ(r.ok, c.ok) << c.length;
    if (!c.ok) {
      EXPECT_FALSE(r.error.empty());
      continue;
    }
    const ReadVolume v = ReadVolumeBytes(volumes[0]);
    ASSERT_EQ(v.blocks.size(), 1u);
    EXPECT_EQ(v.blocks[0].headerSize, c.headerSize);
    EXPECT_EQ(v.blocks[0].name.size(), c.length);
  }
}

// Reads all volumes and checks what every split archive must hold; returns each entry's data
// as stored, its pieces joined in chain order.
std::vector<Bytes> CheckVolumes(const std::vector<Bytes>& volumes, const ArchiveResult& result,
                                const std::vector<ArchiveEntry>& entries, int64_t volumeSize,
                                std::vector<std::vector<uint32_t>>& pieceFlags) {
  std::vector<Bytes> stored(entries.size());
  pieceFlags.assign(entries.size(), {});
  // Both counters run on across volumes, since an entry may continue in the next one. piece
  // indexes the writer's layout list, which has one item for each block in the same order.
  std::size_t entry = 0;
  std::size_t piece = 0;
  bool inEntry = false;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE("volume " + std::to_string(i + 1));
    EXPECT_LE(static_cast<int64_t>(volumes[i].size()), volumeSize);
    const ReadVolume v = ReadVolumeBytes(volumes[i]);
    EXPECT_TRUE(v.wellFormed);
    EXPECT_EQ(v.diskNumber, i + 1);
    // The volume header says where the volume stands in the set: of three volumes the flags are
    // PosFirst, PosMiddle and PosLast, and a single one has PosOnly.
    const uint32_t position = volumes.size() == 1       ? PosOnly
                              : i == 0                  ? PosFirst
                              : i + 1 == volumes.size() ? PosLast
                                                        : PosMiddle;
    EXPECT_EQ(v.flags, position);
    for (const ReadBlock& b : v.blocks) {
      // The added 1 lets a block without data pass for an empty entry only; for others a size of 0
      // gives 0 and fails, as a header without data would waste the room.
      EXPECT_GT(b.dataSize + (entries.at(entry).data.empty() ? 1 : 0), 0) << "empty piece";
      EXPECT_EQ(b.name, entries[entry].name);
      // Each piece carries the size of the whole entry, not its own share.
      EXPECT_EQ(b.unpackedSize, static_cast<int32_t>(entries[entry].data.size()));
      EXPECT_EQ(b.attributes, entries[entry].attributes);
      EXPECT_EQ(b.dateTime, entries[entry].dateTime);
      EXPECT_LT(piece, result.pieces.size());
      // The check above only reports, so this condition is what keeps the index inside the list.
      if (piece < result.pieces.size()) {
        const PieceLayout& p = result.pieces[piece];
        EXPECT_EQ(p.entry, entry);
        EXPECT_EQ(p.diskNumber, i + 1);
        EXPECT_EQ(p.headerOffset, static_cast<int64_t>(b.offset));
        EXPECT_EQ(p.dataSize, b.dataSize);
        EXPECT_EQ(p.flags, b.flags);
      }
      ++piece;
      stored[entry].insert(stored[entry].end(), b.data.begin(), b.data.end());
      pieceFlags[entry].push_back(b.flags);
      // A piece marked as first or middle leaves the entry open, and the next block must then
      // belong to the same entry, even in another volume.
      inEntry = !IsFinalPosition(b.flags);
      if (!inEntry) {
        // Compared at the final piece alone, where the register must cover the stored bytes of all
        // the pieces joined.
        EXPECT_EQ(b.crc, ArchiveCrc(stored[entry].data(), stored[entry].size()));
        ++entry;
      }
    }
  }
  // The last block of the last volume has to close its entry.
  EXPECT_FALSE(inEntry);
  EXPECT_EQ(entry, entries.size());
  EXPECT_EQ(piece, result.pieces.size());
  return stored;
}

TEST(ArchiveWriter, VolumesSplitEntriesIntoPieces) {
  const uint32_t S = MethodStored;
  const uint32_t C = MethodCompressed;
  const struct {
    const char* what;
    std::vector<ArchiveEntry> entries;
    EntryMethod method;
    // In the sums below 14 is the volume header and 50 a block header with a five-letter name. So
    // 14 + 50 + 10 holds ten data bytes, and 25 bytes need three volumes.
    int64_t volumeSize;
    // Zero where the number depends on how well the data is coded; it is then not compared.
    std::size_t volumes;
    std::vector<std::vector<uint32_t>> flags;  // per entry, per piece; empty: not checked
  } cases[] = {
      {"three pieces: 10, 10 and 5 data bytes",
       {Entry("A.TXT", Text(25))},
       EntryMethod::Store,
       14 + 50 + 10,
       3,
       {{PosFirst | S, PosMiddle | S, PosLast | S}}},
      {"an entry that fills a volume exactly; the next starts a new one",
       {Entry("A.TXT", Text(10)), Entry("B.TXT", Text(3))},
       EntryMethod::Store,
       14 + 50 + 10,
       2,
       {{PosOnly | S}, {PosOnly | S}}},
      {"a one-byte tail piece",
       {Entry("A.TXT", Text(11))},
       EntryMethod::Store,
       14 + 50 + 10,
       2,
       {{PosFirst | S, PosLast | S}}},
      {"an empty entry needs only its header",
       {Entry("A.TXT", Text(10)), Entry("E.TXT", {}, EntryMethod::Store)},
       EntryMethod::Store,
       14 + 50 + 10 + 50,
       1,
       {{PosOnly | S}, {PosOnly | S}}},
      {"too little room left for a header and a byte moves on",
       {Entry("A.TXT", Text(5)), Entry("B.TXT", Text(5))},
       EntryMethod::Store,
       14 + 50 + 5 + 50,
       2,
       {{PosOnly | S}, {PosOnly | S}}},
      {"a compressed stream cut across many volumes",
       {Entry("SETUPMN.EXE", Noise(5000, 3)), Entry("TEXT\\BIG.TXT", Text(40000))},
       EntryMethod::Compress,
       1000,
       0,
       {}},
      {"mixed methods across volumes",
       {Entry("ONE.BIN", Noise(3000, 4), EntryMethod::Store), Entry("TWO.TXT", Text(9000)),
        Entry("THREE.BIN", Noise(2000, 5))},
       EntryMethod::Compress,
       1400,
       0,
       {}},
      {"no limit: one volume",
       {Entry("ONE.BIN", Noise(3000, 6)), Entry("TWO.TXT", Text(9000))},
       EntryMethod::Compress,
       0,
       1,
       {{PosOnly | C}, {PosOnly | C}}},
  };
  // Two cases differ by a single byte of need: with exactly 50 bytes left an empty entry still
  // fits, as its header is all it has, while an entry with data needs 51 and moves to the next
  // volume.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> volumes;
    const ArchiveResult r = BuildArchive(c.entries, Options(c.method, c.volumeSize), volumes);
    ASSERT_TRUE(r.ok) << r.error;
    if (c.volumes != 0) {
      EXPECT_EQ(volumes.size(), c.volumes);
    }
    std::vector<std::vector<uint32_t>> flags;
    // A case without a limit passes INT32_MAX, since CheckVolumes would otherwise hold each volume
    // against a size of 0.
    const std::vector<Bytes> stored =
        CheckVolumes(volumes, r, c.entries, c.volumeSize == 0 ? INT32_MAX : c.volumeSize, flags);
    if (!c.flags.empty()) {
      EXPECT_EQ(flags, c.flags);
    }
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const ArchiveEntry& e = c.entries[i];
      const EntryMethod method = e.method == EntryMethod::Default ? c.method : e.method;
      // Every piece, not just the first, names the method of its entry, and never both methods.
      for (uint32_t f : flags[i]) EXPECT_EQ(f & (S | C), method == EntryMethod::Store ? S : C);
      if (method == EntryMethod::Store) {
        EXPECT_EQ(stored[i], e.data) << e.name;
      } else {
        const Decoded d = DecodeStream(stored[i]);
        EXPECT_TRUE(d.finished);
        EXPECT_EQ(d.bytes, e.data) << e.name;
      }
    }
  }
}

// A compressed entry split into pieces is one stream: the decoder carries on across pieces.
TEST(ArchiveWriter, PiecesOfACompressedEntryDecodeInSequence) {
  const Bytes data = Text(60000);
  std::vector<Bytes> volumes;
  const ArchiveResult r =
      BuildArchive({Entry("T.TXT", data)}, Options(EntryMethod::Compress, 300), volumes);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_GT(volumes.size(), 3u);
  DecoderState* state = NewDecoderState();
  ASSERT_NE(state, nullptr);
  // Reset once, before the first piece. A reset for each volume would lose the history that later
  // pieces refer back to.
  ResetDecoder(*state);
  Bytes out;
  // 65535 is the most that the 16-bit output count can report, so one call can't deliver more than
  // fits.
  Bytes room(65535);
  int16_t more = 1;
  for (const Bytes& volume : volumes) {
    const ReadVolume v = ReadVolumeBytes(volume);
    ASSERT_EQ(v.blocks.size(), 1u);
    const Bytes& piece = v.blocks[0].data;
    // Counts within the current piece and so starts over with each volume, while the decoder state
    // carries on.
    uint16_t inPos = 0;
    // One call may fill the output before the piece is used up, so it is repeated with the same
    // piece. The loop ends when the input is consumed or the stream says it is complete.
    do {
      uint16_t outCount = 0;
      more = DecodeChunk(*state, piece.data(), room.data(), inPos, outCount,
                         static_cast<uint16_t>(piece.size()), 65535);
      out.insert(out.end(), room.begin(), room.begin() + outCount);
    } while (more == 1 && inPos < piece.size());
  }
  DeleteDecoderState(state);
  // The end of the stream must fall in the last piece; a 1 here would mean that the decoder still
  // waits for input.
  EXPECT_EQ(more, 0);
  EXPECT_EQ(out, data);
}

// Smaller: compressed only when that shrinks the entry; Compress keeps compressing regardless.
TEST(ArchiveWriter, SmallerStoresWhatDoesNotShrink) {
  const std::vector<ArchiveEntry> entries = {
      Entry("NOISE.BIN", Noise(5000, 3)),
      Entry("TEXT.TXT", Text(5000)),
      Entry("EMPTY.DAT", {}),
      Entry("FORCED.BIN", Noise(800, 4), EntryMethod::Compress),
  };
  // In the order of the entries. The empty one is stored because a coded stream takes at least
  // some bytes, which is more than none, and the forced one is compressed although noise doesn't
  // shrink.
  const uint32_t expected[] = {MethodStored, MethodCompressed, MethodStored, MethodCompressed};
  for (EncodeLevel level : {EncodeLevel::Fast, EncodeLevel::Best}) {
    ArchiveOptions options = Options(EntryMethod::Smaller);
    options.level = level;
    const std::vector<Bytes> volumes = Build(entries, options);
    ASSERT_EQ(volumes.size(), 1u);
    const ReadVolume v = ReadVolumeBytes(volumes[0]);
    ASSERT_EQ(v.blocks.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].name);
      EXPECT_EQ(v.blocks[i].flags, uint32_t{PosOnly} | expected[i]);
      if (expected[i] == MethodStored) {
        EXPECT_EQ(v.blocks[i].data, entries[i].data);
      } else {
        EXPECT_EQ(DecodeStream(v.blocks[i].data).bytes, entries[i].data);
      }
    }
  }
}

// Entries whose coded bytes outgrow what the writer holds in memory: the pieces, over volumes or
// in one, give back the data; one that does not shrink is read again and stored.
TEST(ArchiveWriter, LargeEntriesPassThroughATemporaryFile) {
  const std::vector<ArchiveEntry> entries = {
      Entry("FORCED.BIN", Noise(6 << 20, 7), EntryMethod::Compress),
      Entry("NOISE.BIN", Noise(5 << 20, 8)),
      Entry("TEXT.TXT", Text(3 << 20)),
  };
  const uint32_t methods[] = {MethodCompressed, MethodStored, MethodCompressed};
  // The same entries once without a limit and once split, so the path through the file is checked
  // for whole blocks and for pieces.
  for (int64_t volumeSize : {int64_t{0}, int64_t{1457664}}) {
    SCOPED_TRACE(volumeSize);
    const std::vector<Bytes> volumes = Build(entries, Options(EntryMethod::Smaller, volumeSize));
    ASSERT_EQ(volumes.size() > 1, volumeSize > 0);
    std::vector<Bytes> joined(entries.size());
    std::vector<uint32_t> flags(entries.size(), 0);
    // Not set back for each volume, because a volume may begin in the middle of an entry. Matching
    // names keep the index in place, and a name out of order runs it off the end and fails.
    std::size_t index = 0;
    for (const Bytes& volume : volumes) {
      const ReadVolume v = ReadVolumeBytes(volume);
      ASSERT_TRUE(v.wellFormed);
      for (const ReadBlock& b : v.blocks) {
        while (index < entries.size() && b.name != entries[index].name) ++index;
        ASSERT_LT(index, entries.size());
        joined[index].insert(joined[index].end(), b.data.begin(), b.data.end());
        flags[index] = b.flags & (MethodStored | MethodCompressed);
        EXPECT_EQ(b.unpackedSize, static_cast<int32_t>(entries[index].data.size()));
      }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].name);
      EXPECT_EQ(flags[i], methods[i]);
      if (methods[i] == MethodStored) {
        EXPECT_EQ(joined[i], entries[i].data);
      } else {
        EXPECT_EQ(DecodeStream(joined[i]).bytes, entries[i].data);
      }
    }
  }
}

// A source that gives other bytes the second time, or fails, ends the archive with the reason.
TEST(ArchiveStream, ASourceThatChangesOrFailsIsAnError) {
  // Hands out one set of bytes until it is rewound and another after that. With failRead the first
  // call succeeds and the next one fails, so the error comes in the middle of an entry.
  class Source : public EntryReader {
   public:
    Source(Bytes first, Bytes again, bool failRead)
        : first_(std::move(first)), again_(std::move(again)), failRead_(failRead) {}
    bool Read(uint8_t* into, std::size_t room, std::size_t& got, std::string& why) override {
      if (failRead_ && at_ > 0) {
        why = "input/output error";
        return false;
      }
      const Bytes& bytes = rewound_ ? again_ : first_;
      // Gives 0 once everything has been handed out. Rewind sets at_ back to 0 together with the
      // switch, so the difference can't go below zero when the second set is shorter.
      got = std::min(room, bytes.size() - at_);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at_), got, into);
      at_ += got;
      return true;
    }
    bool Rewind(std::string&) override {
      rewound_ = true;
      at_ = 0;
      return true;
    }

   private:
    Bytes first_, again_;
    bool failRead_;
    bool rewound_ = false;
    std::size_t at_ = 0;
  };
  const Bytes noise = Noise(600000, 9);
  Bytes changed = noise;
  // One bit differs and the length stays the same, so a comparison of sizes alone would miss the
  // change.
  changed[450000] ^= 1;
  const struct {
    const char* what;
    Bytes again;
    bool failRead;
    // The differing bytes appear only after a rewind, so the Store case expects its error too just
    // because the writer reads a stored entry twice.
    EntryMethod method;
    // A change found by the writer is reported with the entry's name; a failure of the reader
    // keeps the reader's own words.
    const char* error;
  } cases[] = {
      {"other bytes", changed, false, EntryMethod::Smaller, "NOISE.BIN: changed while it was read"},
      {"fewer bytes", Bytes(noise.begin(), noise.begin() + 1000), false, EntryMethod::Store,
       "NOISE.BIN: changed while it was read"},
      {"a failed read", noise, true, EntryMethod::Compress, "input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> volumes;
    // Collects the volumes in memory. Append adds to the newest volume, so BeginVolume has to come
    // first.
    struct Sink : VolumeSink {
      explicit Sink(std::vector<Bytes>& v) : volumes(v) {}
      bool BeginVolume(uint16_t, std::string&) override {
        volumes.emplace_back();
        return true;
      }
      bool Append(const uint8_t* data, std::size_t size, std::string&) override {
        volumes.back().insert(volumes.back().end(), data, data + size);
        return true;
      }
      // Accepts the call and changes nothing, which is enough here because the test looks at the
      // reported error and not at the bytes.
      bool Overwrite(int64_t, const uint8_t*, std::size_t, std::string&) override { return true; }
      bool EndVolume(bool, std::string&) override { return true; }
      std::vector<Bytes>& volumes;
    } sink(volumes);
    ArchiveOptions options = Options(c.method);
    ArchiveStream stream(options, sink);
    Source source(noise, c.again, c.failRead);
    StreamEntry entry;
    entry.name = "NOISE.BIN";
    EXPECT_FALSE(stream.Add(entry, source));
    // After a failed entry the archive can't be completed, and the attempt must not replace the
    // first error.
    EXPECT_FALSE(stream.Finish());
    EXPECT_FALSE(stream.result().ok);
    EXPECT_EQ(stream.result().error, c.error);
  }
}

// The progress told: rising counts per entry, in entry order, ending at each entry's size; the
// archive is the same as without being told.
TEST(ArchiveWriter, ProgressFollowsTheCoding) {
  const std::vector<ArchiveEntry> entries = {
      Entry("BIG.TXT", Text(700000)),
      Entry("SMALL.BIN", Noise(1000, 5), EntryMethod::Store),
      Entry("NOISE.BIN", Noise(300000, 6)),
  };
  for (EntryMethod method : {EntryMethod::Compress, EntryMethod::Smaller}) {
    ArchiveOptions options = Options(method, 200000);
    std::vector<std::pair<std::size_t, int64_t>> told;
    options.progress = [&told](std::size_t entry, int64_t done) { told.emplace_back(entry, done); };
    const std::vector<Bytes> volumes = Build(entries, options);
    // The second build has no progress function and must give the same volumes, byte for byte.
    EXPECT_EQ(volumes, Build(entries, Options(method, 200000)));
    ASSERT_FALSE(told.empty());
    EXPECT_GE(told.size(), 5u);  // the big entry more than once
    std::size_t entry = 0;
    int64_t done = 0;
    // Walks the reports with the entry they belong to. When the index moves on, the entry before
    // must have been reported up to its full size, and the new index must be the very next one.
    for (const auto& [index, bytes] : told) {
      if (index != entry) {
        EXPECT_EQ(done, static_cast<int64_t>(entries[entry].data.size()));
        EXPECT_EQ(index, entry + 1);
        entry = index;
        done = 0;
      }
      // Strictly rising, so a second reading of an entry, as when noise is coded first and then
      // stored, must not report its bytes again.
      EXPECT_GT(bytes, done);
      done = bytes;
    }
    // The loop checks an entry when the next one begins, so the last one has to be checked here.
    EXPECT_EQ(entry, entries.size() - 1);
    EXPECT_EQ(done, static_cast<int64_t>(entries.back().data.size()));
  }
}

TEST(ArchiveWriter, RefusesWhatCannotBeWritten) {
  const struct {
    const char* what;
    // Empty in the cases about sizes and offsets: those must be refused even when there is nothing
    // to write.
    std::vector<ArchiveEntry> entries;
    ArchiveOptions options;
  } cases[] = {
      {"volume too small for a header and one byte",
       {Entry("A.TXT", Text(100))},
       Options(EntryMethod::Store, 14 + 50)},
      {"volume smaller than its own header", {}, Options(EntryMethod::Store, 13)},
      {"negative volume size", {}, Options(EntryMethod::Store, -1)},
      {"negative start offset",
       {},
       [] {
         ArchiveOptions o;
         o.startOffset = -5;
         return o;
       }()},
      {"start offset leaves no room in the first volume",
       {},
       [] {
         ArchiveOptions o;
         o.startOffset = 1000;
         // The limit counts the bytes in front of the archive: 1000 plus the 14 of the volume
         // header is 1014, past 1010.
         o.volumeSize = 1010;
         return o;
       }()},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> volumes;
    const ArchiveResult r = BuildArchive(c.entries, c.options, volumes);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
}

class ArchiveFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return (dir / name).string(); }
  Bytes Read(const std::string& path) {
    const std::string s = ReadHostFile(path);
    return Bytes(s.begin(), s.end());
  }
  TempDir dir;
};

TEST_F(ArchiveFiles, ArchiveBehindOtherBytesOfItsFile) {
  const std::string prefix = "MZ" + std::string(98, '\x90');  // 100 bytes
  const std::vector<ArchiveEntry> entries = {Entry("SETUPMN.EXE", Text(3000))};
  const struct {
    const char* what;
    bool fileExists;
    int64_t startOffset;
    int64_t expectedStart;
    std::string expectedPrefix;
  } cases[] = {
      {"appended", true, kAppendToFile, 100, prefix},
      {"appended to a missing file", false, kAppendToFile, 0, ""},
      {"behind a longer gap, filled with zeros", true, 150, 150, prefix + std::string(50, '\0')},
      {"inside the file, replacing its tail", true, 20, 20, prefix.substr(0, 20)},
      {"in a new file", false, 10, 10, std::string(10, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("setup.exe");
    // The cases share one path, so the file of the case before has to go; removing a missing file
    // is no error.
    std::filesystem::remove(path);
    if (c.fileExists) WriteHostFile(path, prefix);
    ArchiveOptions options = Options(EntryMethod::Compress);
    options.startOffset = c.startOffset;
    const ArchiveResult r = WriteArchive(path, entries, options);
    ASSERT_TRUE(r.ok) << r.error;
    // The result gives the offset really used, which for an append is the old length of the file.
    EXPECT_EQ(r.startOffset, c.expectedStart);
    ASSERT_EQ(r.volumePaths, std::vector<std::string>{path});
    const Bytes file = Read(path);
    // Makes sure that the prefix can be cut out below without leaving the file.
    ASSERT_GT(file.size(), static_cast<std::size_t>(c.expectedStart));
    // Bytes before the start must survive and a gap must be zeros: a start of 150 behind 100 bytes
    // gives the prefix and 50 zeros, while a start of 20 keeps just the first 20.
    EXPECT_EQ(std::string(file.begin(), file.begin() + c.expectedStart), c.expectedPrefix);
    // The reader follows the chain to the end of the file, so old bytes left behind the archive
    // would count as a broken block.
    const ReadVolume v = ReadVolumeBytes(file, static_cast<std::size_t>(c.expectedStart));
    ASSERT_TRUE(v.wellFormed);
    ASSERT_EQ(v.blocks.size(), 1u);
    // The first block follows the 14-byte volume header, and its offset counts from the start of
    // the file, not of the archive.
    EXPECT_EQ(r.pieces.at(0).headerOffset, c.expectedStart + 14);
    EXPECT_EQ(DecodeStream(v.blocks[0].data).bytes, entries[0].data);
  }
}

TEST_F(ArchiveFiles, VolumeFilesAndTheFirstOneCountsItsPrefix) {
  const std::string path = Path("setup.exe");
  WriteHostFile(path, std::string(500, 'P'));
  const std::vector<ArchiveEntry> entries = {Entry("A.BIN", Noise(3000, 7)),
                                             Entry("B.TXT", Text(5000))};
  ArchiveOptions options = Options(EntryMethod::Compress, 1024);
  options.startOffset = kAppendToFile;
  const ArchiveResult r = WriteArchive(path, entries, options);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_GE(r.volumePaths.size(), 3u);
  std::vector<Bytes> volumes;
  for (std::size_t i = 0; i < r.volumePaths.size(); ++i) {
    EXPECT_EQ(r.volumePaths[i], VolumePath(path, static_cast<uint16_t>(i + 1)));
    Bytes file = Read(r.volumePaths[i]);
    EXPECT_LE(file.size(), 1024u);
    if (i == 0) {
      EXPECT_EQ(file.size(), 1024u);  // filled to the limit, prefix included
      // Cuts off the foreign bytes, so that this volume starts with its header like the others and
      // CheckVolumes can read it.
      file.erase(file.begin(), file.begin() + 500);
    }
    volumes.push_back(file);
  }
  EXPECT_EQ(VolumePath(path, 1), path);
  // The first volume keeps the path itself; later ones get their number added, starting with 2.
  EXPECT_EQ(VolumePath(path, 2), path + ".2");
  // Offsets in the first volume count from the start of its file.
  EXPECT_EQ(r.pieces.at(0).headerOffset, 514);
  std::vector<ArchiveResult> adjusted(1, r);
  for (PieceLayout& p : adjusted[0].pieces) {
    // Only the first file has the 500 bytes in front, so its offsets alone are moved back: 514
    // becomes 14, matching the volume without its prefix.
    if (p.diskNumber == 1) p.headerOffset -= 500;
  }
  std::vector<std::vector<uint32_t>> flags;
  const std::vector<Bytes> stored = CheckVolumes(volumes, adjusted[0], entries, 1024, flags);
  EXPECT_EQ(DecodeStream(stored[1]).bytes, entries[1].data);
}

TEST_F(ArchiveFiles, UnwritablePathIsAnError) {
  const ArchiveResult r =
      WriteArchive(Path("missing/dir/a.arv"), {Entry("A", Text(10))}, ArchiveOptions{});
  EXPECT_FALSE(r.ok);
  // Missing parent directories are not made, and the message must name the path that could not be
  // written.
  EXPECT_NE(r.error.find("missing/dir/a.arv"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace producer_test
