// Disk images made at test time with the host's dosfstools and mtools, and byte patches for
// damaging them.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace fat_image {

// The program's path, looked up also in the sbin directories a plain user's PATH may lack.
inline std::string Tool(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

inline bool HaveTools() {
  return !Tool("mkfs.fat").empty() && !Tool("mcopy").empty() && !Tool("mmd").empty();
}

// Runs a tool quietly; true when it exited with 0.
inline bool Run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An empty FAT image of `kilobytes` KB with a volume label; extra mkfs.fat options first.
inline bool Make(const std::filesystem::path& image, unsigned kilobytes, const std::string& label,
                 std::vector<std::string> options = {}) {
  std::vector<std::string> command{Tool("mkfs.fat"), "-C"};
  command.insert(command.end(), options.begin(), options.end());
  if (!label.empty()) {
    command.push_back("-n");
    command.push_back(label);
  }
  command.push_back(image.string());
  command.push_back(std::to_string(kilobytes));
  return Run(command);
}

// Copies a host file onto the image as `dosPath` ("SUB/NAME.EXT"), keeping its time.
inline bool Copy(const std::filesystem::path& image, const std::filesystem::path& host,
                 const std::string& dosPath) {
  return Run({Tool("mcopy"), "-m", "-o", "-i", image.string(), host.string(), "::" + dosPath});
}

inline bool MakeDirectory(const std::filesystem::path& image, const std::string& dosPath) {
  return Run({Tool("mmd"), "-i", image.string(), "::" + dosPath});
}

inline bool Delete(const std::filesystem::path& image, const std::string& dosPath) {
  return Run({Tool("mdel"), "-i", image.string(), "::" + dosPath});
}

inline std::vector<uint8_t> Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Store(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t Word(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8);
}

// Where the parts of a FAT12/FAT16 image made by mkfs.fat lie, from its BPB.
struct Layout {
  std::size_t sectorBytes, clusterBytes, fat, root, rootEntries, data;
  bool fat16;
};

inline Layout LayoutOf(const std::vector<uint8_t>& b) {
  Layout l{};
  l.sectorBytes = Word(b, 11);
  l.clusterBytes = l.sectorBytes * b[13];
  l.fat = Word(b, 14) * l.sectorBytes;
  l.root = l.fat + b[16] * Word(b, 22) * l.sectorBytes;
  l.rootEntries = Word(b, 17);
  l.data = l.root + l.rootEntries * 32;
  std::size_t total = Word(b, 19) ? Word(b, 19) : (Word(b, 32) | Word(b, 34) << 16);
  l.fat16 = (total * l.sectorBytes - l.data) / l.clusterBytes > 4084;
  return l;
}

// Position of the directory entry with the 11-byte name ("FILE    BIN") in a directory's bytes.
inline std::size_t EntryAt(const std::vector<uint8_t>& b, std::size_t directory,
                           const std::string& fields, std::size_t entries = 512) {
  for (std::size_t at = directory; at + 32 <= b.size() && at < directory + entries * 32; at += 32) {
    if (std::equal(fields.begin(), fields.end(), b.begin() + static_cast<long>(at))) return at;
  }
  return std::string::npos;
}

inline uint32_t GetFat(const std::vector<uint8_t>& b, uint32_t cluster) {
  const Layout l = LayoutOf(b);
  if (l.fat16) return Word(b, l.fat + cluster * 2);
  const uint32_t pair = Word(b, l.fat + cluster * 3 / 2);
  return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

// Sets a FAT entry in every FAT copy.
inline void SetFat(std::vector<uint8_t>& b, uint32_t cluster, uint32_t value) {
  const Layout l = LayoutOf(b);
  const std::size_t fatBytes = Word(b, 22) * l.sectorBytes;
  for (std::size_t copy = 0; copy < b[16]; ++copy) {
    const std::size_t base = l.fat + copy * fatBytes;
    if (l.fat16) {
      b[base + cluster * 2] = static_cast<uint8_t>(value);
      b[base + cluster * 2 + 1] = static_cast<uint8_t>(value >> 8);
    } else {
      const std::size_t at = base + cluster * 3 / 2;
      if (cluster & 1) {
        b[at] = static_cast<uint8_t>((b[at] & 0x0F) | (value << 4));
        b[at + 1] = static_cast<uint8_t>(value >> 4);
      } else {
        b[at] = static_cast<uint8_t>(value);
        b[at + 1] = static_cast<uint8_t>((b[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }
}

}  // namespace fat_image
