/*
 * Reads volumes through their DOS paths to learn a disk's number, the entry it leaves unfinished
 * and the entry it begins with. EntryOpenAtEnd has to run while the old disk is still on the
 * drive; its answer travels in the DiskRequest, and WrongDiskText compares it with the first entry
 * of the disk put there next. A volume opened here is closed again before the function returns.
 */
#include "tools/arv/sources/volume_check.h"

#include <cstring>

#include "archive/archive_access.h"
#include "archive/archive_codes.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

constexpr uint16_t kOpenForReading = 0x20;  // read access, others may not write

// The name of the first entry of the volume at a DOS path; nothing when it has none.
std::optional<std::string> FirstEntryAt(const char* dosPath) {
  ArchiveState* archive = nullptr;
  if (OpenArchive(dosPath, &archive, true, 0) != 0) return std::nullopt;
  BlockHeader header{};
  std::optional<std::string> name;
  if (FirstBlock(archive, header) == 0) name = header.name;
  CloseArchive(archive);
  return name;
}

std::string ArchiveNameIn(const std::string& dosPath) {
  const std::size_t cut = dosPath.find_last_of("\\/:");
  return cut == std::string::npos ? dosPath : dosPath.substr(cut + 1);
}

}  // namespace

uint16_t DiskNumberAt(const char* dosPath) {
  int16_t handle = FileOpen(std::string_view(dosPath), kOpenForReading);
  if (handle == -1) return 0;
  ArchiveHeader header{};
  uint16_t code = ReadArchiveHeader(handle, header);
  FileClose(handle);
  return code == 0 ? header.diskNumber : 0;
}

std::optional<std::string> EntryOpenAtEnd(const char* dosPath, int32_t startOffset) {
  ArchiveState* archive = nullptr;
  if (OpenArchive(dosPath, &archive, true, startOffset) != 0) return std::nullopt;
  std::optional<std::string> open;
  BlockHeader header{};
  int64_t offset = archive->blockOffset;
  // Goes from header to header without unpacking data; the first block that cannot be read ends
  // the walk, and the last one read decides the answer.
  while (offset <= INT32_MAX && ReadBlockAt(archive, static_cast<int32_t>(offset), header) == 0) {
    if (IsFinalPosition(header.flags)) {
      open.reset();
    } else {
      open = header.name;
    }
    // Summed in 64 bits so that large sizes cannot wrap: offset 100, header 40 and data 1000 lead
    // to 1140.
    const int64_t next = offset + header.headerSize + header.dataSize;
    // Sizes that add up to nothing or less would keep the loop in place or send it back.
    if (next <= offset) break;
    offset = next;
  }
  CloseArchive(archive);
  return open;
}

std::string WrongDiskText(const DiskRequest& request) {
  const char* path = request.dosPath.c_str();
  const std::string name = TerminalName(ArchiveNameIn(request.dosPath));
  if (!dos::GetAttributes(path).ok) return "holds no " + name;
  const uint16_t held = DiskNumberAt(path);
  if (held == 0) return "holds no volume of the archive (" + name + " is no archive volume)";
  const std::string wanted = std::to_string(request.wanted);
  // Accepted before the entry names are compared, since the rest of the cut entry may lie on a
  // disk passed over: wanted 3, held 5.
  if (held > request.wanted && request.laterWelcome) return {};
  if (held != request.wanted) {
    return "holds disk " + std::to_string(held) + " of the archive, not disk " + wanted;
  }
  if (!request.openEntry) return {};
  const std::optional<std::string> first = FirstEntryAt(path);
  // Only a first entry with a different name counts as proof of another archive; one that cannot
  // be read does not.
  if (!first || *first == *request.openEntry) return {};
  return "holds disk " + wanted + " of another archive (it begins with " + TerminalName(*first) +
         ", not with the rest of " + TerminalName(*request.openEntry) + ")";
}

}  // namespace arv
