// Where the volumes of a new archive go: files (one, or one per disk directory) or floppy images.
// Every file is made beside its final path under a fresh name and all of them are renamed into
// place only once the whole archive is written, so a failure or a quit signal leaves nothing of a
// half-written run behind.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "producer/archive_writer.h"
#include "tools/arv/output/replacement_file.h"

namespace arv {

// The files of a run, written under fresh names and committed together.
class PendingFiles {
 public:
  ~PendingFiles() { Abandon(); }
  // Starts the next file; false with `why`.
  bool Begin(const std::filesystem::path& path, bool replace, std::string& why);
  ReplacementFile& current() { return files_.back(); }
  bool empty() const { return files_.empty(); }
  // Every file under its final name, or (after a failed rename) none; false with the subject and
  // text of the complaint. New files get NewFileMode(); with `keepModes`, a file that replaces
  // one keeps that file's permissions, as a change to an archive should.
  bool CommitAll(std::pair<std::string, std::string>& failure, bool keepModes = false);
  void Abandon();

 private:
  std::vector<ReplacementFile> files_;
};

// A sink whose volumes become files once the archive is complete.
class CreatedVolumes : public VolumeSink {
 public:
  // Every file under its final name; false with failure() set.
  virtual bool Commit() = 0;
  // The final paths of the files begun.
  const std::vector<std::filesystem::path>& paths() const { return paths_; }
  // What failed here, as the subject and text of a complaint; empty text when nothing did.
  const std::pair<std::string, std::string>& failure() const { return failure_; }

 protected:
  bool Failed(const std::string& subject, const std::string& why);
  std::vector<std::filesystem::path> paths_;
  std::pair<std::string, std::string> failure_;
};

// The volumes as files: the archive itself, or its volumes in disk1/, disk2/, ...
class VolumeFiles : public CreatedVolumes {
 public:
  // `keepModes`: each volume that replaces a file keeps its permissions (add and delete).
  VolumeFiles(std::filesystem::path archive, bool spanned, bool replace, bool keepModes = false)
      : archive_(std::move(archive)), spanned_(spanned), replace_(replace), keepModes_(keepModes) {}

  bool BeginVolume(uint16_t diskNumber, std::string& why) override;
  bool Append(const uint8_t* data, std::size_t size, std::string& why) override;
  bool Overwrite(int64_t offset, const uint8_t* data, std::size_t size, std::string& why) override;
  bool EndVolume(bool, std::string&) override { return true; }
  bool Commit() override;

 private:
  std::filesystem::path archive_;
  bool spanned_;
  bool replace_;
  bool keepModes_;
  PendingFiles files_;
};

}  // namespace arv
