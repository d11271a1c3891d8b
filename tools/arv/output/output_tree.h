// Where `extract` puts its files. The destination directory is made only when the first file is
// due; the directories below it are walked and made with no symlink followed. A host entry is
// the entry's own only when its name is the entry's name ignoring case, never an 8.3 alias of
// it. Files are written under a temporary name and renamed into place once complete. Each
// directory is resolved once a run; one the run made itself holds only what the run put there,
// so its names are known without asking the host.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace arv {

// An output directory, held open.
struct OutputDirectory {
  int fd = -1;
  bool madeHere = false;  // made by this run
  // When madeHere: the names the run placed in it, by their upper-case form.
  std::map<std::string, std::string> placed;
  OutputDirectory() = default;
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
  ~OutputDirectory();
};

struct OutputTree {
  std::filesystem::path root;
  std::vector<std::string> at;  // host names of the current directory, below the root
  int fd = -1;                  // the current directory's
  std::shared_ptr<OutputDirectory> current;
  // Every directory resolved so far, by its host names below the root ({} for the root).
  std::map<std::vector<std::string>, std::shared_ptr<OutputDirectory>> resolved;
};

// A tree whose current directory is `directory` (one a tree resolved), for the work on one file.
OutputTree TreeAt(const std::filesystem::path& root, std::shared_ptr<OutputDirectory> directory);

enum class Entered { Yes, EntryRefused, RootUnusable };

// Whether the directory below the root named by the host names `directories` was resolved
// already, so that entering it makes nothing.
bool Resolved(const OutputTree& tree, const std::vector<std::string>& directories);

// Makes the directory below the root named by the host names `directories` current, making
// what is missing. On failure `why` says what stood in the way.
Entered EnterDirectory(OutputTree& tree, const std::vector<std::string>& directories,
                       std::string& why);

// The host name in the current directory that is `name` ignoring case (exact spelling first).
std::optional<std::string> ExistingName(OutputTree& tree, const std::string& name);

struct TemporaryFile {
  std::string name;
  int fd = -1;  // open for reading and writing, close-on-exec
};

// An empty file under a fresh temporary 8.3 name in the current directory, or nullopt.
std::optional<TemporaryFile> CreateTemporaryFile(OutputTree& tree, std::string& why);

enum class Placed { Yes, NameTaken, Failed };

// Renames the temporary file to `name`; replaces a file of that name only when `replace`.
Placed MoveIntoPlace(OutputTree& tree, const std::string& temporary, const std::string& name,
                     bool replace, std::string& why);

void RemoveFile(const OutputTree& tree, const std::string& name);
void CloseOutputTree(OutputTree& tree);

}  // namespace arv
