// A fresh host directory for the life of a fuzz process, removed when it exits (also after a
// finding, since libFuzzer leaves through exit()). It lies in memory (/dev/shm) where there is
// such a place: a disk file system flushes a file that is truncated and rewritten on every
// close, which cost the archive targets nine tenths of their speed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzdrive {

inline std::string& RootPath() {
  static std::string root;
  return root;
}

inline void RemoveRoot() {
  std::error_code ignored;
  if (!RootPath().empty()) std::filesystem::remove_all(RootPath(), ignored);
}

// The directory, made on first use.
inline const std::string& Root() {
  std::string& root = RootPath();
  if (root.empty()) {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string pattern = (base / "fuzzdrive.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("fuzz: cannot make a temporary directory");
      std::abort();
    }
    root = pattern;
    std::atexit(RemoveRoot);
  }
  return root;
}

// Everything below `directory`, removed; the directory itself stays.
inline void Empty(const std::filesystem::path& directory) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Write bits back first, so that nothing read-only blocks the removal.
  for (auto it = fs::recursive_directory_iterator(directory, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all,
                    fs::perm_options::add | fs::perm_options::nofollow, ignored);
  }
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace fuzzdrive
