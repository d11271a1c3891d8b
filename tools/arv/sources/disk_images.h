// Disk images as the archive's source: `arv list disk1.img` mounts the image read-only on the
// archive's drive and reads the archive on it; further disks of a spanned set are the images
// beside it with the next number (disk2.img, ..., see disk_changer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/arv/commands/exit_status.h"

namespace arv {

enum class ImageSource {
  kNotAnImage,  // the file is read as an archive
  kMounted,     // the image is on the archive's drive and the session names the archive on it
  kFailed,      // a message was given
};

// Mounts `file` on `drive` when it is a FAT disk image and finds the archive on it: `name` (the
// --name given), else SETUPMN.ARV, else the only *.ARV in the root. `dosArchive` gets its DOS
// path; messages name `subject`, the archive as the user gave it.
ImageSource OpenImageSource(char drive, const std::filesystem::path& file, const std::string& name,
                            const std::string& subject, std::string& dosArchive);

// `arv ls-image`: the files on the image itself, with the volume label; mounted on `drive`.
ExitStatus RunListImage(char drive, const std::string& image);

// Why MountImage refused an image, in words.
std::string ImageMountFailureText(uint16_t error);

}  // namespace arv
