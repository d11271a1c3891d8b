/*
 * Tells what a host file is, mainly from its first bytes. IdentifyFile tests in a fixed order, for
 * an unreadable file, a volume, a program and then a disk image, and stops at the first that
 * applies. Volume facts are read through DOS handles, either adopted over a host descriptor or
 * opened on the given drive while an image is mounted there. That drive is used only for the
 * length of the call.
 */
#include "tools/arv/shelf/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/archive_codes.h"
#include "fileservices/error_texts.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "platform/windows/program_kind.h"
#include "tools/arv/sources/appended_archive.h"
#include "tools/arv/sources/disk_images.h"

namespace arv {
namespace {

constexpr uint8_t kReadDenyWrite = 0x20;

// The volume at `offset` of a host file, read through a DOS handle over it.
uint16_t VolumeInHostFile(const std::string& path, int64_t offset, VolumeFacts& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return dos::kAccessDenied;
  const dos::Reply adopted = dos::AdoptHostFile(fd, kReadDenyWrite);
  if (!adopted.ok) {
    // Only a refused descriptor is closed here; an adopted one is released through its handle.
    close(fd);
    return adopted.error;
  }
  const auto handle = static_cast<int16_t>(adopted.value);
  const uint16_t code = ReadVolumeFacts(handle, offset, out);
  FileClose(handle);
  return code;
}

// The program kind of a file's first bytes: "dos", "win16", ..., "elf", or empty.
std::string ProgramWord(const std::vector<uint8_t>& head) {
  // The literal is split because a hex escape takes every hex digit that follows: written as one,
  // the E of ELF would become part of it.
  if (head.size() >= 4 && std::memcmp(head.data(),
                                      "\x7F"
                                      "ELF",
                                      4) == 0)
    return "elf";
  const char* name = ProgramKindName(ClassifyProgram(head.data(), head.size()));
  return name != nullptr ? name : "";
}

// The volumes in the root of the image mounted on `drive`.
void ReadImageVolumes(char drive, FileIdentity& identity) {
  for (const std::string& name : identity.image.rootFiles) {
    const std::string dosPath = std::string(1, drive) + ":\\" + name;
    const int16_t handle = FileOpen(dosPath, kReadDenyWrite);
    if (handle == -1) continue;
    ImageVolume found{name, {}};
    // Root files that do not read as a volume from offset 0 are passed over without a word.
    if (ReadVolumeFacts(handle, 0, found.volume) == 0) identity.volumes.push_back(found);
    FileClose(handle);
  }
}

// A file that is no volume and no program: a disk image, or not ours.
void IdentifyImage(FileIdentity& identity, char drive) {
  bool mounted = false;
  const uint16_t described =
      dos::DescribeAndMountImage(drive, identity.path, identity.image, mounted);
  // A container holds a disk by what it is; a raw file is an image only when a FAT volume says so.
  const bool container = identity.image.container != "raw";
  // A raw file refused with any code but these two is not taken for an image and keeps its kind. A
  // container counts as an image whatever the failure, with the reason in `why`.
  if (described == dos::kInvalidFormat || described == dos::kReadFault ||
      (described != 0 && container)) {
    identity.kind = FileKind::kImage;
    identity.why = ImageMountFailureText(described);
    return;
  }
  if (described != 0) return;
  identity.kind = FileKind::kImage;
  // An image can be described without being mounted; it then stays an image with no volumes
  // listed. A mounted one is taken off again, so the drive is free for the next file.
  if (mounted) {
    ReadImageVolumes(drive, identity);
    dos::UnmountDrive(drive);
  }
}

}  // namespace

const char* KindWord(FileKind kind) {
  switch (kind) {
    case FileKind::kVolume:
      return "volume";
    case FileKind::kProgram:
      return "program";
    case FileKind::kImage:
      return "image";
    case FileKind::kOther:
      return "other";
    case FileKind::kUnreadable:
      return "unreadable";
  }
  return "other";
}

FileIdentity IdentifyFile(const std::string& path, char drive) {
  FileIdentity identity;
  identity.path = path;
  // The type is checked only after opening, so O_NONBLOCK keeps a FIFO with no writer from hanging
  // the call.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    identity.kind = FileKind::kUnreadable;
    identity.why = fd < 0 ? std::strerror(errno) : "not a regular file";
    if (fd >= 0) close(fd);
    return identity;
  }
  std::vector<uint8_t> head(kProgramHeadBytes);
  const ssize_t got = pread(fd, head.data(), head.size(), 0);
  close(fd);
  if (got < 0) {
    identity.kind = FileKind::kUnreadable;
    identity.why = std::strerror(errno);
    return identity;
  }
  // Cut to what was read, so that the size checks count real bytes and not the buffer's zero
  // filling; an empty file leaves nothing.
  head.resize(static_cast<std::size_t>(got));
  // The signature alone settles the kind: a volume whose header cannot be read is still a volume,
  // with the error kept in `damage`.
  if (head.size() >= 4 && std::memcmp(head.data(), "ARCV", 4) == 0) {
    identity.kind = FileKind::kVolume;
    if (uint16_t code = VolumeInHostFile(path, 0, identity.volume)) {
      identity.volume.damage = std::string("volume header: ") + ErrorText(code);
    }
    return identity;
  }
  identity.program = ProgramWord(head);
  if (!identity.program.empty()) {
    // Without a readable archive appended, a program keeps its program word but is not given the
    // kind kProgram, and it is not tried as a disk image either.
    const std::optional<int64_t> offset = FindAppendedArchive(path);
    if (offset && VolumeInHostFile(path, *offset, identity.volume) == 0) {
      identity.kind = FileKind::kProgram;
    }
    return identity;
  }
  IdentifyImage(identity, drive);
  return identity;
}

}  // namespace arv
