/*
 * Moves the archive's drive onto the disk that holds the next volume. ChangeDisk takes the next
 * path given by the user, else a numbered sibling it finds itself, else asks at the terminal if
 * that is allowed. All three ways end in PutDiskOnDrive, which mounts a directory, an image or a
 * single volume file and records in the changer what the drive now stands on. That record is the
 * starting point of the next search, so it has to match the last successful mount.
 */
#include "tools/arv/sources/disk_changer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/disk_set.h"
#include "platform/dos.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/sources/disk_images.h"

namespace arv {

// The numbering rule is shared with setup, which takes a set of images the same way.
std::optional<std::filesystem::path> NextDiskDirectory(const std::filesystem::path& directory) {
  auto next = dos::NextDiskDirectory(directory.string());
  if (!next) return std::nullopt;
  return std::filesystem::path(*next);
}

std::optional<std::filesystem::path> NextDiskFile(const std::filesystem::path& file) {
  auto next = dos::NextDiskFile(file.string());
  if (!next) return std::nullopt;
  return std::filesystem::path(*next);
}

std::optional<std::filesystem::path> NextPresentDisk(const std::filesystem::path& current,
                                                     bool file) {
  auto next = dos::FindNextDisk(current.string(),
                                file ? dos::DiskForm::kFile : dos::DiskForm::kDirectory, true);
  if (!next) return std::nullopt;
  return std::filesystem::path(*next);
}

bool HasTerminal() {
  // The prompt goes to standard error and the answer comes from standard input, so both must be
  // terminals; standard output may be redirected.
  return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

namespace {

// A volume of an archive begins with its header's magic; a disk image never does.
bool IsVolumeFile(const std::filesystem::path& file) {
  // O_NONBLOCK keeps the open from waiting should the path be a pipe, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char magic[4] = {};
  // A file shorter than four bytes counts as no volume and is then tried as an image.
  const bool volume = read(fd, magic, sizeof magic) == 4 && std::memcmp(magic, "ARCV", 4) == 0;
  close(fd);
  return volume;
}

// The magic decides how the file is mounted, not its name. The kind is set only after the mount
// succeeded, since FoundNextDisk and NoDiskText choose their search and wording by it.
bool PutFileOnDrive(DiskChanger& changer, const std::filesystem::path& file, std::string& why) {
  if (IsVolumeFile(file)) {
    // The drive shows the file where the reader looks: under the archive's name, in the root.
    if (changer.archiveName.find('\\') != std::string::npos) {
      why = "a volume file cannot stand for a disk whose archive lies in a directory";
      return false;
    }
    if (uint16_t error = dos::MountVolumeFile(changer.drive, file.string(), changer.archiveName)) {
      why = ImageMountFailureText(error);
      return false;
    }
    changer.kind = DiskKind::kVolumeFile;
    return true;
  }
  if (uint16_t error = dos::MountImage(changer.drive, file.string())) {
    why = error == dos::kUnknownMedia ? "neither an archive volume nor a FAT disk image"
                                      : ImageMountFailureText(error);
    return false;
  }
  changer.kind = DiskKind::kImage;
  return true;
}

// Where the next disk stands without asking: the next volume file beside the archive, the next
// image, or the next directory.
std::optional<std::filesystem::path> FoundNextDisk(const DiskChanger& changer,
                                                   const DiskRequest& request) {
  const bool anyLater = changer.skipMissing;
  // An image or volume file carries the number in its own name, so the search starts from the
  // mounted file and never turns to directories.
  if (changer.kind != DiskKind::kDirectory) {
    auto next = dos::FindNextDisk(changer.mounted.string(), dos::DiskForm::kFile, anyLater);
    if (next) return std::filesystem::path(*next);
    return std::nullopt;
  }
  // A directory may hold all volumes side by side, so the file after the archive's own is looked
  // for before the next directory. Once such a file is mounted, the kind changes and later
  // searches start from it.
  if (auto archive = dos::HostPath(request.dosPath.c_str())) {
    if (auto next = dos::FindNextDisk(*archive, dos::DiskForm::kFile, anyLater)) {
      return std::filesystem::path(*next);
    }
  }
  auto next = dos::FindNextDisk(changer.mounted.string(), dos::DiskForm::kDirectory, anyLater);
  if (next) return std::filesystem::path(*next);
  return std::nullopt;
}

// Why no disk was found for `wanted`: the name looked for, when the disks are numbered.
std::string NoDiskText(const DiskChanger& changer, const DiskRequest& request) {
  const std::string disk = std::to_string(request.wanted);
  std::optional<std::string> archive;
  // An image or volume file needs no host path of the archive, as its own name gives the expected
  // one.
  if (changer.kind == DiskKind::kDirectory) archive = dos::HostPath(request.dosPath.c_str());
  std::optional<std::string> expected;
  std::string what = "directory";
  if (changer.kind != DiskKind::kDirectory) {
    // The name comes from the numbering alone, whether or not the file exists: with disk1.img
    // mounted and disk 2 wanted, the text names disk2.img.
    expected = dos::NextDiskFile(changer.mounted.string());
    what = changer.kind == DiskKind::kImage ? "image" : "volume file";
  } else if (archive && (expected = dos::NextDiskFile(*archive))) {
    what = "volume file";
  } else {
    expected = dos::NextDiskDirectory(changer.mounted.string());
  }
  if (expected) {
    return "no " + what + " for disk " + disk + " (" +
           std::filesystem::path(*expected).filename().string() +
           " is not there; give it with --disk)";
  }
  return "no " + what + " for disk " + disk +
         " (give it with --disk, or keep the disks in numbered sibling directories, images "
         "disk1.img, disk2.img, ... or volume files SETUPMN.001, SETUPMN.002, ...)";
}

// A path as typed: blanks around it and quotes a file manager adds dropped, ~ for the home.
std::filesystem::path TypedPath(std::string text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  const std::size_t last = text.find_last_not_of(" \t\r");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  // The size test keeps a lone quote from being taken for both ends of a pair.
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  const char* home = std::getenv("HOME");
  // This comes after the quotes are dropped, so a quoted ~/disk2.img also becomes a path under
  // HOME. A form such as ~name is left as typed.
  if (home != nullptr && (text == "~" || text.rfind("~/", 0) == 0)) text = home + text.substr(1);
  return text;
}

// Asks at the terminal until the disk on the drive is the one asked for, or the input ends.
bool AskForDisk(DiskChanger& changer, const DiskRequest& request, std::string& note) {
  // A path that cannot be mounted and a wrong disk both lead to a complaint and a new prompt; only
  // the right disk or the end of the input leaves the loop.
  for (;;) {
    std::fprintf(stderr,
                 changer.skipMissing
                     ? "Insert disk %u (or the next one you have) and press Enter, or type "
                       "where it is: "
                     : "Insert disk %u and press Enter, or type where it is: ",
                 static_cast<unsigned>(request.wanted));
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) {
      std::fputc('\n', stderr);
      // Remembered in the changer so that later calls of ChangeDisk refuse at once instead of
      // prompting again.
      changer.inputEnded = true;
      note = "no disk " + std::to_string(request.wanted) + ": the input ended";
      return false;
    }
    const std::filesystem::path typed = TypedPath(line);
    // Enter alone: the disk was changed where the drive stands; it is looked at afresh.
    const std::filesystem::path disk = typed.empty() ? changer.mounted : typed;
    std::string why;
    if (!PutDiskOnDrive(changer, disk, why)) {
      Complain(nullptr, disk.string(), why);
      continue;
    }
    // The disk has to be on the drive before it can be checked. A wrong one therefore stays
    // mounted, and Enter alone at the next prompt looks at that path again.
    const std::string wrong = WrongDiskText(request);
    if (wrong.empty()) return true;
    Complain(nullptr, disk.string(), wrong);
  }
}

}  // namespace

bool PutDiskOnDrive(DiskChanger& changer, const std::filesystem::path& disk, std::string& why) {
  struct stat info {};
  // stat follows symbolic links, so a link to a directory or an image is handled as its target.
  if (stat(disk.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return false;
  }
  bool put = false;
  if (S_ISDIR(info.st_mode)) {
    put = dos::MountDrive(changer.drive, disk.string());
    if (put) changer.kind = DiskKind::kDirectory;
    if (!put) why = "not a directory that can be used";
  } else if (S_ISREG(info.st_mode)) {
    put = PutFileOnDrive(changer, disk, why);
  } else {
    why = "neither a directory nor a file";
  }
  // After a failure mounted keeps its old value, and with it the place where the search for the
  // next disk starts.
  if (put) changer.mounted = disk;
  return put;
}

bool ChangeDisk(DiskChanger& changer, const DiskRequest& request, std::string& note) {
  std::optional<std::filesystem::path> next;
  if (changer.nextGiven < changer.given.size()) {
    // The index moves on before the mount is tried, so a path that fails is not offered again at
    // the next call.
    next = changer.given[changer.nextGiven++];
  } else {
    next = FoundNextDisk(changer, request);
  }
  if (next) {
    std::string why;
    // A given or found disk that cannot be mounted refuses the change without a prompt. True means
    // here that it was mounted; only AskForDisk compares the disk with the request.
    if (!PutDiskOnDrive(changer, *next, why)) {
      note = "cannot use " + next->string() + " for disk " + std::to_string(request.wanted) + ": " +
             why;
      return false;
    }
    return true;
  }
  if (!changer.mayPrompt || changer.inputEnded) {
    note = changer.inputEnded ? "no disk " + std::to_string(request.wanted) + ": the input ended"
                              : NoDiskText(changer, request);
    return false;
  }
  return AskForDisk(changer, request, note);
}

}  // namespace arv
