// Sets read from where the user has disks: past a missing disk (--skip-missing-disks) the walk goes
// on at the first entry that begins on the next disk present, and a set opened on a later disk
// (--from-here) begins at the first entry that begins there. The pieces that open such a disk
// continue an entry begun before it; they are stepped over, and the entries a missing disk cut
// are named at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_access.h"
#include "archive/entry_salvage.h"
#include "archive/entry_walk.h"

namespace arv {

struct ReadSession;
struct PatternSet;

// With the archive on the block read with `code` into `header`, steps over the pieces that
// continue an entry begun on an earlier disk (its name into `continuing`): the code of the first
// block of the first entry that begins after them.
uint16_t SkipContinuingPieces(ArchiveState* archive, BlockHeader& header, uint16_t code,
                              ProgressCallback callback, uint32_t user,
                              std::optional<std::string>& continuing);

// The first block of a walk: the volume's first, or with --from-here the first that begins an
// entry.
uint16_t StartWalk(ReadSession& session, ArchiveState* archive, BlockHeader& header);

// Whether a walk that stopped on `code` stopped at a disk found after missing ones, where it goes
// on with ResumeAfterGap.
bool GapPending(const ReadSession& session, uint16_t code);
// The code a walk goes on with past missing disks: that of the first entry that begins on the
// disk found.
uint16_t ResumeAfterGap(ReadSession& session, ArchiveState* archive, BlockHeader& header);
// Whether `code` (ErrDiskAccess) tells that the disks present ended with missing ones: the walk's
// end when missing disks are passed over.
bool EndedAtMissingDisk(const ReadSession& session, uint16_t code);
// Whether an entry's code tells that a piece of it lies on a missing disk.
bool MissedDisk(const ReadSession& session, uint16_t code);

// Every entry of the disks present, each visited as WalkEntries does: the code that ended the
// walk (ErrEndOfArchive also when the disks present end with missing ones).
uint16_t WalkPresentEntries(ReadSession& session, ArchiveState* archive, BlockHeader& header,
                            EntryVisitor visit, void* context);

// As WalkPresentEntries, the salvaging way: every entry of the disks present is salvaged, and
// an entry a missing disk cut keeps what its pieces before the gap hold.
SalvageWalk SalvagePresentEntries(ReadSession& session, ArchiveState* archive, BlockHeader& header,
                                  SalvageVisitor visit, void* context);

// Tells which disks were missing and names the selected entries with a piece on one; their
// number.
long ReportMissingDisks(const ReadSession& session, PatternSet& selection,
                        const std::string& archive);
// Tells of the entry that --from-here left out, if any.
void ReportLeftOut(const ReadSession& session, const std::string& archive);

}  // namespace arv
