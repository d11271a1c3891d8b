// What a file is to arv, from its headers: an archive volume, a program with an archive appended,
// a disk image (and the archives on it), or none of these.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/image_facts.h"
#include "tools/arv/shelf/volume_facts.h"

namespace arv {

enum class FileKind { kVolume, kProgram, kImage, kOther, kUnreadable };

// An archive volume found in the root directory of a disk image.
struct ImageVolume {
  std::string name;  // 8.3, as the image holds it
  VolumeFacts volume;
};

struct FileIdentity {
  std::string path;  // as given
  FileKind kind = FileKind::kOther;
  std::string why;        // kUnreadable: why; kImage: why the image cannot be read; kOther: a hint
  std::string program;    // kProgram (and a plain program under kOther): "dos", "win16", "elf", ...
  VolumeFacts volume;     // kVolume, kProgram
  dos::ImageFacts image;  // kImage
  std::vector<ImageVolume> volumes;  // kImage: the volumes on it
};

// Identifies one file; an image is mounted on `drive` while its root is read.
FileIdentity IdentifyFile(const std::string& path, char drive);

// "volume", "program", "image", "other", "unreadable".
const char* KindWord(FileKind kind);

}  // namespace arv
