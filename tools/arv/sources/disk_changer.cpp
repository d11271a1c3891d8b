#include "tools/arv/sources/disk_changer.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/dos.h"

namespace arv {

std::optional<std::filesystem::path> NextDiskDirectory(const std::filesystem::path& directory) {
  std::filesystem::path clean = directory;
  if (!clean.has_filename()) clean = clean.parent_path();  // a trailing slash
  std::string name = clean.filename().string();
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  if (digits == name.size()) return std::nullopt;
  std::string number = name.substr(digits);
  // Count up in place, carrying, so that the width stays unless every digit was a 9.
  std::size_t at = number.size();
  while (at > 0) {
    --at;
    if (number[at] != '9') {
      ++number[at];
      break;
    }
    number[at] = '0';
    if (at == 0) number.insert(number.begin(), '1');
  }
  return clean.parent_path() / (name.substr(0, digits) + number);
}

std::optional<std::filesystem::path> NextDiskImage(const std::filesystem::path& image) {
  const std::filesystem::path stem = image.stem();
  auto next = NextDiskDirectory(image.parent_path() / stem);
  if (!next) return std::nullopt;
  return next->string() + image.extension().string();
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
