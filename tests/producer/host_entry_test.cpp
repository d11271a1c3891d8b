/*
 * Checks the step from files on the host to archive entries: packing of DOS date stamps, clamping
 * of host times into the DOS range, attribute bits, file bytes and failure messages. The tests
 * create real files in a temporary directory and set their time or mode before loading them, since
 * those are what the entry must reflect. The last test streams a file through HostFileReader into
 * an ArchiveStream and alters it from the progress callback, which runs inside Add, so the change
 * lands between two reads.
 */
#include "producer/host_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/dos_stamp.h"
#include "support/temp_dir.h"

namespace producer_test {
namespace {

// Tests run with TZ=UTC, so local time is UTC here.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  // A tm counts years from 1900 and months from 0, so June 1995 goes in as 95 and 5.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm takes the fields as UTC whatever TZ says; mktime would read them as local time.
  return timegm(&t);
}

TEST(DosStamp, PacksDateHighAndTimeLow) {
  // The date fills the upper 16 bits as (year - 1980) << 9 | month << 5 | day, the time the lower
  // 16 as hour << 11 | minute << 5 | second / 2. For 1995-06-15 that is 15 << 9 | 6 << 5 | 15 =
  // 0x1ECF, and for 12:34:56 it is 12 << 11 | 34 << 5 | 28 = 0x645C. The seconds here are even
  // because an odd one would not survive the way back.
  const struct {
    DosStamp stamp;
    uint32_t packed;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000},
      {{1995, 6, 15, 12, 34, 56}, 0x1ECF645C},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackDosStamp(c.stamp), c.packed);
    const DosStamp back = UnpackDosStamp(c.packed);
    EXPECT_EQ(back.year, c.stamp.year);
    EXPECT_EQ(back.month, c.stamp.month);
    EXPECT_EQ(back.day, c.stamp.day);
    EXPECT_EQ(back.hour, c.stamp.hour);
    EXPECT_EQ(back.minute, c.stamp.minute);
    EXPECT_EQ(back.second, c.stamp.second);
  }
}

// Times outside 1980 to 2107 are clamped to the nearest stamp that can be packed, not wrapped, and
// odd seconds round down.
TEST(DosStamp, FromHostTimeInLocalTime) {
  const struct {
    std::time_t when;
    DosStamp expected;
  } cases[] = {
      {Utc(1995, 6, 15, 12, 34, 56), {1995, 6, 15, 12, 34, 56}},
      {Utc(1995, 6, 15, 12, 34, 57), {1995, 6, 15, 12, 34, 56}},  // two-second steps
      {Utc(2024, 2, 29, 23, 59, 59), {2024, 2, 29, 23, 59, 58}},
      {Utc(1979, 12, 31, 23, 59, 59), {1980, 1, 1, 0, 0, 0}},  // before DOS time
      {0, {1980, 1, 1, 0, 0, 0}},
      {Utc(2108, 1, 1, 0, 0, 0), {2107, 12, 31, 23, 59, 58}},  // beyond it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosDateTimeFromHost(c.when), PackDosStamp(c.expected)) << c.when;
  }
}

TEST(HostEntry, AttributesDateAndBytesOfAHostFile) {
  TempDir dir;
  const std::filesystem::path file = dir / "readme.txt";
  WriteHostFile(file, "hello");
  const std::time_t when = Utc(1996, 3, 4, 5, 6, 8);
  const utimbuf times{when, when};
  // The time is set after the write, which would otherwise leave the current time on the file.
  ASSERT_EQ(utime(file.c_str(), &times), 0);

  ArchiveEntry entry;
  std::string error;
  ASSERT_TRUE(LoadHostEntry(file.string(), "DOCS\\README.TXT", entry, error)) << error;
  EXPECT_EQ(entry.name, "DOCS\\README.TXT");
  EXPECT_EQ(entry.data, std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(entry.attributes, 0x20);
  EXPECT_EQ(entry.dateTime, PackDosStamp({1996, 3, 4, 5, 6, 8}));

  // Taking away write permission adds the read-only bit 0x01 to the archive bit 0x20, giving 0x21.
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  uint8_t attributes = 0;
  ASSERT_TRUE(ReadHostAttributes(file.string(), attributes));
  EXPECT_EQ(attributes, 0x21);
  // The same entry is passed again, so the load has to replace the 0x20 left from the first one.
  ASSERT_TRUE(LoadHostEntry(file.string(), "R", entry, error)) << error;
  EXPECT_EQ(entry.attributes, 0x21);

  ASSERT_TRUE(ReadHostAttributes(dir.str(), attributes));
  // Only the directory bit is tested; the others are masked off and may have any value.
  EXPECT_EQ(attributes & 0x10, 0x10);
}

TEST(HostEntry, FailuresAreReported) {
  TempDir dir;
  ArchiveEntry entry;
  std::string error;
  uint8_t attributes = 0;
  EXPECT_FALSE(ReadHostAttributes((dir / "missing").string(), attributes));
  EXPECT_FALSE(LoadHostEntry((dir / "missing").string(), "M", entry, error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // Cleared so that the last check cannot pass on the message of the missing file.
  error.clear();
  EXPECT_FALSE(LoadHostEntry(dir.str(), "D", entry, error));
  EXPECT_FALSE(error.empty());
}

// A file rewritten after the first piece of it was read: the entry fails at the end of the read,
// naming the file, whatever its method; stored entries read twice are no exception.
TEST(HostEntry, AFileChangedWhileItIsReadFailsItsEntry) {
  // Accepts and discards everything, so a failed Add cannot come from the output side.
  struct Sink : VolumeSink {
    bool BeginVolume(uint16_t, std::string&) override { return true; }
    bool Append(const uint8_t*, std::size_t, std::string&) override { return true; }
    bool Overwrite(int64_t, const uint8_t*, std::size_t, std::string&) override { return true; }
    bool EndVolume(bool, std::string&) override { return true; }
  };
  // Whole lines are added until the size reaches 1000000, so cutting the file to 600000 bytes
  // really shortens it.
  const std::string text = [] {
    std::string t;
    for (int i = 0; t.size() < 1000000; ++i) t += "line " + std::to_string(i) + " of the notes\r\n";
    return t;
  }();
  std::string other = text;
  for (char& c : other) c = c == 'e' ? 'E' : c;
  // Opens without O_TRUNC, so writing at 0 keeps the file's size and writing at text.size()
  // extends it. A failed open also yields false, since close(-1) fails.
  auto write = [](const std::filesystem::path& file, const std::string& bytes, off_t at) {
    const int fd = open(file.c_str(), O_WRONLY);
    const bool done =
        fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && done;
  };
  const struct {
    const char* what;
    std::function<bool(const std::filesystem::path&, const struct stat&)> change;
  } cases[] = {
      {"nothing", [](const std::filesystem::path&, const struct stat&) { return true; }},
      {"the same size, other bytes", [&](const std::filesystem::path& file,
                                         const struct stat&) { return write(file, other, 0); }},
      {"grown",
       [&](const std::filesystem::path& file, const struct stat&) {
         return write(file, "more", static_cast<off_t>(text.size()));
       }},
      {"cut short", [&](const std::filesystem::path& file,
                        const struct stat&) { return truncate(file.c_str(), 600000) == 0; }},
      {"other bytes, the old modification time put back",
       [&](const std::filesystem::path& file, const struct stat& before) {
         // In the order utimensat expects: access time first, then modification time.
         const timespec times[2] = {before.st_atim, before.st_mtim};
         if (!write(file, other, 0)) return false;
         // Each utimensat call restores the old times but also sets the change time to now. A
         // coarse clock can give the same change time as before, so the call is repeated until the
         // two differ; from then on only the change time and the bytes give the rewrite away.
         for (struct stat now{};;) {  // until the change time has moved on with the clock
           if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0 || stat(file.c_str(), &now) != 0)
             return false;
           if (now.st_ctim.tv_sec != before.st_ctim.tv_sec ||
               now.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
             return true;
         }
       }},
  };
  for (EntryMethod method : {EntryMethod::Compress, EntryMethod::Store, EntryMethod::Smaller}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(static_cast<int>(method)));
      TempDir dir;
      const std::filesystem::path file = dir / "notes.txt";
      WriteHostFile(file, text);
      // With a modification time far in the past, a rewrite during the test gets a different one
      // however coarse the clock is.
      const std::time_t old = Utc(2000, 1, 1, 0, 0, 0);
      const utimbuf times{old, old};
      ASSERT_EQ(utime(file.c_str(), &times), 0);
      // Taken after utime, which itself moves the change time, so this is the state the reader
      // finds on opening.
      struct stat before {};
      ASSERT_EQ(stat(file.c_str(), &before), 0);

      ArchiveOptions options;
      options.method = method;
      bool changed = false;
      // Acts once, on the first report with bytes done, when the file is already open and partly
      // read.
      options.progress = [&](std::size_t, int64_t done) {
        if (changed || done == 0) return;
        changed = true;
        EXPECT_TRUE(c.change(file, before));
      };
      Sink sink;
      ArchiveStream stream(options, sink);
      HostFileReader reader;
      StreamEntry entry;
      std::string error;
      ASSERT_TRUE(reader.Open(file.string(), "NOTES.TXT", entry, error)) << error;
      const bool added = stream.Add(entry, reader);
      // If the callback never acted, the checks below would prove nothing about a changed file.
      ASSERT_TRUE(changed);
      // The control case: the same callback runs but leaves the file alone, so the entry must be
      // accepted. The conversion to std::string compares the text, not the pointers.
      if (std::string(c.what) == "nothing") {
        EXPECT_TRUE(added) << stream.result().error;
        EXPECT_TRUE(stream.Finish());
      } else {
        EXPECT_FALSE(added);
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(stream.result().error, file.string() + ": changed while it was read");
      }
    }
  }
}

}  // namespace
}  // namespace producer_test
