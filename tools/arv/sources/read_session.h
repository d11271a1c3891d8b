// What `list`, `test` and `extract` share: the archive's directory mounted on a drive letter,
// the disk changer for spanned archives, the progress line, and the callback the archive reader
// reports to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "tools/arv/output/progress_meter.h"
#include "tools/arv/shelf/content_digests.h"
#include "tools/arv/sources/disk_changer.h"

namespace arv {

// The drive letter the tool mounts the archive's directory on.
inline constexpr char kArchiveDrive = 'A';

// Mounts a host directory on a drive letter; its DOS root ("D:\"), or empty with `why` set.
std::string MountHostDirectory(char letter, const std::filesystem::path& directory,
                               std::string& why);

struct ReadSession {
  std::string archiveArgument;  // the archive as the user named it, for messages
  std::string dosArchive;       // "A:\NAME"
  int32_t startOffset = 0;
  DiskChanger disks;
  ProgressMeter meter;
  uint32_t user = 0;                  // the value the callback gets back
  bool dataToStandardOutput = false;  // the callback writes each entry's output there
  bool fromHere = false;
  // --from-here: the entry whose pieces open the disk, begun on an earlier one, left out.
  std::optional<std::string> leftOut;
  // Called before the next disk is asked for: entries still in work are told of first.
  std::function<void()> beforeDiskChange;
  // When set, each entry's output is folded into these, started again at each entry.
  Digests* digests = nullptr;
};

struct ReadOptions {
  std::string archive;
  int64_t offset = -1;  // where the archive begins in its file; -1: found by itself
  std::vector<std::string> disks;
  bool quiet = false;
  std::vector<std::string> patterns;  // the entries taken (none: all), see entry_patterns.h
  bool unixPatterns = false;
  std::string name;                // the archive on a disk image (default SETUPMN.ARV)
  bool skipMissingDisks = false;   // go on past a disk that is not there
  bool fromHere = false;           // a later disk of a set is where the walk begins
  std::vector<DigestKind> hashes;  // checksums of each entry's content (test --hashes)
  bool neverAsk = false;           // no person is asked for a disk, terminal or not
  unsigned jobs = 0;  // entries decoded at once; 0: as many as the cores this process may use
};

// Mounts the archive's directory (or the disk image that holds it) and readies the callback;
// false after a message.
bool OpenReadSession(ReadSession& session, const ReadOptions& options);
void CloseReadSession(ReadSession& session);

// The ProgressCallback of every read: progress, disk changes, short writes.
bool SessionCallback(const BlockHeader* header, uint16_t code, void* data, uint16_t count,
                     uint32_t user);

// When a walk stopped on `code` at a block whose header could be read but whose data runs past
// the end of the volume (a cut archive), that entry's name; else empty.
std::string CutEntryName(const BlockHeader& header, uint16_t code);

// Opens the session's archive for a walk; nullptr after a message: why it cannot be opened, or
// that the volume named is a later disk of a spanned set.
ArchiveState* OpenSessionArchive(ReadSession& session, const ReadOptions& options);
// The message for a walk that would start on disk `disk` (not 1), or empty.
std::string LaterDiskText(uint16_t disk);

// Message text for a code: the system's error text.
std::string CodeText(uint16_t code);

// Why the archive could not be opened: the error text, and for a bound program named without
// --offset, where its archive lies.
std::string OpenFailureText(const ReadOptions& options, uint16_t code);

}  // namespace arv
