#include "archive/extract_matching.h"

#include <cstring>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/entry_walk.h"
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

namespace {

struct MatchingRun {
  const char* pattern;
  const char* destination;
  bool keepPaths;
  ProgressCallback callback;
  uint32_t user;
  const EntryFailureSink* sink;
};

// An entry that fails, unsafe names included, is left out and the walk goes on.
uint16_t ExtractIfMatching(ArchiveState* archive, const BlockHeader& header, void* context) {
  const MatchingRun& run = *static_cast<const MatchingRun*>(context);
  if (!MatchFileSpec(header.name, run.pattern)) return 0;
  char output[256];
  uint16_t code = BuildOutputPath(output, run.destination, header.name, run.keepPaths);
  if (code == 0) code = ExtractEntry(archive, output, false, run.callback, run.user);
  // A disk that could not be had stops the walk, which reports it.
  if (code != 0 && code != ErrDiskAccess && run.sink != nullptr && run.sink->failed != nullptr) {
    // An entry that the archive ends inside of is a damaged one, as the walk counts it.
    run.sink->failed(header.name,
                     code == ErrEndOfArchive ? static_cast<uint16_t>(ErrCorrupted) : code,
                     run.sink->context);
  }
  return code;
}

}  // namespace

uint16_t ExtractMatching(const char* path, int32_t startOffset, const char* pattern,
                         const char* destination, bool keepPaths, ProgressCallback callback,
                         uint32_t user, const EntryFailureSink* sink) {
  if (ArchiveIsEmpty(path, startOffset)) return 0;

  ArchiveState* archive = nullptr;
  uint16_t code = OpenArchive(path, &archive, true, startOffset);
  if (code != 0) return code;

  MatchingRun run{pattern, destination, keepPaths, callback, user, sink};
  BlockHeader header;
  EntryWalk walk = WalkEntries(archive, header, ExtractIfMatching, &run, callback, user);
  CloseArchive(archive);
  // A walk that stopped tells why; one that reached the end still owes the caller the first
  // entry that did not come out (unless the sink was told), or a missing file would pass for
  // success.
  if (walk.code != ErrEndOfArchive) return walk.code;
  return sink != nullptr ? 0 : walk.firstFailure;
}
