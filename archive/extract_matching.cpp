#include "archive/extract_matching.h"

#include <cstring>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "fileservices/path_helpers.h"
#include "platform/dos.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// "..", "...", ". ." and the like: the host or DOS may take any of them as a way up.
bool IsClimbingComponent(const char* begin, const char* end) {
  int dots = 0;
  for (const char* c = begin; c != end; ++c) {
    if (*c == '.') {
      ++dots;
    } else if (*c != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

}  // namespace

bool StaysInsideDestination(const char* storedName) {
  if (IsSeparator(storedName[0]) || std::strchr(storedName, ':') != nullptr) return false;
  const char* begin = storedName;
  for (;;) {
    const char* end = begin;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    if (IsClimbingComponent(begin, end)) return false;
    if (*end == '\0') return true;
    begin = end + 1;
  }
}

const char* StoredNamePart(const char* storedName) {
  const char* part = storedName;
  for (const char* c = storedName; *c != '\0'; ++c) {
    if (IsSeparator(*c) || *c == ':') part = c + 1;
  }
  return part;
}

uint16_t BuildOutputPath(char* output, const char* destination, const char* storedName,
                         bool keepPaths) {
  // The layer takes '/' as a separator too: without paths, nothing before it may survive.
  const char* appended = keepPaths ? storedName : StoredNamePart(storedName);
  if (!StaysInsideDestination(appended)) return ErrCorrupted;

  size_t destinationLength = std::strlen(destination);
  size_t appendedLength = std::strlen(appended);
  bool separator = destinationLength > 0 && destination[destinationLength - 1] != '\\';
  if (destinationLength + (separator ? 1 : 0) + appendedLength > kPathLimit)
    return dos::kPathNotFound;

  std::memcpy(output, destination, destinationLength + 1);
  AppendPath(output, appended);
  return 0;
}

bool ArchiveIsEmpty(const char* path, int32_t startOffset) {
  ArchiveState* archive = nullptr;
  if (OpenArchive(path, &archive, true, startOffset) != 0) return false;
  BlockHeader header;
  bool empty = FirstBlock(archive, header) == ErrEndOfArchive;
  CloseArchive(archive);
  return empty;
}

uint16_t ExtractMatching(const char* path, int32_t startOffset, const char* pattern,
                         const char* destination, bool keepPaths, ProgressCallback callback,
                         uint32_t user) {
  if (ArchiveIsEmpty(path, startOffset)) return 0;

  ArchiveState* archive = nullptr;
  uint16_t code = OpenArchive(path, &archive, true, startOffset);
  if (code != 0) return code;

  BlockHeader header;
  uint16_t firstEntryFailure = 0;
  code = FirstBlock(archive, header);
  while (code == 0) {
    if (MatchFileSpec(header.name, pattern)) {
      char output[256];
      // An entry that fails, unsafe names included, is left out and the walk goes on, except
      // when the disk holding the rest of the entry could not be had: the walk then stands on
      // no volume or on a wrong disk, whose blocks it would take for the ones that follow.
      uint16_t entryCode = BuildOutputPath(output, destination, header.name, keepPaths);
      if (entryCode == 0) entryCode = ExtractEntry(archive, output, false, callback, user);
      if (entryCode == ErrDiskAccess) {
        code = ErrDiskAccess;
        break;
      }
      // An entry that the archive ends inside of is a damaged one, not the walk's normal end.
      if (entryCode == ErrEndOfArchive) entryCode = ErrCorrupted;
      if (firstEntryFailure == 0) firstEntryFailure = entryCode;
    }
    code = NextBlock(archive, header, callback, user);
  }
  // A walk that stopped tells why; one that reached the end still owes the caller the first
  // entry that did not come out, or a missing file would pass for success.
  if (code == ErrEndOfArchive) code = firstEntryFailure;
  CloseArchive(archive);
  return code;
}
