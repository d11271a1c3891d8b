/*
 * Runs DecodeEntryData on real files under a temporary directory mounted as drive C, then checks
 * its return value, the callback calls, the bytes written and the decoder state left behind. A
 * typical test encodes known data, hands the stream to OpenFiles, calls Decode and compares the
 * output with the source data. Record is the callback: it logs each call in the fixture's Recorder
 * with the file state at that moment, which is how the order of reads, reports and writes gets
 * checked. The system decoder is shared by the whole process and can stay active between calls, so
 * the fixture resets it before and after each test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decoder/chunk_decoder.h"
#include "decoder/test_stream.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "platform/memory.h"
#include "support/straight_line_decode.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Str(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// One callback call, with what could be seen from outside at that moment.
struct Event {
  uint16_t code;
  uint16_t count;
  std::string data;
  std::uintmax_t outputFileSize;  // bytes in the output file when the callback ran
  int32_t archivePosition;        // position of the archive handle when the callback ran
};

struct Recorder {
  std::vector<Event> events;
  std::filesystem::path outputFile;
  int16_t* archiveHandle = nullptr;
  int refuseAt = -1;            // index of the call to answer false
  int16_t switchToHandle = -1;  // after the first read, read from this handle instead
};

// Logs the call first and answers afterwards, so a refused call still counts as an event: refuseAt
// 0 leaves exactly one. With refuseAt at -1 no index matches and every call is accepted.
bool Record(uint16_t code, void* data, uint16_t count, void* context) {
  auto& r = *static_cast<Recorder*>(context);
  std::error_code ignored;
  const std::uintmax_t size =
      std::filesystem::exists(r.outputFile) ? std::filesystem::file_size(r.outputFile, ignored) : 0;
  // Seeking by 0 from the current position only asks where the handle stands. The data is copied,
  // so the event stays valid whatever happens to the caller's buffer later.
  r.events.push_back({code, count, std::string(static_cast<const char*>(data), count), size,
                      DosSeek(*r.archiveHandle, 0, 1)});
  // The switch comes after the event is stored, so that event still shows the old handle's
  // position. Going back to -1 makes it happen once.
  if (r.switchToHandle != -1 && code == ProgressRead) {
    *r.archiveHandle = r.switchToHandle;
    r.switchToHandle = -1;
  }
  return static_cast<int>(r.events.size()) - 1 != r.refuseAt;
}

std::vector<uint16_t> Counts(const std::vector<Event>& events, uint16_t code) {
  std::vector<uint16_t> counts;
  for (const Event& e : events) {
    if (e.code == code) counts.push_back(e.count);
  }
  return counts;
}

// What the straight-line loop produces from the first `limit` bytes of `stream`.
std::string ProducibleFrom(const Bytes& stream, std::size_t limit) {
  auto d = std::make_unique<StraightLineDecoder>();
  std::string out(1 << 20, '\0');
  const StraightLineResult r = StraightLineDecode(
      *d, stream.data(), limit, reinterpret_cast<uint8_t*>(out.data()), out.size());
  out.resize(r.outputSize);
  return out;
}

// The archive file ARCHIVE.BIN (a few bytes of something else, then the pieces) on drive C,
// opened and positioned at the first piece; the output file OUT.BIN created beside it.
class DecodeEntryDataTest : public ::testing::Test {
 protected:
  // Length of the "lead." prefix that OpenFiles writes; the two must change together. A start
  // other than 0 shows that reading begins at the handle's position, not at the start of the file.
  static constexpr int32_t kLead = 5;

  void SetUp() override {
    dos::UnmountAll();
    ASSERT_TRUE(dos::MountDrive('C', root.str()));
    // Drive numbers count from 0 for A, so 2 is C.
    dos::SelectDrive(2);
    ResetDecoder();
    recorder.outputFile = root / "OUT.BIN";
    // Points at the member, not at a copy of its value, so Record sees the handle that OpenFiles
    // stores later and can also replace it.
    recorder.archiveHandle = &archive;
  }
  // A handle of -1 counts as closed, so a test that closes one itself must set it to -1 or it is
  // closed twice. Files are closed while the drive is still mounted.
  void TearDown() override {
    if (archive != -1) FileClose(archive);
    if (output != -1) FileClose(output);
    dos::UnmountAll();
    SetAllocationFailureAfter(-1);
    ResetDecoder();
  }

  void OpenFiles(const Bytes& content) {
    WriteHostFile(root / "ARCHIVE.BIN", "lead." + Str(content));
    archive = FileOpen("C:\\ARCHIVE.BIN", 0);
    ASSERT_NE(archive, -1);
    ASSERT_EQ(FileSeek(archive, kLead, 0), kLead);
    output = FileCreate("C:\\OUT.BIN");
    ASSERT_NE(output, -1);
  }

  int32_t Decode(int32_t compressedSize, bool withCallback = true) {
    return DecodeEntryData(archive, output, compressedSize, withCallback ? Record : nullptr,
                           &recorder);
  }

  std::string Written() const { return ReadHostFile(root / "OUT.BIN"); }

  TempDir root;
  Recorder recorder;
  int16_t archive = -1;
  int16_t output = -1;
};

TEST_F(DecodeEntryDataTest, NothingToReadReadsNothingAndRunsNoDecoder) {
  OpenFiles(test_stream::Encode("unused"));
  EXPECT_EQ(Decode(0), 0);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].code, ProgressRead);
  EXPECT_EQ(recorder.events[0].count, 0);
  EXPECT_FALSE(IsDecoderActive(SystemDecoder()));
  EXPECT_EQ(FileSeek(archive, 0, 1), kLead);
}

TEST_F(DecodeEntryDataTest, EmptyStreamIsOneReadOneDecodeAndAnEmptyOutput) {
  // The piece is one byte long, so 0x77 lies past its end. The reported data must be the first
  // byte alone.
  OpenFiles({0xC2, 0x77});
  EXPECT_EQ(Decode(1), 0);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[0].code, ProgressRead);
  EXPECT_EQ(recorder.events[0].data, "\xC2");
  EXPECT_EQ(recorder.events[1].code, ProgressOutput);
  EXPECT_EQ(recorder.events[1].count, 0);
  EXPECT_FALSE(IsDecoderActive(SystemDecoder()));
  EXPECT_EQ(Written(), "");
}

TEST_F(DecodeEntryDataTest, ChunksAreReadReportedDecodedReportedAndWrittenInOrder) {
  // A stream of exactly 8193 bytes whose end code lies in its last byte.
  std::string data;
  Bytes stream;
  // The encoded size can't be chosen directly, so data sizes are tried until one gives 8193 bytes:
  // a full 8192-byte chunk plus one byte. The assertion below catches a search that finds none.
  for (std::size_t size = 7000; size < 9000 && stream.size() != 8193; ++size) {
    data = test_stream::Random(size, 21);
    stream = test_stream::Encode(data);
  }
  ASSERT_EQ(stream.size(), 8193u);
  OpenFiles(stream);

  EXPECT_EQ(Decode(8193), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(Written() == data);
  EXPECT_EQ(Counts(recorder.events, ProgressRead), (std::vector<uint16_t>{8192, 1}));
  std::string reported;
  std::uintmax_t written = 0;
  int32_t position = kLead;
  for (const Event& e : recorder.events) {
    if (e.code == ProgressRead) {
      // Runs from 5 to 8197 and then 8198. Taking off the lead and the count gives the chunk's
      // start in the stream: 8197 - 5 - 8192 = 0, then 8198 - 5 - 1 = 8192.
      position += e.count;
      EXPECT_EQ(e.archivePosition, position) << "reported after its read";
      EXPECT_TRUE(e.data == Str(stream).substr(static_cast<std::size_t>(position - kLead - e.count),
                                               e.count));
    } else {
      EXPECT_EQ(e.outputFileSize, written) << "reported before its write, after the one before";
      written += e.count;
      reported += e.data;
    }
  }
  EXPECT_TRUE(reported == data);
  EXPECT_EQ(recorder.events.front().code, ProgressRead);
  EXPECT_EQ(recorder.events[1].code, ProgressOutput)
      << "the first chunk is decoded before the second read";
}

TEST_F(DecodeEntryDataTest, OneChunkGivingMoreThanABufferIsDecodedInSeveralCalls) {
  const std::string data = test_stream::TextLike(30000, 3);
  const Bytes stream = test_stream::Encode(data);
  // Keeps the whole stream within one read, so the four outputs below can only come from repeated
  // decoding of the same chunk.
  ASSERT_LT(stream.size(), 8192u);
  OpenFiles(stream);
  EXPECT_EQ(Decode(static_cast<int32_t>(stream.size())), 30000);
  EXPECT_EQ(Counts(recorder.events, ProgressRead).size(), 1u);
  EXPECT_EQ(Counts(recorder.events, ProgressOutput),
            (std::vector<uint16_t>{8192, 8192, 8192, 30000 - 3 * 8192}));
  EXPECT_TRUE(Written() == data);
  EXPECT_FALSE(IsDecoderActive(SystemDecoder()));
}

// Decoding the whole stream through 8192-byte buffers: the input positions at which a call
// stopped with its buffer full. A piece ending at such a position leaves output held back.
std::vector<std::size_t> CutsWhereTheBufferFills(const Bytes& stream) {
  DecoderState* state = NewDecoderState();
  std::vector<std::size_t> cuts;
  Bytes out(kChunkSize);
  uint16_t inPos = 0;
  for (;;) {
    uint16_t outCount = 0;
    const int16_t more = DecodeChunk(*state, stream.data(), out.data(), inPos, outCount,
                                     static_cast<uint16_t>(stream.size()), kChunkSize);
    // A buffer that isn't full means the input ran out, and 0 means the stream ended; neither is a
    // cut.
    if (more == 0 || outCount < kChunkSize) break;
    cuts.push_back(inPos);
  }
  DeleteDecoderState(state);
  return cuts;
}

TEST_F(DecodeEntryDataTest, PiecesAcrossACutDeliverHeldOutputAndContinueTheStream) {
  std::string data;
  // Runs of 50 to 89 equal bytes, 20650 in total, so an 8192-byte buffer fills twice. Such runs
  // encode mostly as long matches, where a single code yields up to 32 bytes and can straddle the
  // end of a buffer.
  for (int i = 0; i < 300; ++i)
    data += std::string(static_cast<std::size_t>(50 + i % 40), "xyz"[i % 3]);
  const Bytes stream = test_stream::Encode(data);
  const std::vector<std::size_t> cuts = CutsWhereTheBufferFills(stream);
  ASSERT_FALSE(cuts.empty());
  const std::size_t cut = cuts.front();
  ASSERT_GT(cut, 0u);
  ASSERT_LT(cut, stream.size());
  OpenFiles(stream);

  const int32_t first = Decode(static_cast<int32_t>(cut));
  EXPECT_TRUE(IsDecoderActive(SystemDecoder())) << "waiting for the next piece";
  const std::vector<uint16_t> outputs = Counts(recorder.events, ProgressOutput);
  ASSERT_GE(outputs.size(), 2u);
  EXPECT_LT(outputs.back(), kChunkSize) << "held output is drained within the call";
  // The first call must deliver all that its input allows, including bytes that didn't fit in the
  // full buffer, rather than leave them for the next piece.
  EXPECT_EQ(first, static_cast<int32_t>(ProducibleFrom(stream, cut).size()));

  recorder.events.clear();
  // Neither the decoder nor the archive handle is reset here: the second piece depends on the tree
  // and window built by the first, and on the file position it left.
  const int32_t second = Decode(static_cast<int32_t>(stream.size() - cut));
  EXPECT_EQ(first + second, static_cast<int32_t>(data.size()));
  EXPECT_TRUE(Written() == data);
  EXPECT_FALSE(IsDecoderActive(SystemDecoder()));
}

TEST_F(DecodeEntryDataTest, StreamEndingBeforeThePieceDoesFails) {
  const Bytes stream = test_stream::Encode(test_stream::TextLike(5000));
  Bytes content = stream;
  // The extra 9000 bytes make the piece longer than one chunk, so a second read would still be due
  // when the stream ends. The single read expected below shows that the call fails before it.
  content.resize(stream.size() + 9000, 0x41);
  OpenFiles(content);
  EXPECT_EQ(Decode(static_cast<int32_t>(content.size())), -1);
  EXPECT_EQ(Counts(recorder.events, ProgressRead), (std::vector<uint16_t>{8192}));
  EXPECT_FALSE(IsDecoderActive(SystemDecoder()));
}

TEST_F(DecodeEntryDataTest, WithoutAnOutputFileEveryByteIsStillCounted) {
  const std::string data = test_stream::TextLike(20000, 6);
  const Bytes stream = test_stream::Encode(data);
  OpenFiles(stream);
  FileClose(output);
  output = -1;
  EXPECT_EQ(Decode(static_cast<int32_t>(stream.size())), 20000);
  std::string reported;
  for (const Event& e : recorder.events) {
    if (e.code == ProgressOutput) reported += e.data;
  }
  EXPECT_TRUE(reported == data);
  EXPECT_EQ(Written(), "");
}

TEST_F(DecodeEntryDataTest, WithoutACallbackTheOutputStillGoesToTheFile) {
  const std::string data = test_stream::TextLike(20000, 7);
  const Bytes stream = test_stream::Encode(data);
  OpenFiles(stream);
  EXPECT_EQ(Decode(static_cast<int32_t>(stream.size()), false), 20000);
  EXPECT_TRUE(Written() == data);
}

TEST_F(DecodeEntryDataTest, RefusedCallbacksEndTheCallAtOnce) {
  const std::string data = test_stream::TextLike(20000, 8);
  const Bytes stream = test_stream::Encode(data);
  // Event 0 is the read, 1 the first output and 2 the second. Refusing event 2 leaves 8192 bytes
  // in the file, because the first buffer was written before the second was reported.
  struct Case {
    const char* name;
    int refuseAt;
    std::size_t events;
    std::size_t written;
  } cases[] = {
      {"refused read: nothing decoded", 0, 1, 0},
      {"refused first output: not written", 1, 2, 0},
      {"refused second output", 2, 3, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused output can stop the decoder in mid-stream, and the next case must start from a new
    // stream.
    ResetDecoder();
    OpenFiles(stream);
    recorder = Recorder{{}, root / "OUT.BIN", &archive, c.refuseAt, -1};
    EXPECT_EQ(Decode(static_cast<int32_t>(stream.size())), -1);
    EXPECT_EQ(recorder.events.size(), c.events);
    EXPECT_EQ(Written().size(), c.written);
    if (c.refuseAt == 0) {
      EXPECT_FALSE(IsDecoderActive(SystemDecoder())) << "decoder not run";
    }
    FileClose(archive);
    FileClose(output);
    archive = output = -1;
  }
}

TEST_F(DecodeEntryDataTest, ReadFailureFails) {
  OpenFiles(test_stream::Encode(test_stream::TextLike(3000, 9)));
  int16_t closed = 57;
  // Cleared so that the 6 checked below must come from this call.
  LastError = 0;
  EXPECT_EQ(DecodeEntryData(closed, output, 100, Record, &recorder), -1);
  EXPECT_EQ(LastError, 6) << "invalid handle";
  EXPECT_TRUE(recorder.events.empty());
}

TEST_F(DecodeEntryDataTest, ArchiveEndingBeforeThePieceFails) {
  // The stream is cut short by the end of the file: the second read gives 0.
  const Bytes stream = test_stream::Encode(test_stream::TextLike(30000, 9));
  ASSERT_LT(stream.size(), 8192u);
  OpenFiles(Bytes(stream.begin(), stream.end() - 10));
  EXPECT_EQ(Decode(static_cast<int32_t>(stream.size())), -1);
  EXPECT_EQ(Counts(recorder.events, ProgressRead),
            (std::vector<uint16_t>{static_cast<uint16_t>(stream.size() - 10), 0}));
  // The end code was in the part cut off or incomplete, so the decoder is still waiting for input.
  EXPECT_TRUE(IsDecoderActive(SystemDecoder()));
}

TEST_F(DecodeEntryDataTest, FailedWriteEndsTheCall) {
  const Bytes stream = test_stream::Encode(test_stream::TextLike(20000, 10));
  OpenFiles(stream);
  FileClose(output);
  output = FileOpen("C:\\OUT.BIN", 0);  // read-only: every write fails
  ASSERT_NE(output, -1);
  EXPECT_EQ(Decode(static_cast<int32_t>(stream.size())), -1);
  // The output is reported before its write is tried, hence one event although nothing reaches the
  // file.
  EXPECT_EQ(Counts(recorder.events, ProgressOutput).size(), 1u);
}

TEST_F(DecodeEntryDataTest, ShortWriteOnAFullDiskEndsTheCall) {
  const Bytes stream = test_stream::Encode(test_stream::TextLike(30000, 12));
  OpenFiles(stream);
  // The lowered limit would hold for the rest of the process, so only a child gets it. It leaves
  // through _exit, which skips the test framework and TearDown; the parent still owns that
  // cleanup.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The file may grow to 10000 bytes: the second buffer is written only in part.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit comes back short or fails instead of killing
    // the child. The first buffer takes 8192 bytes, so 1808 of the second still fit.
    const rlimit limit{10000, 10000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int32_t result = Decode(static_cast<int32_t>(stream.size()), false);
    _exit(result == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Written().size(), 10000u);
}

TEST_F(DecodeEntryDataTest, NoBuffersMeansNoRead) {
  const Bytes stream = test_stream::Encode(test_stream::TextLike(3000, 13));
  OpenFiles(stream);
  // With 0 the first allocation fails, with 1 the second. Nothing is read either way, so the
  // archive stays at its start position and the next round needs no reopening.
  for (long granted : {0L, 1L}) {
    SetAllocationFailureAfter(granted);
    EXPECT_EQ(Decode(static_cast<int32_t>(stream.size())), -1);
    SetAllocationFailureAfter(-1);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(FileSeek(archive, 0, 1), kLead);
  }
}

TEST_F(DecodeEntryDataTest, TheArchiveHandleIsReadAnewForEveryChunk) {
  // Two volumes: after the first chunk, the caller's handle moves to the second file.
  const std::string data = test_stream::Random(12000, 14);
  const Bytes stream = test_stream::Encode(data);
  ASSERT_GT(stream.size(), 8192u);
  // The first file holds exactly one chunk, so a second read from the old handle would give 0 and
  // fail the call.
  OpenFiles(Bytes(stream.begin(), stream.begin() + 8192));
  WriteHostFile(root / "SECOND.BIN", Str(Bytes(stream.begin() + 8192, stream.end())));
  const int16_t second = FileOpen("C:\\SECOND.BIN", 0);
  ASSERT_NE(second, -1);
  recorder.switchToHandle = second;
  // Record overwrites the archive member during the call, so the first handle is kept here to be
  // closed. TearDown closes the second through the member.
  const int16_t first = archive;
  EXPECT_EQ(Decode(static_cast<int32_t>(stream.size())), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(Written() == data);
  FileClose(first);
}

}  // namespace
