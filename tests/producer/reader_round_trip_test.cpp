// Archives from the writer, read by the system's own reader: every entry comes out whole, with
// its date and time, across volumes and behind the bytes of a program file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/extract_matching.h"
#include "platform/dos.h"
#include "platform/dos_stamp.h"
#include "producer/archive_writer.h"
#include "support/temp_dir.h"

namespace producer_test {
namespace {

std::vector<uint8_t> Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> s(size);
  for (uint8_t& b : s) b = static_cast<uint8_t>(random() % 16);  // some repeats to find
  return s;
}

std::vector<uint8_t> Text(std::size_t size) {
  const std::string line = "Copying files to the temporary directory.\r\n";
  std::vector<uint8_t> s;
  while (s.size() < size) s.insert(s.end(), line.begin(), line.end());
  s.resize(size);
  return s;
}

struct DiskSwap {
  std::string firstVolume;  // host path the reader reopens
  std::vector<uint16_t> requested;
};

// The callback's user value is 32 bits wide, too narrow for a pointer.
DiskSwap* currentSwap = nullptr;

// Puts the wanted volume where the first one was, as a user swapping disks would.
bool InsertDisk(const BlockHeader* header, uint16_t code, void* /*data*/, uint16_t count,
                uint32_t /*user*/) {
  if (code != ProgressRetry || header != nullptr) return true;
  DiskSwap& swap = *currentSwap;
  swap.requested.push_back(count);
  std::error_code ec;
  std::filesystem::copy_file(VolumePath(swap.firstVolume, count) + ".disk", swap.firstVolume,
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

class ReaderRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dos::MountDrive('T', dir.str())); }
  void TearDown() override { dos::UnmountAll(); }
  TempDir dir;
};

TEST_F(ReaderRoundTrip, EveryEntryComesOutWhole) {
  std::vector<ArchiveEntry> entries(5);
  entries[0] = {"SETUPMN.EXE", Noise(30000, 1), 0x20, PackDosStamp({1994, 11, 2, 9, 30, 0})};
  entries[1] = {"SETUPMN.INF", Text(20000), 0x20, PackDosStamp({1995, 1, 31, 23, 59, 58})};
  entries[2] = {"EMPTY.DAT", {}, 0x20, PackDosStamp({1995, 2, 1, 0, 0, 2})};
  entries[3] = {"DATA\\BBRD1.BMP", Noise(7000, 2), 0x20, PackDosStamp({1993, 7, 7, 7, 7, 6})};
  entries[4] = {"RAW.BIN", Noise(3000, 3), 0x20, PackDosStamp({1992, 4, 4, 4, 4, 4}),
                EntryMethod::Store};
  const struct {
    EntryMethod method;
    EncodeLevel level;
    int64_t volumeSize;
  } cases[] = {
      {EntryMethod::Store, EncodeLevel::Fast, 0},
      {EntryMethod::Compress, EncodeLevel::Fast, 0},
      {EntryMethod::Compress, EncodeLevel::Best, 0},
      {EntryMethod::Store, EncodeLevel::Fast, 9000},
      {EntryMethod::Compress, EncodeLevel::Fast, 2500},
      {EntryMethod::Compress, EncodeLevel::Best, 2500},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(run);
    const std::string out = "out" + std::to_string(run++);
    std::filesystem::create_directory(dir / out);
    // The archive is appended to a program file, and the reader is told where it starts.
    const std::string program = (dir / "setup.exe").string();
    WriteHostFile(program, "MZ" + std::string(1000, 'c'));
    ArchiveOptions options;
    options.method = c.method;
    options.level = c.level;
    options.volumeSize = c.volumeSize;
    options.startOffset = kAppendToFile;
    const ArchiveResult r = WriteArchive(program, entries, options);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.startOffset, 1002);
    // Later disks wait beside it, to be put in place when asked for.
    for (std::size_t i = 1; i < r.volumePaths.size(); ++i) {
      std::filesystem::rename(r.volumePaths[i], r.volumePaths[i] + ".disk");
    }

    DiskSwap swap{program, {}};
    currentSwap = &swap;
    const uint16_t code = ExtractMatching("T:\\SETUP.EXE", static_cast<int32_t>(r.startOffset),
                                          "*.*", ("T:\\" + out).c_str(), false, InsertDisk, 0);
    currentSwap = nullptr;
    EXPECT_EQ(code, 0);
    std::vector<uint16_t> disks;
    for (uint16_t d = 2; d <= r.volumePaths.size(); ++d) disks.push_back(d);
    EXPECT_EQ(swap.requested, disks);

    for (const ArchiveEntry& e : entries) {
      const std::string name = e.name.substr(e.name.rfind('\\') + 1);
      SCOPED_TRACE(name);
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::filesystem::path host = dir / out / lower;
      if (!std::filesystem::exists(host)) host = dir / out / name;
      ASSERT_TRUE(std::filesystem::exists(host));
      const std::string bytes = ReadHostFile(host);
      EXPECT_TRUE(std::vector<uint8_t>(bytes.begin(), bytes.end()) == e.data);
      struct stat info {};
      ASSERT_EQ(stat(host.c_str(), &info), 0);
      EXPECT_EQ(PackDosStamp(UnpackDosStamp(e.dateTime)), e.dateTime);
      EXPECT_EQ(DosDateTimeFromHost(info.st_mtime), e.dateTime);
    }
  }
}

}  // namespace
}  // namespace producer_test
