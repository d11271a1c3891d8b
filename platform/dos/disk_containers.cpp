// The containers a disk image may come in, tried in this order on a file's first bytes; a file
// none of them recognises is a raw image.
#include "platform/dos/disk_containers.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/dos.h"

namespace dos::detail {

// Opens a disk image as a source of sectors, choosing how by the file's first bytes. OpenDiskImage
// passes up to 64 of them to RecogniseContainer, which returns the first matching entry of this
// table or null. Without a match the open file goes to RawImageOver; otherwise it is read whole,
// closed, and decoded into memory. Errors come back as DOS numbers, with a readable reason beside
// them when a container is too large or its bytes are wrong.
const std::vector<ContainerKind>& ContainerKinds() {
  static const std::vector<ContainerKind> kinds = {
      {"ImageDisk image", IsImageDisk, DecodeImageDisk},
      {"Teledisk image", IsTeledisk, DecodeTeledisk},
      {"packed disk image", IsPackedImage, DecodePackedImage},
  };
  return kinds;
}

std::string& ContainerProblem() {
  static std::string problem;
  return problem;
}

const ContainerKind* RecogniseContainer(const uint8_t* head, std::size_t size) {
  for (const ContainerKind& kind : ContainerKinds()) {
    if (kind.recognises(head, size)) return &kind;
  }
  return nullptr;
}

namespace {

// Reads the whole file from its start: false when it fails or the file changes size meanwhile.
bool ReadWhole(int fd, std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 before the buffer is full means that the file has shrunk since its size was
    // taken.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

uint16_t OpenDiskImage(const std::string& hostPath, std::unique_ptr<SectorSource>& out,
                       std::string& problem) {
  out.reset();
  problem.clear();
  ImageFile file;
  if (uint16_t error = OpenImageFile(hostPath, file)) return error;
  int fd = file.fd;
  uint8_t head[64] = {};
  ssize_t got = 0;
  do {
    got = pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  const ContainerKind* kind =
      got > 0 ? RecogniseContainer(head, static_cast<std::size_t>(got)) : nullptr;
  if (kind == nullptr) return RawImageOver(file, out);
  const uint64_t size = file.size;
  // Checked before the buffer is sized, so an oversized file costs no memory; a file of exactly
  // the limit still passes.
  if (size > kContainerLimit) {
    close(fd);
    problem = std::string(kind->name) + " larger than 64 MiB";
    return kInvalidFormat;
  }
  std::vector<uint8_t> bytes;
  DecodedDisk disk;
  std::string why;
  try {
    bytes.resize(static_cast<std::size_t>(size));
    if (!ReadWhole(fd, bytes)) {
      close(fd);
      return kReadFault;
    }
    close(fd);
    // The decoder may also throw bad_alloc; -1 keeps the handler below from closing the descriptor
    // a second time.
    fd = -1;
    why = kind->decode(bytes, disk);
  } catch (const std::bad_alloc&) {
    if (fd >= 0) close(fd);
    return kNotEnoughMemory;
  }
  if (!why.empty()) {
    problem = std::string(kind->name) + ": " + why;
    return kInvalidFormat;
  }
  out = MemorySource(std::move(disk), file.identity);
  return out == nullptr ? kNotEnoughMemory : 0;
}

}  // namespace dos::detail

namespace dos {

std::string ImageProblem() {
  return detail::ContainerProblem();
}

}  // namespace dos
