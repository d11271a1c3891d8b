// The kinds of drive a letter can be mounted on, in the order MountDrive tries them. A new kind
// is its Volume in a file of its own and one line here.
#include "platform/dos/dos_internal.h"

namespace dos::detail {

const std::vector<DriveKind>& DriveKinds() {
  static const std::vector<DriveKind> kinds = {
      {"FAT image", true, [](const struct stat& info) { return S_ISREG(info.st_mode); },
       MountFatImage},
      {"host directory", false, [](const struct stat& info) { return S_ISDIR(info.st_mode); },
       MountHostTree},
  };
  return kinds;
}

const DriveKind& VolumeFileKind() {
  // Claims nothing: mounted only through MountVolumeFile, which names the file it shows.
  static const DriveKind kind = {
      "volume file", false, [](const struct stat&) { return false; },
      [](const std::string&, std::unique_ptr<Volume>&) -> uint16_t { return kInvalidFunction; }};
  return kind;
}

}  // namespace dos::detail
