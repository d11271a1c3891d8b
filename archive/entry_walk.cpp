#include "archive/entry_walk.h"

#include "archive/archive_codes.h"

namespace {

// NextEntry from `current`, the block the walk stands on as ReadBlockAt read it.
uint16_t NextEntryAfter(ArchiveState* archive, BlockHeader current, BlockHeader& header,
                        ProgressCallback callback, uint32_t user) {
  uint16_t code = 0;
  while (!IsFinalPosition(current.flags)) {
    code = NextBlockAfter(archive, current, callback, user);
    if (code != 0) return code;
  }
  header = current;
  return NextBlockAfter(archive, header, callback, user);
}

// Where the walk stands: a visitor that left it there leaves the header read there valid.
struct Standing {
  int32_t blockOffset;
  int16_t handle;
  uint16_t diskNumber;
  bool operator==(const Standing&) const = default;
};

Standing StandingOf(const ArchiveState* archive) {
  return {archive->blockOffset, archive->handle, archive->header.diskNumber};
}

}  // namespace

uint16_t NextEntry(ArchiveState* archive, BlockHeader& header, ProgressCallback callback,
                   uint32_t user) {
  BlockHeader current{};
  uint16_t code = ReadBlockAt(archive, archive->blockOffset, current);
  if (code != 0) return code;
  return NextEntryAfter(archive, current, header, callback, user);
}

EntryWalk WalkEntries(ArchiveState* archive, BlockHeader& header, EntryVisitor visit, void* context,
                      ProgressCallback callback, uint32_t user) {
  return WalkEntriesFrom(archive, header, FirstBlock(archive, header), visit, context, callback,
                         user);
}

EntryWalk WalkEntriesFrom(ArchiveState* archive, BlockHeader& header, uint16_t code,
                          EntryVisitor visit, void* context, ProgressCallback callback,
                          uint32_t user) {
  EntryWalk walk{code, 0};
  while (walk.code == 0) {
    const Standing before = StandingOf(archive);
    uint16_t entryCode = visit(archive, header, context);
    if (entryCode == kEndWalk) {
      walk.code = kEndWalk;
      break;
    }
    // The disk holding the rest of the entry could not be had: the walk stands on no volume or
    // on a wrong disk, whose blocks it would take for the ones that follow.
    if (entryCode == ErrDiskAccess) {
      walk.code = ErrDiskAccess;
      if (walk.firstFailure == 0) walk.firstFailure = entryCode;
      break;
    }
    // An entry that the archive ends inside of is a damaged one, not the walk's normal end.
    if (entryCode == ErrEndOfArchive) entryCode = ErrCorrupted;
    if (walk.firstFailure == 0) walk.firstFailure = entryCode;
    // The entry's first block is read again only when the visitor moved on from it.
    walk.code = StandingOf(archive) == before
                    ? NextEntryAfter(archive, header, header, callback, user)
                    : NextEntry(archive, header, callback, user);
  }
  return walk;
}
