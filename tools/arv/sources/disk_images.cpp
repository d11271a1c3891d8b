/*
 * Mounts a disk image as a DOS drive, then either finds the archive on it or prints its whole
 * directory tree. OpenImageSource mounts and lets FindArchive choose the archive, handing its DOS
 * path back to the caller with the drive still mounted. RunListImage mounts, shows the label,
 * walks the tree through ListTree and unmounts. One ImageWalk goes through the whole recursion and
 * gathers the totals, the directories already listed and the worst status met.
 */
#include "tools/arv/sources/disk_images.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "fileservices/error_texts.h"
#include "platform/dos.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/stamp_text.h"

namespace arv {
namespace {

constexpr const char* kUsualArchive = "SETUPMN.ARV";
constexpr std::size_t kDosPathLimit = 255;

// Every entry of one directory that a search with the mask finds, "." and ".." left out.
uint16_t ListDirectory(const std::string& pattern, uint8_t mask, std::vector<dos::FindData>& out) {
  dos::FindData data{};
  dos::Reply reply = dos::FindFirst(pattern.c_str(), mask, &data);
  while (reply.ok) {
    const std::string name = data.name;
    if (name != "." && name != "..") out.push_back(data);
    reply = dos::FindNext(&data);
  }
  // Running out of entries is the normal end and counts as success. After another error, out still
  // holds the entries found before it.
  return reply.error == dos::kNoMoreFiles ? 0 : reply.error;
}

// The archive on the image mounted on `drive`, or empty with `why` set.
std::string FindArchive(char drive, const std::string& name, std::string& why) {
  const std::string root = std::string(1, drive) + ":\\";
  if (!name.empty()) {
    const std::string named = root + name;
    const dos::Reply found = dos::GetAttributes(named.c_str());
    // Bit 0x10 marks a directory, which cannot be the archive even if its name fits.
    if (found.ok && (found.value & 0x10) == 0) return named;
    why = "no " + name + " on the disk image";
    return {};
  }
  // The usual name wins outright, even when other *.ARV files lie beside it.
  if (dos::GetAttributes((root + kUsualArchive).c_str()).ok) return root + kUsualArchive;
  std::vector<dos::FindData> found;
  // Mask 0x06 lets hidden and system files be found as well, but no directories.
  if (uint16_t error = ListDirectory(root + "*.ARV", 0x06, found)) {
    why = ErrorText(error);
    return {};
  }
  if (found.size() == 1) return root + found[0].name;
  if (found.empty()) {
    why = std::string("no ") + kUsualArchive + " and no other *.ARV in the disk image's root";
  } else {
    why = "several archives on the disk image (";
    for (std::size_t i = 0; i < found.size(); ++i)
      why += (i ? ", " : "") + std::string(found[i].name);
    why += "); choose one with --name";
  }
  return {};
}

struct ImageWalk {
  std::set<std::pair<uint64_t, uint64_t>> seen;  // directories listed already
  long files = 0;
  uint64_t bytes = 0;
  ExitStatus status = ExitStatus::Done;
};

// Whether two names differ beyond the case of ASCII letters.
bool DiffersBeyondCase(const std::string& a, const std::string& b) {
  // Case folding here keeps the length, so README.TXT and readme.txt count as the same name while
  // names of unequal length always differ.
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return true;
    }
  }
  return false;
}

// `longDirectory`: the directory's path in long names (UTF-8), "" for the root.
void ListTree(const std::string& image, const std::string& directory,
              const std::string& longDirectory, ImageWalk& walk) {
  std::vector<dos::FindData> entries;
  // Mask 0x16 adds directories to hidden and system files. An error is reported and lowers the
  // status, but the entries read before it are still listed.
  if (uint16_t error = ListDirectory(directory + "*.*", 0x16, entries)) {
    Complain(nullptr, image, TerminalName(directory) + ": " + ErrorText(error));
    walk.status = Worse(walk.status, ExitStatus::SomeFailed);
  }
  for (const dos::FindData& entry : entries) {
    const std::string path = directory + entry.name;
    const bool isDirectory = (entry.attribute & 0x10) != 0;
    // The date goes into the high 16 bits and the time into the low 16, the form the two format
    // calls below take.
    const uint32_t stamp = uint32_t{entry.date} << 16 | entry.time;
    char size[16];
    std::snprintf(size, sizeof size, "%10lu", static_cast<unsigned long>(entry.size));
    // The first three characters are the drive letter, colon and backslash, so the listing shows
    // paths from the root of the image.
    const std::string shown = path.substr(3) + (isDirectory ? "\\" : "");
    // A name without a long form falls back to its short one, so the long path stays complete on
    // every level.
    const std::optional<std::string> longName = dos::LongName(path.c_str());
    const std::string longPath = longDirectory +
                                 (longName ? TerminalPath(*longName) : TerminalName(entry.name)) +
                                 (isDirectory ? "\\" : "");
    // The long path follows where the image gives a name more than its 8.3 form.
    const std::string shortPath = TerminalName(shown);
    const std::string named =
        shortPath + (DiffersBeyondCase(longPath, shortPath) ? "  " + longPath : std::string());
    Say(nullptr, FormatDosDate(stamp) + " " + FormatDosTime(stamp) + "  " +
                     AttributeLetters(entry.attribute) + (isDirectory ? "D" : "-") + "  " +
                     (isDirectory ? std::string(10, ' ') : std::string(size)) + "  " + named);
    if (!isDirectory) {
      ++walk.files;
      walk.bytes += entry.size;
      continue;
    }
    // A damaged image can have a directory that leads back to one above it. Each identity is let
    // in once, which stops the recursion from going round for ever.
    const auto identity = dos::EntryIdentity(path.c_str());
    // The next level appends a backslash and *.*, four characters, so the longest path followed
    // has 250 and its search pattern 254. The length is tested first, so a path that is too long
    // never enters seen.
    if (path.size() + 5 > kDosPathLimit || !identity || !walk.seen.insert(*identity).second) {
      Complain(nullptr, image,
               TerminalName(shown) + ": " +
                   (path.size() + 5 > kDosPathLimit
                        ? "path too long to follow"
                        : "a directory listed already (the image's directories form a loop)"));
      walk.status = Worse(walk.status, ExitStatus::SomeFailed);
      continue;
    }
    ListTree(image, path + "\\", longPath, walk);
  }
}

}  // namespace

// Turns a mount error into words about the image. For an invalid format the detail comes from
// dos::ImageProblem, as the code alone does not tell what is wrong.
std::string ImageMountFailureText(uint16_t error) {
  switch (error) {
    case dos::kReadFault:
      return "the disk image ends before its root directory";
    case dos::kUnknownMedia:
      return "not a FAT12 or FAT16 disk image";
    case dos::kInvalidFormat:
      return dos::ImageProblem();
    default:
      return ErrorText(error);
  }
}

ImageSource OpenImageSource(char drive, const std::filesystem::path& file, const std::string& name,
                            const std::string& subject, std::string& dosArchive) {
  const uint16_t mounted = dos::MountImage(drive, file.string());
  // Anything but a sound image with a cut-off tail or a damaged container is left to be read as an
  // archive, unless the user named an archive on an image.
  if (mounted != 0 && mounted != dos::kReadFault && mounted != dos::kInvalidFormat &&
      name.empty()) {
    // No complaint is made here, because the caller can still try the file as a plain archive.
    // With a name given, the same mount error is reported below as a failure.
    return ImageSource::kNotAnImage;
  }
  if (mounted != 0) {
    Complain(nullptr, subject, ImageMountFailureText(mounted));
    return ImageSource::kFailed;
  }
  std::string why;
  dosArchive = FindArchive(drive, name, why);
  // An empty path is FindArchive's sign of failure, and why then holds the reason.
  if (dosArchive.empty()) {
    Complain(nullptr, subject, why);
    return ImageSource::kFailed;
  }
  if (dosArchive.size() > kDosPathLimit) {
    Complain(nullptr, subject, "file name too long");
    return ImageSource::kFailed;
  }
  return ImageSource::kMounted;
}

ExitStatus RunListImage(char drive, const std::string& image) {
  const uint16_t mounted = dos::MountImage(drive, image);
  if (mounted != 0) {
    Complain(nullptr, image, ImageMountFailureText(mounted));
    return ExitStatus::Unusable;
  }
  const std::string root = std::string(1, drive) + ":\\";
  std::vector<dos::FindData> label;
  // Mask 0x08 asks for the volume label. The result code is not looked at, so a search that fails
  // without an entry shows as no label.
  ListDirectory(root + "*.*", 0x08, label);
  Say(nullptr,
      label.empty() ? "Volume has no label" : "Volume label " + TerminalName(label[0].name));
  ImageWalk walk;
  // The root goes in before the walk, so a subdirectory that points back to it is caught as a
  // loop.
  if (auto identity = dos::EntryIdentity(root.c_str())) walk.seen.insert(*identity);
  ListTree(image, root, "", walk);
  Say(nullptr, std::to_string(walk.files) + " file" + (walk.files == 1 ? "" : "s") + ", " +
                   std::to_string(walk.bytes) + " bytes");
  dos::UnmountDrive(drive);
  // Trouble in single directories shows only in this status; the listing and the totals are
  // printed all the same.
  return walk.status;
}

}  // namespace arv
