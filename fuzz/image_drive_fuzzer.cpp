// A disk image from the input, mounted as drive A and walked by every service a reader uses:
// searches (files, directories, the label), attributes, current directories, and each file
// opened, sought and read to its end. Damage of any kind must end in a DOS error: no crash, no
// endless walk, no read past a file's recorded size, no handle left open, and the image file
// itself never changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_drive.h"
#include "platform/dos.h"
#include "platform/dos/image_damage.h"

namespace {

// The root is listed at depth 0 and ListTree goes down while the depth is below 8, so directories
// up to eight levels under the root are listed and deeper ones are passed over.
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxEntries = 512;  // per run, so a wide image cannot stall the fuzzer

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "image drive: %s: %s\n", what, detail.c_str());
  std::abort();
}

// A success passes unchecked. A failure must carry a code from 1 to 90; 0 would be a failure
// without a reason.
void ExpectDosError(const dos::Reply& reply, const char* what) {
  if (!reply.ok && (reply.error == 0 || reply.error > 90)) {
    Fail(what, "error " + std::to_string(reply.error));
  }
}

// One Walk is handed by reference through the whole recursion, so the entry limit and the set of
// directories count for the tree, not for one directory.
struct Walk {
  // Identities of the directories already taken up. In a damaged image a subdirectory can lead
  // back to one above it; its second insertion fails, and that breaks the loop.
  std::set<std::pair<uint64_t, uint64_t>> seen;
  std::size_t entries = 0;
};

void ReadFile(const std::string& path, uint32_t size) {
  dos::Reply open = dos::OpenFile(path.c_str(), 0x40);
  ExpectDosError(open, "open");
  // A damaged file may refuse to open. There is no handle to close then, so leaving here leaks
  // nothing.
  if (!open.ok) return;
  const auto handle = static_cast<uint16_t>(open.value);
  ExpectDosError(dos::GetFileTime(handle), "file time");
  if (dos::WriteFile(handle, "x", 1).ok) Fail("a write on an image succeeded", path);
  static char buffer[4096];
  uint64_t total = 0;
  // At most 4096 reads of 4096 bytes, 16 MiB in all, so a file whose reads never come to 0 still
  // ends and is then caught by the size check.
  for (int step = 0; step < 4096; ++step) {
    dos::Reply read = dos::ReadFile(handle, buffer, sizeof buffer);
    ExpectDosError(read, "read");
    if (!read.ok || read.value == 0) break;
    total += read.value;
  }
  // Fewer bytes than recorded are accepted, since a read error ends the loop early; an excess is
  // the failure.
  if (total > size) Fail("read past the recorded size", path);
  // The target counts from the start of the file, so a size of 5 must give position 2. Half of a
  // 32-bit size fits the signed offset.
  dos::Reply seek = dos::SeekFile(handle, static_cast<int32_t>(size / 2), 0);
  if (!seek.ok || seek.value != size / 2) Fail("seek within the file", path);
  ExpectDosError(dos::ReadFile(handle, buffer, 100), "read after seek");
  if (!dos::CloseFile(handle).ok) Fail("close", path);
}

void ListTree(const std::string& directory, int depth, Walk& walk) {
  dos::FindData data{};
  std::vector<std::pair<std::string, dos::FindData>> found;
  // 0x16 adds hidden (0x02), system (0x04) and directory (0x10) entries to the ordinary files.
  dos::Reply reply = dos::FindFirst((directory + "*.*").c_str(), 0x16, &data);
  while (reply.ok && walk.entries < kMaxEntries) {
    ++walk.entries;
    // Must come before the string is built from the name, which reads up to the NUL.
    if (std::memchr(data.name, '\0', sizeof data.name) == nullptr) Fail("a name without end", "");
    const std::string name = data.name;
    // The dot entries lead to the directory itself and its parent. The others are gathered first
    // and visited after the search has ended, so nested searches do not run in the middle of this
    // one.
    if (name != "." && name != "..") found.emplace_back(directory + name, data);
    reply = dos::FindNext(&data);
  }
  ExpectDosError(reply, "find");
  for (const auto& [path, entry] : found) {
    ExpectDosError(dos::GetAttributes(path.c_str()), "attributes");
    if ((entry.attribute & 0x10) == 0) {
      ReadFile(path, entry.size);
      continue;
    }
    const auto identity = dos::EntryIdentity(path.c_str());
    // The order matters: a directory refused for its depth is not put into the set, so it can
    // still be listed when a shorter path reaches it.
    if (depth >= kMaxDepth || !identity || !walk.seen.insert(*identity).second) continue;
    if (dos::ChangeDirectory(path.c_str()).ok) {
      char current[64];
      // Drive number 1 is A here. The change may fail on a damaged image, but once it has
      // succeeded the directory must be readable back.
      if (!dos::GetCurrentDirectory(1, current).ok) Fail("current directory", path);
    }
    ListTree(path + "\\", depth + 1, walk);
  }
}

// What the damage report says lies in the image and in each file, never outside them.
void CheckDamage(const std::string& image) {
  dos::ImageDamage damage;
  const uint16_t code = dos::DescribeImageDamage(image, damage);
  if (code != 0) {
    if (code != dos::kUnknownMedia && code != dos::kReadFault && code != dos::kInvalidFormat) {
      Fail("damage", "error " + std::to_string(code));
    }
    return;
  }
  // Runs include their last number. With an end of 8, the runs 0-3 and 4-7 pass: next is 4 after
  // the first, and 7 is below 8. A second run starting at 3 would fail.
  auto inOrder = [](const std::vector<dos::Run>& runs, uint64_t end, const char* what) {
    uint64_t next = 0;
    for (const dos::Run& run : runs) {
      if (run.first < next || run.last < run.first || run.last >= end) Fail(what, "");
      next = run.last + 1;
    }
  };
  inOrder(damage.unreadable, damage.sectors, "unreadable sectors out of order or past the disk");
  for (const dos::DamagedEntry& entry : damage.entries) {
    // Lost bytes are held against the recorded size for files alone; the sector runs are checked
    // for directories as well.
    if (!entry.directory) inOrder(entry.bytes, entry.size, "a file's lost bytes past its size");
    inOrder(entry.sectors, damage.sectors, "a file's sectors past the disk");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string image = fuzzdrive::Root() + "/disk.img";
  {
    // The inner block closes the stream, so the image is completely on disk before it is mounted.
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const uint16_t mounted = dos::MountImage('A', image);
  if (mounted != 0) {
    // Most inputs are no valid image, so a refused mount is a normal end, provided the code is one
    // of these three.
    if (mounted != dos::kUnknownMedia && mounted != dos::kReadFault &&
        mounted != dos::kInvalidFormat) {
      Fail("mount", "error " + std::to_string(mounted));
    }
    return 0;
  }
  dos::FindData label{};
  ExpectDosError(dos::FindFirst("A:\\*.*", 0x08, &label), "label");
  Walk walk;
  // The root goes in before the walk, so a subdirectory that leads back to it is not listed again.
  if (auto root = dos::EntryIdentity("A:\\")) walk.seen.insert(*root);
  ListTree("A:\\", 0, walk);
  ExpectDosError(dos::ChangeDirectory("A:\\"), "back to the root");
  if (dos::CreateFile("A:\\NEW.TXT", 0).ok) Fail("a create on an image succeeded", "");
  dos::UnmountDrive('A');
  CheckDamage(image);

  // Every handle was closed: the whole table is free again.
  static const bool hostDrive = dos::MountDrive('Z', fuzzdrive::Root());
  if (!hostDrive) Fail("mount the host directory", fuzzdrive::Root());
  std::vector<uint16_t> handles;
  // A leaked handle takes a place in the table, so one of the 40 opens would fail; the number
  // printed tells how many succeeded before it.
  for (int i = 0; i < 40; ++i) {
    dos::Reply open = dos::OpenFile("Z:\\DISK.IMG", 0);
    if (!open.ok) Fail("a handle was left open", std::to_string(i));
    handles.push_back(static_cast<uint16_t>(open.value));
  }
  // Gives the places back, or the next input would find the table already filled.
  for (uint16_t handle : handles) dos::CloseFile(handle);
  std::ifstream in(image, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The sizes are compared first, which keeps memcmp inside both blocks.
  if (after.size() != size || std::memcmp(after.data(), data, size) != 0) {
    Fail("the image file changed", "");
  }
  return 0;
}
