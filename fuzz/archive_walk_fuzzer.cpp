// The walk that listing an archive makes: OpenArchive, FirstBlock, NextBlock until a code ends
// it, across volumes (see volume_input.h). Every code must be one the reader may give, every
// header's name must be terminated within its record, the walk must end, and no handle may be
// left open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/archive_access.h"
#include "archive/archive_codes.h"
#include "archive/extract_matching.h"
#include "fuzz/fuzz_drive.h"
#include "fuzz/volume_input.h"
#include "platform/dos.h"

namespace {

constexpr const char* kArchivePath = "T:\\DISKS\\Setup.ARV";

std::string volumeHostPath;

struct Walk {
  const fuzzinput::VolumeInput* input;
  unsigned answersLeft;
  std::size_t volumeInDrive;
  int32_t volumeStart;  // of the volume in the drive: the start offset, then 0
};

// The diskNumber field of the volume in the drive, plus one: the disk a request must ask for.
uint16_t NextDiskNumber(const Walk& walk) {
  const std::string& volume = walk.input->volumes[walk.volumeInDrive];
  const std::size_t at = static_cast<std::size_t>(walk.volumeStart) + 12;
  if (at + 2 > volume.size()) return 0xFFFF;  // no header: no request can come from it
  const auto low = static_cast<uint8_t>(volume[at]);
  const auto high = static_cast<uint8_t>(volume[at + 1]);
  return static_cast<uint16_t>((low | (high << 8)) + 1);
}

[[noreturn]] void Fail(const char* what, uint16_t code) {
  std::fprintf(stderr, "archive walk: %s (code %u)\n", what, code);
  std::abort();
}

bool IsReaderCode(uint16_t code) {
  return code == 0 || (code >= 1 && code <= 255) || (code >= ErrNotArchive && code <= 908);
}

Walk* currentWalk = nullptr;

// Answers the request for the next disk while the budget lasts, inserting the next volume.
bool Callback(const BlockHeader* header, uint16_t code, void* data, uint16_t count, uint32_t user) {
  Walk& walk = *currentWalk;
  if (code != ProgressRetry || header != nullptr || data == nullptr || user != 0x5EED) {
    Fail("a walk made a call other than the request for a disk", code);
  }
  if (std::strcmp(static_cast<const char*>(data), "t:\\disks\\setup.arv") != 0) {
    Fail("the disk request names another path", code);
  }
  if (count != NextDiskNumber(walk)) Fail("the disk request asks for another number", count);
  if (walk.answersLeft == 0) return false;
  --walk.answersLeft;
  walk.volumeStart = 0;
  if (walk.volumeInDrive + 1 < walk.input->volumes.size()) {
    ++walk.volumeInDrive;
    fuzzinput::WriteHost(volumeHostPath, walk.input->volumes[walk.volumeInDrive]);
  }
  return true;
}

void CheckHeader(const BlockHeader& header) {
  if (strnlen(header.name, sizeof header.name) == sizeof header.name) {
    Fail("a block name without its terminator", 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path root = fuzzdrive::Root();
  std::filesystem::create_directories(root / "DISKS");
  volumeHostPath = (root / "DISKS" / "SETUP.ARV").string();
  if (!dos::MountDrive('T', root.string())) Fail("cannot mount drive T", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::VolumeInput input;
  if (!fuzzinput::Parse(data, size, input)) return 0;
  fuzzinput::WriteHost(volumeHostPath, input.volumes[0]);

  Walk walk{&input, input.diskAnswers, 0, input.startOffset};
  currentWalk = &walk;

  ArchiveState* archive = nullptr;
  uint16_t code = OpenArchive(kArchivePath, &archive, !input.exclusive, input.startOffset);
  if (!IsReaderCode(code)) Fail("OpenArchive gave a code outside the reader's", code);
  if ((code == 0) != (archive != nullptr)) Fail("OpenArchive's state and code disagree", code);
  if (archive != nullptr) {
    BlockHeader header;
    code = FirstBlock(archive, header);
    // Every block takes at least one byte of a volume, and a volume is changed only on a true
    // answer, so the walk is bounded by the bytes it was given.
    std::size_t steps = 0;
    const std::size_t mostSteps = size + 8;
    while (code == 0) {
      CheckHeader(header);
      if (++steps > mostSteps) Fail("the walk does not end", code);
      code = NextBlock(archive, header, Callback, 0x5EED);
    }
    if (!IsReaderCode(code)) Fail("the walk ended with a code outside the reader's", code);
    CloseArchive(archive);
  }

  // The same file as ExtractMatching sees it first.
  fuzzinput::WriteHost(volumeHostPath, input.volumes[0]);
  ArchiveIsEmpty(kArchivePath, input.startOffset);

  currentWalk = nullptr;
  if (!fuzzinput::NoHandleLeft(kArchivePath)) Fail("a handle was left open", 0);
  return 0;
}
