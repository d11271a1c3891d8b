// Real short writes: a child process whose file size limit (RLIMIT_FSIZE) lets the output file
// take only part of a chunk, as a full disk would.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive_builder.h"
#include "archive_fixture.h"
#include "fileservices/file_primitives.h"
#include "support/child_process.h"

namespace testarchive {
namespace {

constexpr rlim_t kLimit = 10000;  // the second 8192-byte chunk is cut to 1808 bytes

// What body returned in a forked child; -1 when the child died.
int32_t InChild(const std::function<int32_t()>& body) {
  return support::InChild(body).value_or(-1);
}

void LimitFileSize(rlim_t size) {
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails or falls short instead
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = size;
  setrlimit(RLIMIT_FSIZE, &limit);
}

std::string Content() {
  std::string s(20000, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 13 + i / 256);
  return s;
}

class ShortWrite : public ArchiveDrive {
 protected:
  void SetUp() override {
    ArchiveDrive::SetUp();
    Put("a.arv", Volume({Stored("OUT.BIN", content)}));
  }

  // Extracts the entry in a child with the file size limit; returns the result code, or a
  // negative value when the script was not followed.
  int32_t ExtractLimited(std::function<bool(int16_t*)> onShortWrite) {
    return InChild([&]() -> int32_t {
      ArchiveState* archive = nullptr;
      BlockHeader header;
      if (OpenArchive("T:\\A.ARV", &archive, true, 0) != 0) return -2;
      if (FirstBlock(archive, header) != 0) return -3;
      LimitFileSize(kLimit);
      script.onShortWrite = onShortWrite;
      uint16_t code = ExtractEntry(archive, "T:\\OUT.BIN", false, RecordingCallback, 0);
      CloseArchive(archive);
      if (script.Codes() != expectedCodes) return -4;
      return code;
    });
  }

  std::string content = Content();
  std::vector<uint16_t> expectedCodes;
};

// A write that fell short is the disk's fault, never a corrupt archive.
TEST_F(ShortWrite, RefusedRetryFailsTheEntry) {
  expectedCodes = {0, 2, 3, 2, 3, 4, 1};
  EXPECT_EQ(ExtractLimited([](int16_t*) { return false; }), dos::kWriteFault);
  EXPECT_FALSE(Exists("out.bin"));
}

TEST_F(ShortWrite, RetryWritesTheWholeBufferOnceMore) {
  expectedCodes = {0, 2, 3, 2, 3, 4, 2, 3, 1};
  EXPECT_EQ(ExtractLimited([](int16_t*) {
              LimitFileSize(RLIM_INFINITY);  // room was made
              return true;
            }),
            0);
  // The part of the chunk that the short write kept is not repeated.
  EXPECT_TRUE(SameBytes(Get("out.bin"), content));
}

TEST_F(ShortWrite, RetryThatFallsShortAgainFails) {
  expectedCodes = {0, 2, 3, 2, 3, 4, 1};
  EXPECT_EQ(ExtractLimited([](int16_t*) { return true; }), dos::kWriteFault);
  EXPECT_FALSE(Exists("out.bin"));
}

TEST_F(ShortWrite, CallbackMayHandOverAnotherFile) {
  expectedCodes = {0, 2, 3, 2, 3, 4, 2, 3, 1};
  // The new handle takes the whole chunk and the rest of the piece; the child closes it after
  // the extraction, which proves that the extraction closed only the file it created.
  int32_t code = InChild([&]() -> int32_t {
    ArchiveState* archive = nullptr;
    BlockHeader header;
    if (OpenArchive("T:\\A.ARV", &archive, true, 0) != 0) return -2;
    if (FirstBlock(archive, header) != 0) return -3;
    LimitFileSize(kLimit);
    int16_t other = -1;
    script.onShortWrite = [&](int16_t* handle) {
      other = FileCreate("T:\\OTHER.BIN");
      *handle = other;
      LimitFileSize(RLIM_INFINITY);
      return other != -1;
    };
    uint16_t result = ExtractEntry(archive, "T:\\OUT.BIN", false, RecordingCallback, 0);
    CloseArchive(archive);
    if (script.Codes() != expectedCodes) return -4;
    if (FileClose(other) == -1) return -5;
    return result;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(SameBytes(Get("out.bin"), content.substr(0, kLimit)));
  EXPECT_TRUE(SameBytes(Get("other.bin"), content.substr(8192)));
}

TEST_F(ShortWrite, AWriteThatFailsOutrightIsNotRetried) {
  Put("ro.bin", "");
  int16_t archive = FileOpen("T:\\A.ARV", 0x20);
  int16_t readOnly = FileOpen("T:\\RO.BIN", 0x20);
  ASSERT_NE(archive, -1);
  ASSERT_NE(readOnly, -1);
  FileSeek(archive, 14 + 45 + 7, 0);
  ExtractContext context{};
  BlockHeader header{};
  header.unpackedSize = 20000;
  context.header = &header;
  context.limit = 20000;
  context.callback = RecordingCallback;
  EXPECT_EQ(CopyStored(archive, readOnly, 20000, ForwardProgress, &context), -1);
  EXPECT_EQ(script.Codes(), (std::vector<uint16_t>{2, 3}));
  FileClose(archive);
  FileClose(readOnly);
}

}  // namespace
}  // namespace testarchive
