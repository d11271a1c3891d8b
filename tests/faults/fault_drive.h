// A temporary drive T for the fault tests, laid out as a disk that holds an archive and an
// install target, with files beside the destination and beyond the drive that no fault may
// touch; a callback that plays the user at the disk drive; and a child process to run under
// limits that must not outlive one test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_access.h"
#include "platform/dos.h"
#include "producer/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace faults {

namespace fs = std::filesystem;

// What the user does when asked for the next disk.
struct DiskScript {
  // Host files put in the drive on each request answered with true, in order; an empty path
  // takes the disk out (the archive path then names nothing). Past the end: refused.
  std::vector<fs::path> inserts;
  fs::path archiveHostPath;
  std::vector<uint16_t> wanted;  // the disk numbers asked for
  std::size_t answered = 0;
  // Called for every callback code but the disk request and the short write.
  std::function<void(const BlockHeader* header, uint16_t code, uint16_t count)> observe;
};

inline DiskScript* currentDisks = nullptr;

// Puts new content at a host path. The old file is removed first: a disk file system flushes a
// file that is truncated and rewritten when it is closed, which made a table of cuts crawl.
inline void Replace(const fs::path& path, const std::string& content) {
  std::error_code ignored;
  fs::remove(path, ignored);
  WriteHostFile(path, content);
}

inline void ReplaceWithCopy(const fs::path& path, const fs::path& from) {
  std::error_code ignored;
  fs::remove(path, ignored);
  fs::copy_file(from, path, ignored);
}

// The bootstrap's answers for everything but disk requests: go on, but never retry a short
// write (a full disk stays full).
inline bool UserCallback(const BlockHeader* header, uint16_t code, void*, uint16_t count,
                         uint32_t) {
  DiskScript& disks = *currentDisks;
  if (code != ProgressRetry) {
    if (disks.observe) disks.observe(header, code, count);
    return true;
  }
  if (header != nullptr) return false;
  disks.wanted.push_back(count);
  if (disks.answered >= disks.inserts.size()) return false;
  const fs::path& next = disks.inserts[disks.answered++];
  if (next.empty()) {
    std::error_code ignored;
    fs::remove(disks.archiveHostPath, ignored);
  } else {
    // A link rather than a copy: inserting a disk writes nothing, also under a file size limit.
    std::error_code ec;
    fs::remove(disks.archiveHostPath, ec);
    fs::create_hard_link(next, disks.archiveHostPath, ec);
    if (ec) fs::copy_file(next, disks.archiveHostPath, ec);
  }
  return true;
}

// A file's content as a short text: its size and a hash, so that a difference reads well.
inline std::string Digest(const std::string& content) {
  char text[48];
  std::snprintf(text, sizeof text, "file %zu bytes #%016zx", content.size(),
                std::hash<std::string>{}(content));
  return text;
}

inline std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Everything under a directory by its relative path in lower case (the DOS layer chooses the
// case of the names it makes), with its kind and content digest or symlink target. `skip`
// (relative, any case) is left out with everything below it.
using Tree = std::map<std::string, std::string>;

inline Tree Snapshot(const fs::path& root, const std::string& skip = {}) {
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string relative = Lower(path.lexically_relative(root).generic_string());
    if (!skip.empty() && relative == Lower(skip)) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      tree[relative] = "link to " + fs::read_symlink(path, ec).string();
    } else if (S_ISDIR(info.st_mode)) {
      tree[relative] = "dir";
    } else {
      tree[relative] = Digest(ReadHostFile(path));
    }
  }
  return tree;
}

// Host layout under a temporary directory:
//   disks/         the archive's volumes as the writer made them (not on the drive)
//   drive/         drive T: SRC\SETUP.ARV (the volume in the drive), KEEP.TXT, DEST (target)
//   outside/       beyond the drive; KEEP.TXT
class FaultDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(disks);
    fs::create_directories(drive / "src");
    fs::create_directories(outside);
    WriteHostFile(drive / "keep.txt", "beside the destination\n");
    WriteHostFile(outside / "keep.txt", "beyond the drive\n");
    ASSERT_TRUE(dos::MountDrive('T', drive.string()));
    script.archiveHostPath = archiveHost;
    currentDisks = &script;
  }
  void TearDown() override {
    currentDisks = nullptr;
    dos::UnmountAll();
  }

  // Writes the archive's volumes to disks/ and puts the first in the drive.
  ArchiveResult MakeArchive(const std::vector<ArchiveEntry>& entries,
                            const ArchiveOptions& options = {}) {
    ArchiveResult result = WriteArchive((disks / "setup.arv").string(), entries, options);
    EXPECT_TRUE(result.ok) << result.error;
    if (result.ok)
      fs::copy_file(disks / "setup.arv", archiveHost, fs::copy_options::overwrite_existing);
    return result;
  }

  // Volume n (1 for the first) as the writer made it.
  fs::path Disk(uint16_t n) const { return VolumePath((disks / "setup.arv").string(), n); }

  // Everything but the destination.
  Tree Outside() const { return Snapshot(root.path(), "drive/dest"); }
  // Files in the destination, by their path below it in lower case.
  Tree Extracted() const {
    Tree files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(drive, ec)) {
      if (Lower(entry.path().filename().string()) != "dest") continue;
      for (const auto& [name, what] : Snapshot(entry.path())) {
        if (what != "dir") files[name] = what;
      }
    }
    return files;
  }
  // Removes the destination, whatever case it was made in.
  void ClearDestination() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(drive, ec)) {
      if (Lower(entry.path().filename().string()) == "dest") fs::remove_all(entry.path(), ec);
    }
  }

  TempDir root;
  const fs::path disks = root / "disks";
  const fs::path drive = root / "drive";
  const fs::path outside = root / "outside";
  const fs::path archiveHost = drive / "src" / "setup.arv";
  DiskScript script;
};

inline constexpr const char* kArchivePath = "T:\\SRC\\SETUP.ARV";
inline constexpr const char* kDestination = "T:\\DEST";

inline ArchiveEntry Entry(std::string name, std::string content,
                          EntryMethod method = EntryMethod::Default) {
  ArchiveEntry entry;
  entry.name = std::move(name);
  entry.data.assign(content.begin(), content.end());
  entry.method = method;
  entry.dateTime = (uint32_t{(1995 - 1980) * 512 + 6 * 32 + 15} << 16) | (12 * 2048 + 34 * 32);
  return entry;
}

// How a file shows in a Tree.
inline std::string AsFile(const std::string& content) {
  return Digest(content);
}

// Bytes that compress poorly, so that sizes in the archive stay close to the content's.
inline std::string Noise(std::size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

inline std::string Text(std::size_t size) {
  std::string s;
  while (s.size() < size) s += "[Setup] Title=Sample Application, Disk=1; ";
  s.resize(size);
  return s;
}

using support::InChild;

}  // namespace faults
