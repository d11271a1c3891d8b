// One container reader (chosen at build time by CONTAINER_DECODE) on any bytes: it either says
// what is wrong or gives a disk whose bad ranges are in order, apart and inside it, never over
// the size limit; and that disk, handed to the FAT volume, is refused or read without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/disk_containers.h"
#include "platform/dos/fat_volume.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "disk container: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dos::detail;
  const std::vector<uint8_t> file(data, data + size);
  DecodedDisk disk;
  const std::string why = CONTAINER_DECODE(file, disk);
  if (!why.empty()) return 0;
  if (disk.bytes.size() > kContainerLimit) Fail("a disk over the limit");
  uint64_t last = 0;
  for (const ByteRange& bad : disk.bad) {
    if (bad.begin < last || bad.end <= bad.begin || bad.end > disk.bytes.size()) {
      Fail("bad ranges out of order or outside the disk");
    }
    last = bad.end + 1;
  }
  std::shared_ptr<FatVolume> volume;
  auto source = MemorySource(std::move(disk), {0, 0});
  if (source == nullptr) return 0;
  const uint64_t diskSize = source->Size();
  for (const ByteRange& bad : source->Unreadable(diskSize * 2)) {
    if (bad.end > diskSize * 2) Fail("an unreadable range past the size asked");
  }
  OpenFatVolume(std::move(source), volume);
  return 0;
}
