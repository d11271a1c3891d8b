// Walking an archive entry by entry: what setup's extraction and every arv command that reads
// the entries share.
#pragma once

#include <cstdint>

#include "archive/archive_access.h"

// What a visitor returns to end the walk after its entry (no code of the system has this value).
inline constexpr uint16_t kEndWalk = 0xFFFF;

// Called with the archive standing on the first piece of an entry, whose header is `header`.
// It may extract the entry, pass over it or stop part-way; the walk steps over what it left.
// Returns the entry's code: 0, the failure's code, or kEndWalk.
using EntryVisitor = uint16_t (*)(ArchiveState* archive, const BlockHeader& header, void* context);

struct EntryWalk {
  // Why the walk ended: ErrEndOfArchive at the archive's end; ErrDiskAccess after an entry that
  // could not have the disk holding its rest; kEndWalk when a visitor asked; else the code of
  // the block that could not be read (its header, when readable, is left in the caller's).
  uint16_t code;
  // The code of the first entry that failed (ErrEndOfArchive from an entry the archive ends
  // inside of counts as ErrCorrupted), or 0.
  uint16_t firstFailure;
};

// Visits every entry of an open archive from its first block; `header` ends holding the last
// block read. Disk changes go to callback with user.
EntryWalk WalkEntries(ArchiveState* archive, BlockHeader& header, EntryVisitor visit, void* context,
                      ProgressCallback callback, uint32_t user);
// The same from the block the archive stands on, whose read gave `code` and left it in `header`:
// a walk that goes on from somewhere other than the first block.
EntryWalk WalkEntriesFrom(ArchiveState* archive, BlockHeader& header, uint16_t code,
                          EntryVisitor visit, void* context, ProgressCallback callback,
                          uint32_t user);

// With the archive standing on any piece of an entry, moves to the first piece of the next
// entry: 0, or the code of NextBlock (ErrEndOfArchive after the last entry).
uint16_t NextEntry(ArchiveState* archive, BlockHeader& header, ProgressCallback callback,
                   uint32_t user);
