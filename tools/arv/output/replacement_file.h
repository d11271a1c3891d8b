// A file that `create` and `bind` write: made beside its final path under a fresh name (never
// truncating anything that stands there) and renamed over the path only once complete; a file
// already there is replaced only when asked. A quit signal meanwhile removes it. Standard output
// ("-") gets the whole file copied from an unnamed temporary file once it is complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace arv {

// The words for an output that stands already, as `extract` says them.
inline constexpr const char* kOutputExists = "the file exists (--overwrite replaces it)";

struct ReplacementFile {
  std::filesystem::path path;  // where it goes; "-": standard output
  std::string partial;         // where it is written; empty for an unnamed file
  int fd = -1;
  bool replace = false;  // a file standing at `path` may be replaced
};

// Whether the output named `name` is standard output.
bool IsStandardOutput(const std::string& name);

// How messages call the output named `name`.
std::string OutputSubject(const std::string& name);

// Whether `path` may be written as a new output: false with `why` when something stands there
// and `replace` is not given.
bool OutputMayBeMade(const std::filesystem::path& path, bool replace, std::string& why);

using FileIdentity = std::pair<dev_t, ino_t>;

// The device and inode of the file an output would replace (standard output when a regular
// file), to be told apart from the inputs; nullopt when there is none.
std::optional<FileIdentity> OutputIdentity(const std::string& name);

// The identities of those of `outputs` that stand, each as OutputIdentity gives it.
std::vector<FileIdentity> OutputIdentities(const std::vector<std::filesystem::path>& outputs);

// Whether standard output can take the bytes of a file: false with `why` when it is a terminal.
bool StandardOutputTakesData(std::string& why);

// false with `why` set.
bool BeginReplacement(ReplacementFile& file, const std::filesystem::path& path, bool replace,
                      std::string& why);
bool WriteReplacement(ReplacementFile& file, const void* data, std::size_t size, std::string& why);
// Gives the file its permissions and its final name; false with `why`, the partial file removed.
bool CommitReplacement(ReplacementFile& file, mode_t mode, std::string& why);
void AbandonReplacement(ReplacementFile& file);

// The permissions a new file gets here: 0666 less the umask.
mode_t NewFileMode();

}  // namespace arv
