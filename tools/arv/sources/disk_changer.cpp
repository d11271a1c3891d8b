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

namespace {

// A name split into what comes before its closing digits, their value and what follows them (an
// image's extension); false when no digit ends the part before `suffix`.
bool SplitNumber(const std::string& name, const std::string& suffix, std::string& prefix,
                 unsigned long& number) {
  if (name.size() <= suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string stem = name.substr(0, name.size() - suffix.size());
  std::size_t digits = stem.size();
  while (digits > 0 && stem[digits - 1] >= '0' && stem[digits - 1] <= '9') --digits;
  if (digits == stem.size() || stem.size() - digits > 9) return false;
  prefix = stem.substr(0, digits);
  number = std::stoul(stem.substr(digits));
  return true;
}

}  // namespace

std::optional<std::filesystem::path> NextPresentDisk(const std::filesystem::path& current,
                                                     bool images) {
  std::filesystem::path clean = current;
  if (!clean.has_filename()) clean = clean.parent_path();
  const std::string suffix = images ? clean.extension().string() : std::string();
  std::string prefix;
  unsigned long number = 0;
  if (!SplitNumber(clean.filename().string(), suffix, prefix, number)) return std::nullopt;
  std::optional<std::filesystem::path> best;
  unsigned long bestNumber = 0;
  std::error_code error;
  const std::filesystem::path parent = clean.parent_path().empty() ? "." : clean.parent_path();
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end;
       it.increment(error)) {
    std::string otherPrefix;
    unsigned long other = 0;
    if (!SplitNumber(it->path().filename().string(), suffix, otherPrefix, other) ||
        otherPrefix != prefix || other <= number || (best && other >= bestNumber)) {
      continue;
    }
    std::error_code ignored;
    if (images ? !it->is_regular_file(ignored) : !it->is_directory(ignored)) continue;
    best = clean.parent_path() / it->path().filename();
    bestNumber = other;
  }
  return best;
}

bool HasTerminal() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

bool ChangeDisk(DiskChanger& changer, uint16_t diskNumber, std::string& note) {
  std::optional<std::filesystem::path> next;
  if (changer.nextGiven < changer.given.size()) {
    next = changer.given[changer.nextGiven++];
  } else if (changer.skipMissing) {
    next = NextPresentDisk(changer.mounted, changer.images);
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
  std::fprintf(stderr,
               changer.skipMissing ? "Insert disk %u (or the next one you have) and press Enter"
                                   : "Insert disk %u and press Enter",
               static_cast<unsigned>(diskNumber));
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
