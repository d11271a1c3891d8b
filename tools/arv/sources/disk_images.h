// Disk images as the archive's source: `arv list disk1.img` mounts the image read-only on the
// archive's drive and reads the archive on it; further disks of a spanned set are the images
// beside it with the next number (disk2.img, ...).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/arv/commands/exit_status.h"

namespace arv {

struct ReadSession;
struct ReadOptions;

enum class ImageSource {
  kNotAnImage,  // the file is read as an archive
  kMounted,     // the image is on the archive's drive and the session names the archive on it
  kFailed,      // a message was given
};

// Mounts `file` when it is a FAT disk image (never when an --offset is given) and finds the
// archive on it: --name, else SETUPMN.ARV, else the only *.ARV in the root.
ImageSource OpenImageSource(ReadSession& session, const ReadOptions& options,
                            const std::filesystem::path& file);

// The sibling image whose name carries the next number before its extension:
// disk1.img -> disk2.img, DISK09.IMA -> DISK10.IMA. Nothing when no digit ends the stem.
std::optional<std::filesystem::path> NextDiskImage(const std::filesystem::path& image);

// `arv ls-image`: the files on the image itself, with the volume label.
ExitStatus RunListImage(const std::string& image);

}  // namespace arv
