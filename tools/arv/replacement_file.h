// A file that `create` and `bind` write: made beside its final path under a fresh name (never
// truncating anything that stands there) and renamed over the path only once complete. A quit
// signal meanwhile removes it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace arv {

struct ReplacementFile {
  std::filesystem::path path;  // where it goes
  std::string partial;         // where it is written
  int fd = -1;
};

// false with `why` set.
bool BeginReplacement(ReplacementFile& file, const std::filesystem::path& path, std::string& why);
bool WriteReplacement(ReplacementFile& file, const void* data, std::size_t size, std::string& why);
// Gives the file its permissions and its final name; false with `why`, the partial file removed.
bool CommitReplacement(ReplacementFile& file, mode_t mode, std::string& why);
void AbandonReplacement(ReplacementFile& file);

// The permissions a new file gets here: 0666 less the umask.
mode_t NewFileMode();

}  // namespace arv
