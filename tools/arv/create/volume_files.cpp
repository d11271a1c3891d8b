#include "tools/arv/create/volume_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/arv/create/spanned_volumes.h"
#include "tools/arv/output/quit_signals.h"

namespace arv {

namespace fs = std::filesystem;

bool PendingFiles::Begin(const fs::path& path, bool replace, std::string& why) {
  // Only the file being written is in the quit handler's hands already; the others wait.
  if (!files_.empty()) AddPendingPath(files_.back().partial);
  files_.emplace_back();
  if (BeginReplacement(files_.back(), path, replace, why)) return true;
  files_.pop_back();
  return false;
}

namespace {

// The permissions of the regular file at `path`, or `otherwise` when there is none.
mode_t ModeOfStanding(const fs::path& path, mode_t otherwise) {
  struct stat standing {};
  if (lstat(path.c_str(), &standing) != 0 || !S_ISREG(standing.st_mode)) return otherwise;
  return standing.st_mode & 0777;
}

}  // namespace

bool PendingFiles::CommitAll(std::pair<std::string, std::string>& failure, bool keepModes) {
  std::string why;
  const mode_t newMode = NewFileMode();
  // The set takes its names all at once or, after a failed rename, not at all. Standard output
  // takes no name: a signal may still end the copy there.
  if (!files_.empty() && !IsStandardOutput(files_.front().path.string())) {
    HoldQuitSignalsUntilExit();
  }
  // Each commit lets go of the one pending file, so all of them are set aside first.
  if (!files_.empty()) AddPendingPath(files_.back().partial);
  while (!files_.empty()) {
    ReplacementFile& file = files_.front();
    const std::string partial = file.partial;
    const mode_t mode = keepModes ? ModeOfStanding(file.path, newMode) : newMode;
    const bool done = CommitReplacement(file, mode, why);
    RemovePendingPath(partial);
    if (!done) {
      failure = {OutputSubject(file.path.string()), why};
      files_.erase(files_.begin());
      Abandon();
      return false;
    }
    files_.erase(files_.begin());
  }
  return true;
}

void PendingFiles::Abandon() {
  for (ReplacementFile& file : files_) {
    const std::string partial = file.partial;
    AbandonReplacement(file);
    RemovePendingPath(partial);
  }
  files_.clear();
}

bool CreatedVolumes::Failed(const std::string& subject, const std::string& why) {
  failure_ = {OutputSubject(subject), why};
  return false;
}

bool VolumeFiles::BeginVolume(uint16_t diskNumber, std::string& why) {
  std::vector<fs::path> files = {archive_};
  if (spanned_ && !MakeVolumeFiles(archive_, diskNumber, files, why)) return Failed("", why);
  const fs::path& file = files[diskNumber - 1];
  // A volume past a gap in the disk directories was not looked at before the run.
  if (diskNumber > 1 && !OutputMayBeMade(file, replace_, why)) return Failed(file.string(), why);
  if (!files_.Begin(file, replace_, why)) return Failed(file.string(), why);
  paths_.push_back(file);
  return true;
}

bool VolumeFiles::Append(const uint8_t* data, std::size_t size, std::string& why) {
  return WriteReplacement(files_.current(), data, size, why) ||
         Failed(files_.current().path.string(), why);
}

bool VolumeFiles::Overwrite(int64_t offset, const uint8_t* data, std::size_t size,
                            std::string& why) {
  const ssize_t written = pwrite(files_.current().fd, data, size, offset);
  if (written == static_cast<ssize_t>(size)) return true;
  why = "cannot be written: " + std::string(written < 0 ? std::strerror(errno) : "disk full");
  return Failed(files_.current().path.string(), why);
}

bool VolumeFiles::Commit() {
  return files_.CommitAll(failure_, keepModes_);
}

}  // namespace arv
