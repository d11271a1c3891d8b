#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "producer/archive_writer.h"
#include "producer/host_entry.h"
#include "tools/arv/commands.h"
#include "tools/arv/disk_changer.h"
#include "tools/arv/display_text.h"
#include "tools/arv/dos_names.h"
#include "tools/arv/listing_format.h"
#include "tools/arv/messages.h"
#include "tools/arv/replacement_file.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

struct InputFile {
  fs::path host;
  std::string stored;
};

struct Collection {
  std::vector<InputFile> files;
  std::set<std::string> storedNames;
  fs::path archive;  // left out when met inside a directory
  bool refused = false;
};

void Refuse(Collection& collection, const fs::path& path, const std::string& why) {
  Complain(nullptr, path.string(), why);
  collection.refused = true;
}

void AddFile(Collection& collection, const fs::path& host, const std::vector<std::string>& parts) {
  std::error_code error;
  if (fs::exists(collection.archive, error) && fs::equivalent(host, collection.archive, error)) {
    return;
  }
  std::string why;
  std::string stored = StoredName(parts, why);
  if (stored.empty()) {
    Refuse(collection, host, "cannot be stored under a DOS 8.3 name: " + why);
    return;
  }
  if (!collection.storedNames.insert(stored).second) {
    Refuse(collection, host, "stored name " + stored + " is already taken by another file");
    return;
  }
  collection.files.push_back(InputFile{host, stored});
}

// Files below `directory`, in name order, stored with their paths relative to it.
void AddDirectory(Collection& collection, const fs::path& directory,
                  std::vector<std::string>& parts) {
  std::error_code error;
  std::vector<fs::directory_entry> children;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    children.push_back(*it);
  }
  if (error) {
    Refuse(collection, directory, error.message());
    return;
  }
  // In the order of the names they are stored under.
  auto upper = [](const fs::directory_entry& e) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return name;
  };
  std::sort(children.begin(), children.end(),
            [&](const fs::directory_entry& a, const fs::directory_entry& b) {
              return upper(a) < upper(b);
            });
  for (const fs::directory_entry& child : children) {
    parts.push_back(child.path().filename().string());
    if (child.is_symlink(error) && child.is_directory(error)) {
      Refuse(collection, child.path(), "a link to a directory is not followed");
    } else if (child.is_directory(error)) {
      AddDirectory(collection, child.path(), parts);
    } else if (child.is_regular_file(error)) {
      AddFile(collection, child.path(), parts);
    } else {
      Refuse(collection, child.path(), "not a regular file");
    }
    parts.pop_back();
  }
}

bool WriteWholeFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& why) {
  ReplacementFile file;
  if (!BeginReplacement(file, path, why)) return false;
  if (!WriteReplacement(file, bytes.data(), bytes.size(), why)) {
    AbandonReplacement(file);
    return false;
  }
  return CommitReplacement(file, NewFileMode(), why);
}

// The files of the volumes: one path, or the same name in disk1, disk2, ... beside each other.
bool VolumeFiles(const fs::path& archive, std::size_t count, bool spanned,
                 std::vector<fs::path>& files) {
  files.clear();
  if (!spanned) {
    files.push_back(archive);
    return true;
  }
  fs::path disk = archive.parent_path();
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) disk = *NextDiskDirectory(disk);
    std::error_code error;
    fs::create_directories(disk, error);
    if (error) {
      Complain(nullptr, disk.string(), error.message());
      return false;
    }
    files.push_back(disk / archive.filename());
  }
  return true;
}

}  // namespace

ExitStatus RunCreate(const CreateOptions& options) {
  std::error_code error;
  fs::path archive = fs::absolute(options.archive, error).lexically_normal();
  if (error || !archive.has_filename() || fs::is_directory(archive, error)) {
    Complain(nullptr, options.archive, "is not a file name");
    return ExitStatus::Unusable;
  }
  const bool spanned = options.volumeSize > 0;
  if (spanned) {
    std::string disk = archive.parent_path().filename().string();
    if (disk.empty() || disk.back() != '1') {
      Complain(nullptr, options.archive,
               "a spanned archive goes into the directory of its first disk, whose name ends "
               "in 1 (for example disk1/" +
                   archive.filename().string() + ")");
      return ExitStatus::Unusable;
    }
  }

  Collection collection;
  collection.archive = archive;
  for (const std::string& input : options.inputs) {
    fs::path path(input);
    if (fs::is_directory(path, error)) {
      std::vector<std::string> parts;
      AddDirectory(collection, path, parts);
    } else if (fs::is_regular_file(path, error)) {
      AddFile(collection, path, {path.filename().string()});
    } else {
      Refuse(collection, path, fs::exists(path, error) ? "not a regular file" : "File not found");
    }
  }
  if (collection.refused) return ExitStatus::Unusable;

  int64_t totalSize = 0;
  for (const InputFile& file : collection.files) {
    totalSize += static_cast<int64_t>(fs::file_size(file.host, error));
  }
  ProgressMeter meter;
  InitProgressMeter(meter, options.quiet, totalSize);
  std::vector<ArchiveEntry> entries(collection.files.size());
  for (std::size_t i = 0; i < collection.files.size(); ++i) {
    const InputFile& file = collection.files[i];
    MeterStartEntry(meter, TerminalName(file.stored), -1);
    std::string why;
    if (!LoadHostEntry(file.host.string(), file.stored, entries[i], why)) {
      Complain(&meter, "", why);  // the text names the file already
      return ExitStatus::Unusable;
    }
    MeterAdvance(meter, static_cast<int64_t>(entries[i].data.size()));
  }

  ArchiveOptions archiveOptions;
  archiveOptions.method = options.store ? EntryMethod::Store : EntryMethod::Compress;
  archiveOptions.level = options.best ? EncodeLevel::Best : EncodeLevel::Fast;
  archiveOptions.volumeSize = options.volumeSize;
  MeterStartEntry(meter, options.store ? "storing" : "compressing", -1);
  std::vector<std::vector<uint8_t>> volumes;
  ArchiveResult result = BuildArchive(entries, archiveOptions, volumes);
  MeterClear(meter);
  if (!result.ok) {
    Complain(nullptr, options.archive, result.error);
    return ExitStatus::Unusable;
  }

  std::vector<fs::path> files;
  if (!VolumeFiles(archive, volumes.size(), spanned, files)) return ExitStatus::Unusable;
  int64_t packedSize = 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    std::string why;
    if (!WriteWholeFile(files[i], volumes[i], why)) {
      Complain(nullptr, files[i].string(), why);
      return ExitStatus::Unusable;
    }
  }
  for (const PieceLayout& piece : result.pieces) packedSize += piece.dataSize;
  int64_t unpackedSize = 0;
  for (const ArchiveEntry& entry : entries) unpackedSize += static_cast<int64_t>(entry.data.size());

  if (!options.quiet) {
    std::string summary = options.archive + ": " + std::to_string(entries.size()) +
                          (entries.size() == 1 ? " entry" : " entries") + ", " +
                          std::to_string(packedSize) + " of " + std::to_string(unpackedSize) +
                          " bytes (" + FormatRatio(packedSize, unpackedSize) + ")";
    if (volumes.size() > 1) summary += ", " + std::to_string(volumes.size()) + " disks";
    Say(nullptr, summary);
  }
  return ExitStatus::Done;
}

}  // namespace arv
