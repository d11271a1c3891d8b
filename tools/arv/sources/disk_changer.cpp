#include "tools/arv/sources/disk_changer.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/disk_set.h"
#include "platform/dos.h"

namespace arv {

// The numbering rule is shared with setup, which takes a set of images the same way.
std::optional<std::filesystem::path> NextDiskDirectory(const std::filesystem::path& directory) {
  auto next = dos::NextDiskDirectory(directory.string());
  if (!next) return std::nullopt;
  return std::filesystem::path(*next);
}

std::optional<std::filesystem::path> NextDiskImage(const std::filesystem::path& image) {
  auto next = dos::NextDiskImage(image.string());
  if (!next) return std::nullopt;
  return std::filesystem::path(*next);
}

bool HasTerminal() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

bool ChangeDisk(DiskChanger& changer, uint16_t diskNumber, std::string& note) {
  std::optional<std::filesystem::path> next;
  if (changer.nextGiven < changer.given.size()) {
    next = changer.given[changer.nextGiven++];
  } else if (auto sibling = changer.images ? NextDiskImage(changer.mounted)
                                           : NextDiskDirectory(changer.mounted)) {
    std::error_code ignored;
    if (changer.images ? std::filesystem::is_regular_file(*sibling, ignored)
                       : std::filesystem::is_directory(*sibling, ignored)) {
      next = sibling;
    }
  }
  if (next) {
    if (!dos::MountDrive(changer.drive, next->string())) {
      note = "cannot use " + next->string() + " for disk " + std::to_string(diskNumber);
      return false;
    }
    changer.mounted = *next;
    return true;
  }
  if (!changer.mayPrompt) {
    note = changer.images ? "no image for disk " + std::to_string(diskNumber) +
                                " (give it with --disk, or name the images disk1.img, "
                                "disk2.img, ...)"
                          : "no directory for disk " + std::to_string(diskNumber) +
                                " (give it with --disk, or keep the disks in numbered sibling "
                                "directories)";
    return false;
  }
  std::fprintf(stderr, "Insert disk %u and press Enter", static_cast<unsigned>(diskNumber));
  std::fflush(stderr);
  std::string line;
  if (!std::getline(std::cin, line)) {
    std::fputc('\n', stderr);
    note = "no disk " + std::to_string(diskNumber);
    return false;
  }
  return true;
}

}  // namespace arv
