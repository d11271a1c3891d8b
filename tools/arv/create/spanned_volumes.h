// The files of a spanned archive as they sit on floppy disks: the same name in disk1/, disk2/,
// ... beside each other (any directory name ending in a number counts).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace arv {

// The files of `count` volumes, `archive` first; empty when a further disk's directory cannot be
// named (the first one's name does not end in a number).
std::vector<std::filesystem::path> VolumeFileNames(const std::filesystem::path& archive,
                                                   std::size_t count);

// The same, with the directories of the disks made.
// False with `why` set (naming the directory) when one cannot be made.
bool MakeVolumeFiles(const std::filesystem::path& archive, std::size_t count,
                     std::vector<std::filesystem::path>& files, std::string& why);

// The files of the archive's name that stand in its disk's directory and in the further numbered
// directories that follow it without a gap: what a new set may write over.
std::vector<std::filesystem::path> StandingVolumeFiles(const std::filesystem::path& archive);

struct StaleVolumes {
  std::vector<std::filesystem::path> removed;
  std::vector<std::pair<std::filesystem::path, std::string>> failed;  // with why
};

// Removes the volumes of an earlier run that follow the `written` ones: in each further disk
// directory that exists, the file of the archive's name when it is a volume with that disk's
// number. Other files, and the directories, stay.
StaleVolumes RemoveStaleVolumes(const std::filesystem::path& archive, std::size_t written);

}  // namespace arv
