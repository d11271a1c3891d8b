/*
 * Writes a file under a temporary name and renames it into place once complete. The order is
 * BeginReplacement, any number of WriteReplacement calls, then CommitReplacement or
 * AbandonReplacement; a failed write leaves the cleaning up to AbandonReplacement.
 */
#include "tools/arv/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "tools/arv/quit_signals.h"

namespace arv {
namespace {

std::string ErrnoText() {
  return std::generic_category().message(errno);
}

}  // namespace

bool BeginReplacement(ReplacementFile& file, const std::filesystem::path& path, std::string& why) {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::absolute(path, error).parent_path();
  file.path = path;
  // Same directory as the target, because rename cannot cross file systems.
  file.partial = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  // Held until the name is registered; a signal just after mkostemp would otherwise leave the
  // partial file behind.
  QuitSignalsHeld held;
  file.fd = mkostemp(file.partial.data(), O_CLOEXEC);
  if (file.fd < 0) {
    why = "cannot be created: " + ErrnoText();
    return false;
  }
  SetPendingFile(AT_FDCWD, file.partial);
  return true;
}

bool WriteReplacement(ReplacementFile& file, const void* data, std::size_t size, std::string& why) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(file.fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      why = "cannot be written: " + (written < 0 ? ErrnoText() : std::string("disk full"));
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CommitReplacement(ReplacementFile& file, mode_t mode, std::string& why) {
  bool done = fchmod(file.fd, mode) == 0;
  if (!done) why = ErrnoText();
  // close can report a delayed write error, so it is checked before the rename; an earlier error
  // keeps its text.
  if (close(file.fd) != 0 && done) {
    why = "cannot be written: " + ErrnoText();
    done = false;
  }
  file.fd = -1;
  if (done && rename(file.partial.c_str(), file.path.c_str()) != 0) {
    why = ErrnoText();
    done = false;
  }
  // Unlinked before the name is cleared, so a signal in between still finds it.
  if (!done) unlink(file.partial.c_str());
  ClearPendingFile();
  return done;
}

void AbandonReplacement(ReplacementFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  unlink(file.partial.c_str());
  ClearPendingFile();
}

mode_t NewFileMode() {
  // The umask can be read only by setting it, so it is put straight back; 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace arv
