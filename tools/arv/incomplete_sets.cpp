/*
 * Carries a walk through a multi-disk archive past missing disks and reports what was lost with
 * them. ChangeOrSkipDisk records each gap in the session and sets gapPending when a later disk was
 * mounted instead of the wanted one. WalkPresentEntries takes ErrDiskAccess together with that
 * flag as a sign to resume, and ResumeAfterGap starts again at the first block of the disk now
 * present. The gaps stay in the session, so ReportMissingDisks can name the disks and the cut
 * entries after the walk.
 */
#include "tools/arv/incomplete_sets.h"

#include <vector>

#include "archive/archive_codes.h"
#include "tools/arv/disk_changer.h"
#include "tools/arv/display_text.h"
#include "tools/arv/entry_patterns.h"
#include "tools/arv/messages.h"
#include "tools/arv/read_session.h"

namespace arv {
namespace {

// The entry left open at the end of the volume at a DOS path (its last block is not its last
// piece), read before the disk is changed; nothing when the volume ends an entry or cannot be read.
std::optional<std::string> EntryOpenAtEnd(const char* dosPath, int32_t startOffset) {
  ArchiveState* archive = nullptr;
  if (OpenArchive(dosPath, &archive, true, startOffset) != 0) return std::nullopt;
  std::optional<std::string> open;
  BlockHeader header{};
  int64_t offset = archive->blockOffset;
  while (offset <= INT32_MAX && ReadBlockAt(archive, static_cast<int32_t>(offset), header) == 0) {
    // The last header read decides: a final piece clears the name, and any other piece leaves its
    // entry open.
    if (IsFinalPosition(header.flags)) {
      open.reset();
    } else {
      open = header.name;
    }
    const int64_t next = offset + header.headerSize + header.dataSize;
    // A block that does not move the offset forward would be read again without end.
    if (next <= offset) break;
    offset = next;
  }
  CloseArchive(archive);
  return open;
}

// A `last` of 0 means that no later disk turned up, so only the first missing disk can be named.
std::string DisksText(const DiskGap& gap) {
  if (gap.last == 0) return "disk " + std::to_string(gap.first);
  if (gap.last == gap.first) return "disk " + std::to_string(gap.first);
  return "disks " + std::to_string(gap.first) + "-" + std::to_string(gap.last);
}

}  // namespace

bool ChangeOrSkipDisk(ReadSession& session, const char* dosPath, uint16_t wanted) {
  DiskChanger& disks = session.disks;
  MeterClear(session.meter);
  // The count is tested before it is raised, so only the first volume to leave the drive is read
  // from the session's start offset; later ones are read from 0.
  const int32_t departing = disks.changes++ == 0 ? session.startOffset : 0;
  DiskGap gap{wanted, 0, EntryOpenAtEnd(dosPath, departing), std::nullopt};
  for (;;) {
    std::string note;
    if (!ChangeDisk(disks, wanted, note)) {
      disks.gaps.push_back(gap);  // no disk follows: the set ends here
      return false;
    }
    const uint16_t held = DiskNumberAt(dosPath);
    if (held == wanted) return true;
    if (held > wanted) {
      // The disk before the one held closes the gap: with 3 wanted and 5 held, `last` is 4 and
      // disks 3-4 are missing.
      gap.last = static_cast<uint16_t>(held - 1);
      disks.gaps.push_back(gap);
      disks.gapPending = true;
      return true;
    }
    // A disk with a lower number, or with no volume, leaves the gap as it is, and the loop asks
    // for the same disk again.
    Complain(&session.meter, disks.mounted.string(),
             held == 0 ? "holds no volume of the archive: passed over"
                       : "holds disk " + std::to_string(held) + " of the archive, not disk " +
                             std::to_string(wanted) + ": passed over");
  }
}

// Passes over the pieces of an entry that began earlier, up to and including its last one, and
// leaves `header` at the block after them. `continuing` receives the entry's name and is not
// touched when the first block starts an entry.
uint16_t SkipContinuingPieces(ArchiveState* archive, BlockHeader& header, uint16_t code,
                              ProgressCallback callback, uint32_t user,
                              std::optional<std::string>& continuing) {
  while (code == 0 && (header.flags & (PosMiddle | PosLast)) != 0) {
    continuing = header.name;
    // Read before NextBlock overwrites the header; without this stop, the continuing pieces of
    // another entry could be skipped as well.
    const bool last = IsFinalPosition(header.flags);
    code = NextBlock(archive, header, callback, user);
    if (last) break;
  }
  return code;
}

uint16_t StartWalk(ReadSession& session, ArchiveState* archive, BlockHeader& header) {
  uint16_t code = FirstBlock(archive, header);
  if (!session.fromHere) return code;
  return SkipContinuingPieces(archive, header, code, SessionCallback, session.user,
                              session.leftOut);
}

// ErrDiskAccess alone is an ordinary failure; only the flag makes it a gap that the walk can get
// over.
bool GapPending(const ReadSession& session, uint16_t code) {
  return code == ErrDiskAccess && session.disks.gapPending;
}

// Skipping the pieces may itself call for another disk and meet a new gap, so this repeats until a
// block is reached or another code comes back.
uint16_t ResumeAfterGap(ReadSession& session, ArchiveState* archive, BlockHeader& header) {
  uint16_t code = ErrDiskAccess;
  while (GapPending(session, code)) {
    // Cleared before reading on; left set, a later plain ErrDiskAccess would pass for another gap.
    session.disks.gapPending = false;
    // Taken before the pieces are skipped, because that can append a gap, and the name found
    // belongs to this earlier one.
    const std::size_t gap = session.disks.gaps.size() - 1;
    std::optional<std::string> continuing;
    code = SkipContinuingPieces(archive, header, FirstBlock(archive, header), SessionCallback,
                                session.user, continuing);
    session.disks.gaps[gap].after = continuing;
  }
  return code;
}

// True when the set ran out of disks rather than failed: missing disks may be skipped, and the
// newest gap has no later disk to close it.
bool EndedAtMissingDisk(const ReadSession& session, uint16_t code) {
  const DiskChanger& disks = session.disks;
  return code == ErrDiskAccess && disks.skipMissing && !disks.gapPending && !disks.gaps.empty() &&
         disks.gaps.back().last == 0;
}

bool MissedDisk(const ReadSession& session, uint16_t code) {
  return GapPending(session, code) || EndedAtMissingDisk(session, code);
}

uint16_t WalkPresentEntries(ReadSession& session, ArchiveState* archive, BlockHeader& header,
                            EntryVisitor visit, void* context) {
  uint16_t code = StartWalk(session, archive, header);
  for (;;) {
    code =
        WalkEntriesFrom(archive, header, code, visit, context, SessionCallback, session.user).code;
    if (!GapPending(session, code)) break;
    code = ResumeAfterGap(session, archive, header);
  }
  // Running out of disks in this way is the normal end of the walk, so callers see the end of the
  // archive and not a disk error.
  return EndedAtMissingDisk(session, code) ? uint16_t{ErrEndOfArchive} : code;
}

long ReportMissingDisks(const ReadSession& session, PatternSet& selection,
                        const std::string& archive) {
  struct Cut {
    std::string name;
    std::string disks;
  };
  std::vector<Cut> cuts;
  for (const DiskGap& gap : session.disks.gaps) {
    const std::string disks = DisksText(gap);
    Complain(nullptr, archive,
             disks + (gap.last == 0 || gap.last == gap.first ? " is" : " are") +
                 (gap.last == 0 ? " missing and no later disk was found: what lies on it and "
                                  "after it is lost"
                                : " missing: the entries that lie wholly on it are lost"));
    // An entry that runs through the gap is open on both sides of it.
    for (const std::optional<std::string>& name : {gap.before, gap.after}) {
      // An entry cut by a gap appears in both `before` and `after` but is listed once; comparing
      // with the newest cut also joins an entry that runs through consecutive gaps, under the
      // disks of the first.
      if (name && (cuts.empty() || cuts.back().name != *name)) cuts.push_back({*name, disks});
    }
  }
  long named = 0;
  for (const Cut& cut : cuts) {
    // Selects marks patterns as used here too, so a pattern that fits only a cut entry still
    // counts as matched.
    if (!Selects(selection, cut.name.c_str())) continue;
    Complain(nullptr, archive,
             TerminalName(cut.name) + ": missing a piece (" + cut.disks + " is not there)");
    ++named;
  }
  return named;
}

void ReportLeftOut(const ReadSession& session, const std::string& archive) {
  if (!session.leftOut) return;
  Complain(nullptr, archive,
           TerminalName(*session.leftOut) +
               ": begins on an earlier disk: left out (its pieces here were passed over)");
}

}  // namespace arv
