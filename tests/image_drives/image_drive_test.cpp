// Disk images as drives: images made by mkfs.fat and mcopy, read through the DOS services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Checks that a mounted FAT image behaves like a DOS drive that can be read but not changed.
// MakeSample builds one known image, the tests mount it under a letter, and ReadAll and Search
// turn handle reads and directory searches into plain values to compare. The mounts, handles and
// current directories live in the dos services, not in a test object, so the fixture unmounts
// everything around each test. Later tests zero or damage the bytes of an image, store it again,
// and expect either the same contents or a particular DOS error.
constexpr time_t kStamp = 803219696;  // 1995-06-15 12:34:56 UTC
// DOS date in the high word, time in the low one. The date is (1995-1980)<<9 | 6<<5 | 15 = 7887;
// the time is 12<<11 | 34<<5 | 56/2 = 25692, since seconds are kept in steps of two.
constexpr uint32_t kPackedStamp = 7887u << 16 | 25692u;

// Each byte depends on its index alone, so a shorter pattern is a prefix of a longer one.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  // i * 7 alone repeats every 256 bytes, which would make all sectors look alike. The i / 251 term
  // adds 2 or 3 between bytes 512 apart, so a sector read from the wrong place shows up.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  return text;
}

void WriteStamped(const fs::path& path, const std::string& content) {
  WriteHostFile(path, content);
  // The two entries are the access and the modification time. They are set after the write,
  // because writing would move the modification time again.
  const timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// SETUP.INF, BIG.BIN (many clusters), SUB\NESTED.TXT, a long name, a deleted file, a label.
bool MakeSample(const TempDir& dir, const fs::path& image, unsigned kilobytes,
                const std::vector<std::string>& options) {
  WriteStamped(dir / "in/setup.inf", "[setup]\r\n");
  WriteStamped(dir / "in/big.bin", Pattern(70000));
  WriteStamped(dir / "in/nested.txt", "nested");
  WriteStamped(dir / "in/LongFileName.txt", "long");
  WriteStamped(dir / "in/gone.txt", "gone");
  // The order of these steps is the order of the root entries that the listing checks expect.
  // GONE.TXT is copied before it is deleted, so that a deleted entry is there to be skipped. The
  // chain stops at the first tool that fails.
  return fat_image::Make(image, kilobytes, "INSTALL1", options) &&
         fat_image::Copy(image, dir / "in/setup.inf", "SETUP.INF") &&
         fat_image::Copy(image, dir / "in/big.bin", "BIG.BIN") &&
         fat_image::MakeDirectory(image, "SUB") &&
         fat_image::Copy(image, dir / "in/nested.txt", "SUB/NESTED.TXT") &&
         fat_image::Copy(image, dir / "in/LongFileName.txt", "LongFileName.txt") &&
         fat_image::Copy(image, dir / "in/gone.txt", "GONE.TXT") &&
         fat_image::Delete(image, "GONE.TXT");
}

// The whole file through the handle, in reads of `piece` bytes.
std::string ReadAll(const char* path, uint16_t piece = 1000) {
  // Failures are written into the returned text rather than asserted, so one string comparison
  // covers both the bytes delivered before an error and the error code.
  dos::Reply open = dos::OpenFile(path, 0);
  if (!open.ok) return "<open failed: " + std::to_string(open.error) + ">";
  const auto handle = static_cast<uint16_t>(open.value);
  std::string content;
  std::vector<char> buffer(piece);
  while (true) {
    dos::Reply read = dos::ReadFile(handle, buffer.data(), piece);
    if (!read.ok) {
      content += "<read failed: " + std::to_string(read.error) + ">";
      break;
    }
    // A successful read of zero bytes marks the end of the file. BIG.BIN in pieces of 333 takes
    // 210 full reads, one of 70 bytes, and then this one.
    if (read.value == 0) break;
    content.append(buffer.data(), read.value);
  }
  dos::CloseFile(handle);
  return content;
}

struct Listed {
  std::string name;
  uint8_t attribute;
};

// Only the outcome of FindFirst goes to `error`; the failure of FindNext that ends the loop is not
// reported. The same record goes to every call, as it carries the search from one match to the
// next.
std::vector<Listed> Search(const char* pattern, uint8_t mask, uint16_t* error = nullptr) {
  std::vector<Listed> names;
  dos::FindData data{};
  dos::Reply reply = dos::FindFirst(pattern, mask, &data);
  if (error != nullptr) *error = reply.ok ? 0 : reply.error;
  while (reply.ok) {
    names.push_back({data.name, data.attribute});
    reply = dos::FindNext(&data);
  }
  return names;
}

std::vector<std::string> Names(const std::vector<Listed>& listed) {
  std::vector<std::string> names;
  for (const Listed& one : listed) names.push_back(one.name);
  return names;
}

// When SetUp skips, the test body does not run. TearDown runs before the members are destroyed, so
// the drives are gone before `dir` is. `dir` must stay declared ahead of `image`, whose
// initializer uses it.
class ImageDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fat_image::HaveTools()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    dos::UnmountAll();
  }
  void TearDown() override { dos::UnmountAll(); }
  TempDir dir;
  fs::path image = dir / "disk1.img";
};

// One disk to build: `name` becomes the suffix of the test's name, so it may hold only letters,
// digits and underscores, and `options` go to the image maker.
struct Format {
  const char* name;
  unsigned kilobytes;
  std::vector<std::string> options;
};

class ImageFormats : public ImageDriveTest, public ::testing::WithParamInterface<Format> {};

TEST_P(ImageFormats, ServeFilesDirectoriesStampsAndTheLabel) {
  ASSERT_TRUE(MakeSample(dir, image, GetParam().kilobytes, GetParam().options));
  // MountImage returns a DOS error code, with 0 for success, whereas MountDrive returns a bool.
  ASSERT_EQ(dos::MountImage('A', image.string()), 0);
  EXPECT_TRUE(dos::IsImageDrive('A'));

  // Contents, whatever the read size, across cluster boundaries.
  EXPECT_EQ(ReadAll("A:\\BIG.BIN"), Pattern(70000));
  // Lower case and a forward slash must reach the same file, and 333 does not divide the cluster
  // size, so reads keep straddling clusters.
  EXPECT_EQ(ReadAll("a:/big.bin", 333), Pattern(70000));
  EXPECT_EQ(ReadAll("A:\\SUB\\NESTED.TXT"), "nested");
  // The long name is reached by its 8.3 alias: the first six letters, then ~1.
  EXPECT_EQ(ReadAll("A:\\LONGFI~1.TXT"), "long");

  // Seeks, the stamp, and the end of the file.
  dos::Reply open = dos::OpenFile("A:\\BIG.BIN", 0x20);
  ASSERT_TRUE(open.ok);
  const auto handle = static_cast<uint16_t>(open.value);
  // Ten bytes from 65530 cross offset 65536, where a position held in 16 bits would wrap.
  EXPECT_EQ(dos::SeekFile(handle, 65530, 0).value, 65530u);
  char piece[10] = {};
  ASSERT_EQ(dos::ReadFile(handle, piece, 10).value, 10u);
  EXPECT_EQ(std::string(piece, 10), Pattern(65540).substr(65530));
  // Five bytes before the end of 70000. The read of ten then comes back short with 5, and the next
  // gives 0 without an error.
  EXPECT_EQ(dos::SeekFile(handle, -5, 2).value, 69995u);
  EXPECT_EQ(dos::ReadFile(handle, piece, 10).value, 5u);
  EXPECT_EQ(dos::ReadFile(handle, piece, 10).value, 0u);
  // The position is 70000 after the last reads, so 100 further is 70100. Seeking past the end is
  // allowed and reads nothing there, while a position before the start is refused.
  EXPECT_EQ(dos::SeekFile(handle, 100, 1).value, 70100u);
  EXPECT_EQ(dos::ReadFile(handle, piece, 10).value, 0u);
  EXPECT_EQ(dos::SeekFile(handle, -1, 0).error, dos::kInvalidFunction);
  EXPECT_EQ(dos::GetFileTime(handle).value, kPackedStamp);
  EXPECT_TRUE(dos::CloseFile(handle).ok);

  // Listings: deleted and long-name entries never show; the label only to a search for it.
  EXPECT_EQ(Names(Search("A:\\*.*", 0x16)),
            (std::vector<std::string>{"SETUP.INF", "BIG.BIN", "SUB", "LONGFI~1.TXT"}));
  // A mask of 0 drops the directory but keeps the plain files, though they carry the archive bit
  // 0x20: the mask only admits hidden, system and directory entries.
  EXPECT_EQ(Names(Search("A:\\*.*", 0x00)),
            (std::vector<std::string>{"SETUP.INF", "BIG.BIN", "LONGFI~1.TXT"}));
  EXPECT_EQ(Names(Search("A:\\B*.*", 0x00)), std::vector<std::string>{"BIG.BIN"});
  const std::vector<Listed> label = Search("A:\\*.*", 0x08);
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0].name, "INSTALL1");
  EXPECT_EQ(label[0].attribute, 0x08);
  EXPECT_TRUE(Search("A:\\SUB\\*.*", 0x08).empty());
  EXPECT_EQ(Names(Search("A:\\SUB\\*.*", 0x10)),
            (std::vector<std::string>{".", "..", "NESTED.TXT"}));
  dos::FindData data{};
  ASSERT_TRUE(dos::FindFirst("A:\\SETUP.INF", 0, &data).ok);
  const uint32_t size = data.size;  // the record is packed: no reference into it
  EXPECT_EQ(size, 9u);
  // The date is widened to 32 bits before the shift, which gives the same layout as GetFileTime.
  EXPECT_EQ(uint32_t{data.date} << 16 | data.time, kPackedStamp);
  EXPECT_EQ(data.attribute, 0x20);

  // Attributes and the missing.
  EXPECT_EQ(dos::GetAttributes("A:\\SUB").value, 0x10u);
  EXPECT_EQ(dos::GetAttributes("A:\\").value, 0x10u);
  EXPECT_EQ(dos::GetAttributes("A:\\SUB\\NESTED.TXT").value, 0x20u);
  EXPECT_EQ(dos::GetAttributes("A:\\GONE.TXT").error, dos::kFileNotFound);
  // A missing directory on the way is "path not found"; a missing last name, as in the check
  // before, is "file not found".
  EXPECT_EQ(dos::GetAttributes("A:\\NOWHERE\\X.TXT").error, dos::kPathNotFound);
  EXPECT_EQ(dos::OpenFile("A:\\SUB", 0).error, dos::kAccessDenied);
  // The label is an entry in the root directory too, but it must not open as a file.
  EXPECT_EQ(dos::OpenFile("A:\\INSTALL1", 0).error, dos::kFileNotFound);

  // The current directory, kept per drive.
  dos::SelectDrive(0);
  // SelectDrive counts drives from 0 and GetCurrentDirectory from 1, so both mean A here. The
  // relative paths below depend on both the selected drive and this directory.
  ASSERT_TRUE(dos::ChangeDirectory("A:\\sub").ok);
  char current[64] = {};
  ASSERT_TRUE(dos::GetCurrentDirectory(1, current).ok);
  EXPECT_STREQ(current, "SUB");
  EXPECT_EQ(ReadAll("NESTED.TXT"), "nested");
  EXPECT_EQ(ReadAll("..\\SETUP.INF"), "[setup]\r\n");
  // The failed change must leave SUB current, since the ".." that follows starts from it.
  EXPECT_EQ(dos::ChangeDirectory("A:\\SETUP.INF").error, dos::kPathNotFound);
  ASSERT_TRUE(dos::ChangeDirectory("..").ok);
  ASSERT_TRUE(dos::GetCurrentDirectory(1, current).ok);
  EXPECT_STREQ(current, "");
}

// The 32 MB disk passes -F 16 to fix the FAT width instead of leaving the choice to mkfs.fat.
INSTANTIATE_TEST_SUITE_P(Mkfs, ImageFormats,
                         ::testing::Values(Format{"Fat12_1440K", 1440, {}},
                                           Format{"Fat12_720K", 720, {}},
                                           Format{"Fat16_32M", 32768, {"-F", "16"}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ImageDriveTest, RefusesEveryChangeWithAccessDeniedAndLeavesTheImageAlone) {
  ASSERT_TRUE(MakeSample(dir, image, 1440, {}));
  const std::vector<uint8_t> before = fat_image::Bytes(image);
  ASSERT_EQ(dos::MountImage('A', image.string()), 0);
  TempDir driveC;
  WriteHostFile(driveC / "HOST.TXT", "host");
  ASSERT_TRUE(dos::MountDrive('C', driveC.str()));
  dos::Reply open = dos::OpenFile("A:\\SETUP.INF", 0);
  ASSERT_TRUE(open.ok);
  const auto handle = static_cast<uint16_t>(open.value);

  // The calls are stored as functions so that each runs in the loop, where `what` names the row
  // that fails.
  struct Case {
    const char* what;
    std::function<dos::Reply()> call;
    uint16_t error;
  };
  // Errors are 2 file not found, 3 path not found, 5 access denied and 17 not the same device. A
  // missing name is reported ahead of the write protection: deleting NEW.TXT gives 2, deleting
  // SETUP.INF gives 5. The last three rows use the handle opened above, so it must stay open until
  // the loop is done.
  const Case cases[] = {
      {"create over a file", [] { return dos::CreateFile("A:\\SETUP.INF", 0); }, 5},
      {"create a new file", [] { return dos::CreateFile("A:\\NEW.TXT", 0); }, 5},
      {"create in a missing directory", [] { return dos::CreateFile("A:\\NO\\NEW.TXT", 0); }, 3},
      {"open for writing", [] { return dos::OpenFile("A:\\SETUP.INF", 1); }, 5},
      {"open for reading and writing", [] { return dos::OpenFile("A:\\SETUP.INF", 2); }, 5},
      {"open a missing file for writing", [] { return dos::OpenFile("A:\\NEW.TXT", 1); }, 2},
      {"delete", [] { return dos::DeleteFile("A:\\SETUP.INF"); }, 5},
      {"delete a missing file", [] { return dos::DeleteFile("A:\\NEW.TXT"); }, 2},
      {"rename", [] { return dos::RenameFile("A:\\SETUP.INF", "A:\\OTHER.INF"); }, 5},
      {"rename onto another drive",
       [] { return dos::RenameFile("A:\\SETUP.INF", "C:\\OTHER.INF"); }, 17},
      {"rename from another drive", [] { return dos::RenameFile("C:\\HOST.TXT", "A:\\OTHER.INF"); },
       17},
      {"rename a missing file", [] { return dos::RenameFile("A:\\NONE.INF", "A:\\X.INF"); }, 2},
      {"make a directory", [] { return dos::MakeDirectory("A:\\NEWDIR"); }, 5},
      {"remove a directory", [] { return dos::RemoveDirectory("A:\\SUB"); }, 5},
      {"set attributes", [] { return dos::SetAttributes("A:\\SETUP.INF", 0x01); }, 5},
      {"write through a handle", [&] { return dos::WriteFile(handle, "x", 1); }, 5},
      {"truncate through a handle", [&] { return dos::WriteFile(handle, nullptr, 0); }, 5},
      {"set a file's time", [&] { return dos::SetFileTime(handle, 7887, 0); }, 5},
  };
  for (const Case& one : cases) {
    const dos::Reply reply = one.call();
    EXPECT_FALSE(reply.ok) << one.what;
    EXPECT_EQ(reply.error, one.error) << one.what;
  }
  dos::CloseFile(handle);
  // A file inside an image has no host path, so callers that work on host files get nothing to
  // open or create.
  EXPECT_FALSE(dos::HostPath("A:\\SETUP.INF"));
  EXPECT_FALSE(dos::HostPathForCreate("A:\\NEW.TXT"));
  EXPECT_EQ(fat_image::Bytes(image), before);
  // The refused rename from C to A must not have removed its source.
  EXPECT_EQ(ReadHostFile(driveC / "HOST.TXT"), "host");
}

TEST_F(ImageDriveTest, FilesOnImagesShareTheHandleTableAndItsSharingRules) {
  ASSERT_TRUE(MakeSample(dir, image, 720, {}));
  TempDir driveC;
  WriteHostFile(driveC / "HOST.TXT", "host");
  ASSERT_TRUE(dos::MountDrive('A', image.string()));  // a regular file mounts as an image
  ASSERT_TRUE(dos::MountDrive('C', driveC.str()));

  // Deny-all on one file refuses a second open of it, not of another file on the image.
  dos::Reply first = dos::OpenFile("A:\\SETUP.INF", 0x10);
  ASSERT_TRUE(first.ok);
  // 0x40 denies nothing to others, yet the open fails, because the first handle's deny-all (0x10)
  // is still in force.
  EXPECT_EQ(dos::OpenFile("A:\\SETUP.INF", 0x40).error, dos::kSharingViolation);
  dos::Reply other = dos::OpenFile("A:\\SUB\\NESTED.TXT", 0x10);
  ASSERT_TRUE(other.ok);
  dos::CloseFile(static_cast<uint16_t>(other.value));
  dos::CloseFile(static_cast<uint16_t>(first.value));
  dos::Reply again = dos::OpenFile("A:\\SETUP.INF", 0x40);
  ASSERT_TRUE(again.ok);
  dos::CloseFile(static_cast<uint16_t>(again.value));

  // 40 files between the two drives, then the table is full for both.
  std::vector<uint16_t> handles;
  // Even turns open the file on C and odd ones the file on A, 20 each. The count comes out only
  // because every earlier handle was closed.
  for (int i = 0; i < 40; ++i) {
    dos::Reply reply = dos::OpenFile(i % 2 ? "A:\\BIG.BIN" : "C:\\HOST.TXT", 0);
    ASSERT_TRUE(reply.ok) << i;
    handles.push_back(static_cast<uint16_t>(reply.value));
  }
  EXPECT_EQ(dos::OpenFile("A:\\SETUP.INF", 0).error, dos::kTooManyOpenFiles);
  EXPECT_EQ(dos::OpenFile("C:\\HOST.TXT", 0).error, dos::kTooManyOpenFiles);
  for (uint16_t handle : handles) EXPECT_TRUE(dos::CloseFile(handle).ok);

  // A handle outlives its drive's unmounting.
  dos::Reply kept = dos::OpenFile("A:\\SETUP.INF", 0);
  ASSERT_TRUE(kept.ok);
  dos::UnmountDrive('A');
  char text[16] = {};
  // SETUP.INF is nine bytes long, so the 16-byte request comes back with 9 although its drive is
  // gone.
  EXPECT_EQ(dos::ReadFile(static_cast<uint16_t>(kept.value), text, sizeof text).value, 9u);
  EXPECT_TRUE(dos::CloseFile(static_cast<uint16_t>(kept.value)).ok);
  EXPECT_EQ(dos::GetAttributes("A:\\SETUP.INF").error, dos::kInvalidDrive);
}

TEST_F(ImageDriveTest, MountsFromTheEnvironmentAndSaysWhyAFileIsNoImage) {
  ASSERT_TRUE(MakeSample(dir, image, 720, {}));
  WriteHostFile(dir / "notes.txt", std::string(4096, 'n'));
  setenv("SETUP_DRIVE_E", image.c_str(), 1);
  setenv("SETUP_DRIVE_F", dir.str().c_str(), 1);
  dos::MountFromEnvironment();
  // The variables are needed only during the call; removing them keeps them from later tests in
  // this process.
  unsetenv("SETUP_DRIVE_E");
  unsetenv("SETUP_DRIVE_F");
  EXPECT_TRUE(dos::IsImageDrive('E'));
  EXPECT_FALSE(dos::IsImageDrive('F'));
  EXPECT_EQ(ReadAll("E:\\SETUP.INF"), "[setup]\r\n");
  EXPECT_EQ(ReadAll("F:\\NOTES.TXT"), std::string(4096, 'n'));

  // Where a boot sector would give the bytes per sector, this file reads 0x6E6E, or 28270, which
  // is no sector size.
  EXPECT_EQ(dos::MountImage('G', (dir / "notes.txt").string()), dos::kUnknownMedia);
  EXPECT_EQ(dos::MountImage('G', (dir / "missing.img").string()), dos::kFileNotFound);
  EXPECT_EQ(dos::MountImage('G', dir.str()), dos::kAccessDenied);
  EXPECT_FALSE(dos::MountDrive('G', (dir / "notes.txt").string()));
  // None of the refused mounts may leave a drive G behind.
  EXPECT_EQ(dos::GetAttributes("G:\\").error, dos::kInvalidDrive);
}

// DOS 1.x disks carry no BPB: the media byte at the head of the FAT tells their layout.
TEST_F(ImageDriveTest, EarlyDosDisksWithoutBpbAreKnownByTheirMediaByte) {
  // The numbers are strings because they are passed on as mkfs.fat arguments.
  struct Early {
    unsigned kilobytes;
    const char* media;
    const char* clusterSectors;
    const char* rootEntries;
  };
  const Early formats[] = {
      {160, "0xFE", "1", "64"},
      {180, "0xFC", "1", "64"},
      {320, "0xFF", "2", "112"},
      {360, "0xFD", "2", "112"},
  };
  WriteStamped(dir / "file.txt", Pattern(3000));
  for (const Early& early : formats) {
    SCOPED_TRACE(early.kilobytes);
    const fs::path disk = dir / ("early" + std::to_string(early.kilobytes) + ".img");
    // One reserved sector of 512 bytes puts the first FAT, and with it the media byte, at offset
    // 512, just behind the part that is zeroed below.
    ASSERT_TRUE(fat_image::Make(disk, early.kilobytes, "",
                                {"-M", early.media, "-s", early.clusterSectors, "-r",
                                 early.rootEntries, "-R", "1", "-f", "2", "-S", "512"}));
    ASSERT_TRUE(fat_image::Copy(disk, dir / "file.txt", "FILE.TXT"));
    std::vector<uint8_t> bytes = fat_image::Bytes(disk);
    std::fill(bytes.begin(), bytes.begin() + 512, 0);  // as DOS 1.x left it: no BPB
    fat_image::Store(disk, bytes);
    // A still holds the disk of the previous round, so each mount here replaces one.
    ASSERT_EQ(dos::MountImage('A', disk.string()), 0);
    EXPECT_EQ(ReadAll("A:\\FILE.TXT"), Pattern(3000));
  }
}

// Hostile images: every kind of damage ends in a DOS error, never a crash, a hang or bytes from
// elsewhere.
TEST_F(ImageDriveTest, DamagedImagesEndInDosErrors) {
  // FILE.BIN fills three clusters and a half; SUB fills two clusters; SUB\LOOP is a directory.
  WriteStamped(dir / "file.bin", Pattern(1800));
  ASSERT_TRUE(fat_image::Make(image, 1440, "DAMAGED"));
  ASSERT_TRUE(fat_image::Copy(image, dir / "file.bin", "FILE.BIN"));
  ASSERT_TRUE(fat_image::MakeDirectory(image, "SUB"));
  ASSERT_TRUE(fat_image::MakeDirectory(image, "SUB/LOOP"));
  for (int i = 0; i < 29; ++i) {  // with ".", ".." and LOOP: two clusters, no end marker
    ASSERT_TRUE(fat_image::Copy(image, dir / "file.bin", "SUB/F" + std::to_string(i) + ".BIN"));
  }
  const std::vector<uint8_t> good = fat_image::Bytes(image);
  const fat_image::Layout layout = fat_image::LayoutOf(good);
  const std::size_t file = fat_image::EntryAt(good, layout.root, "FILE    BIN");
  const std::size_t sub = fat_image::EntryAt(good, layout.root, "SUB        ");
  ASSERT_NE(file, std::string::npos);
  ASSERT_NE(sub, std::string::npos);
  // Offset 26 of a directory entry holds its first cluster.
  const uint32_t fileCluster = fat_image::Word(good, file + 26);
  const uint32_t subCluster = fat_image::Word(good, sub + 26);
  const uint32_t subSecond = fat_image::GetFat(good, subCluster);
  ASSERT_LT(subSecond, 0xFF0u);
  // Data clusters are numbered from 2, so cluster 2 lies at the very start of the data area.
  const std::size_t subBytes = layout.data + (subCluster - 2) * layout.clusterBytes;
  const std::size_t loop = fat_image::EntryAt(good, subBytes, "LOOP       ", 16);
  ASSERT_NE(loop, std::string::npos);

  using Bytes = std::vector<uint8_t>;
  enum Check { kMount, kRead, kFind };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    Check check;
    uint16_t error;
    std::string readBefore;  // what a kRead case gets before the error
  };
  // Stores 16 bits, low byte first, as FAT structures keep them.
  auto word = [](Bytes& b, std::size_t at, uint32_t value) {
    b[at] = static_cast<uint8_t>(value);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  const std::string whole = Pattern(1800);
  // Error 26 is unknown media, 30 a read fault. FILE.BIN lies in four clusters in a row, so
  // linking the third back to the first still yields 3 * 512 = 1536 good bytes. The oversized file
  // changes only the high word of its size, giving 0x7FFF0708; reading then runs to the end of the
  // chain at 2048, 248 bytes past the content.
  const Case cases[] = {
      {"a BPB of zeros", [](Bytes& b) { std::fill(b.begin(), b.begin() + 512, 0); }, kMount, 26,
       ""},
      {"bytes per sector 0", [&](Bytes& b) { word(b, 11, 0); }, kMount, 26, ""},
      {"bytes per sector 600", [&](Bytes& b) { word(b, 11, 600); }, kMount, 26, ""},
      {"sectors per cluster 3", [](Bytes& b) { b[13] = 3; }, kMount, 26, ""},
      {"no reserved sector", [&](Bytes& b) { word(b, 14, 0); }, kMount, 26, ""},
      {"no FAT", [](Bytes& b) { b[16] = 0; }, kMount, 26, ""},
      {"no root entries", [&](Bytes& b) { word(b, 17, 0); }, kMount, 26, ""},
      {"no sectors", [&](Bytes& b) { word(b, 19, 0); }, kMount, 26, ""},
      {"a FAT too small for the clusters", [&](Bytes& b) { word(b, 22, 1); }, kMount, 26, ""},
      {"FATs past the total size", [&](Bytes& b) { word(b, 19, 30); }, kMount, 26, ""},
      {"cut before the root directory", [](Bytes& b) { b.resize(8192); }, kMount, 30, ""},
      {"a cluster loop", [&](Bytes& b) { fat_image::SetFat(b, fileCluster + 2, fileCluster); },
       kRead, 30, whole.substr(0, 1536)},
      {"a chain past the data area", [&](Bytes& b) { fat_image::SetFat(b, fileCluster, 0xFEF); },
       kRead, 30, whole.substr(0, 512)},
      {"a chain into a free cluster", [&](Bytes& b) { fat_image::SetFat(b, fileCluster, 0); },
       kRead, 30, whole.substr(0, 512)},
      {"a chain into a bad cluster",
       [&](Bytes& b) { fat_image::SetFat(b, fileCluster + 1, 0xFF7); }, kRead, 30,
       whole.substr(0, 1024)},
      {"a chain that ends early", [&](Bytes& b) { fat_image::SetFat(b, fileCluster + 1, 0xFFF); },
       kRead, 30, whole.substr(0, 1024)},
      {"a size past the image", [&](Bytes& b) { word(b, file + 30, 0x7FFF); }, kRead, 30,
       whole + std::string(2048 - 1800, '\0')},
      {"a first cluster past the data area", [&](Bytes& b) { word(b, file + 26, 0xFF0); }, kRead,
       30, ""},
      {"the image cut inside the file",
       [&](Bytes& b) { b.resize(layout.data + (fileCluster - 1) * layout.clusterBytes); }, kRead,
       30, whole.substr(0, 512)},
      {"a directory chain loop", [&](Bytes& b) { fat_image::SetFat(b, subSecond, subCluster); },
       kFind, 30, ""},
      {"a directory chain past the data area",
       [&](Bytes& b) { fat_image::SetFat(b, subCluster, 0xFF0); }, kFind, 30, ""},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    // Every case damages a fresh copy, so no damage carries over to the next.
    Bytes bytes = good;
    one.damage(bytes);
    const fs::path damaged = dir / "damaged.img";
    fat_image::Store(damaged, bytes);
    const uint16_t mounted = dos::MountImage('A', damaged.string());
    if (one.check == kMount) {
      EXPECT_EQ(mounted, one.error);
      EXPECT_FALSE(dos::IsImageDrive('A'));
      continue;
    }
    ASSERT_EQ(mounted, 0);
    if (one.check == kRead) {
      // Pieces of 512 match the cluster size, so whole clusters arrive before the read that fails.
      EXPECT_EQ(ReadAll("A:\\FILE.BIN", 512),
                one.readBefore + "<read failed: " + std::to_string(one.error) + ">");
    } else {
      uint16_t error = 0;
      Search("A:\\SUB\\*.*", 0x16, &error);
      EXPECT_EQ(error, one.error);
      // F19.BIN is entry 22 of SUB counting from 0, hence in its second cluster of 16. Even with
      // the chain looping behind that cluster the open must fail, so damage anywhere in the chain
      // counts before the name does.
      EXPECT_EQ(dos::OpenFile("A:\\SUB\\F19.BIN", 0).error, one.error);
    }
    dos::UnmountDrive('A');
  }

  // A directory that holds itself: paths through it stay finite, and it is seen to be the same.
  Bytes bytes = good;
  // LOOP now starts at SUB's own first cluster, so each further LOOP in a path leads back to SUB.
  word(bytes, loop + 26, subCluster);
  fat_image::Store(image, bytes);
  ASSERT_EQ(dos::MountImage('A', image.string()), 0);
  EXPECT_EQ(ReadAll("A:\\SUB\\LOOP\\LOOP\\LOOP\\F3.BIN"), whole);
  // Equal identities let a caller that walks the tree notice that it has come back to the same
  // directory.
  EXPECT_EQ(dos::EntryIdentity("A:\\SUB\\LOOP\\LOOP"), dos::EntryIdentity("A:\\SUB"));
  EXPECT_NE(dos::EntryIdentity("A:\\SUB"), dos::EntryIdentity("A:\\"));
}

}  // namespace
