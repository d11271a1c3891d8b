/*
 * Carries walks of a spanned archive past disks that are not there. A walk that meets a gap comes
 * back with ErrDiskAccess and gapPending set; the flag is then cleared and the walk starts again
 * at the first block of the volume now in use. A gap whose `last` is 0 has no later disk, and
 * counts as the end of the archive. The walks note the names of entries cut at a gap or left out
 * at the start, so the reports must come after them.
 */
#include "tools/arv/sources/incomplete_sets.h"

#include <vector>

#include "archive/archive_codes.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/sources/disk_changer.h"
#include "tools/arv/sources/read_session.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/entry_patterns.h"

namespace arv {
namespace {

// Disks 2 to 4 give "disks 2-4". With `last` at 0 the extent is unknown, and just the first
// missing disk is named.
std::string DisksText(const DiskGap& gap) {
  if (gap.last == 0) return "disk " + std::to_string(gap.first);
  if (gap.last == gap.first) return "disk " + std::to_string(gap.first);
  return "disks " + std::to_string(gap.first) + "-" + std::to_string(gap.last);
}

}  // namespace

uint16_t SkipContinuingPieces(ArchiveState* archive, BlockHeader& header, uint16_t code,
                              ProgressCallback callback, uint32_t user,
                              std::optional<std::string>& continuing) {
  // PosMiddle or PosLast marks a piece whose entry began earlier. With the pieces middle, last,
  // only, two are passed over and `header` ends on the third. `continuing` stays as it was when
  // nothing is skipped.
  while (code == 0 && (header.flags & (PosMiddle | PosLast)) != 0) {
    continuing = header.name;
    // Taken before NextBlock overwrites `header`. Stopping after the final piece limits the skip
    // to one entry.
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

bool GapPending(const ReadSession& session, uint16_t code) {
  return code == ErrDiskAccess && session.disks.gapPending;
}

// Expects a pending gap; without one it returns ErrDiskAccess and reads nothing. It loops because
// skipping a long entry's pieces can run into another missing disk.
uint16_t ResumeAfterGap(ReadSession& session, ArchiveState* archive, BlockHeader& header) {
  uint16_t code = ErrDiskAccess;
  while (GapPending(session, code)) {
    // Cleared before reading on, so that if it is set afterwards it means a new gap.
    session.disks.gapPending = false;
    // Remembered by index, as the skip below may add a gap: back() would then be the wrong one,
    // and a reference could dangle when the vector grows.
    const std::size_t gap = session.disks.gaps.size() - 1;
    std::optional<std::string> continuing;
    code = SkipContinuingPieces(archive, header, FirstBlock(archive, header), SessionCallback,
                                session.user, continuing);
    session.disks.gaps[gap].after = continuing;
  }
  return code;
}

// Tells a set whose remaining disks are missing from a real access error, which must still reach
// the caller as a failure.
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
  // The code travels with `header`: StartWalk and ResumeAfterGap both leave the first block to
  // visit there, and WalkEntriesFrom takes it up from that point.
  uint16_t code = StartWalk(session, archive, header);
  for (;;) {
    code =
        WalkEntriesFrom(archive, header, code, visit, context, SessionCallback, session.user).code;
    if (!GapPending(session, code)) break;
    code = ResumeAfterGap(session, archive, header);
  }
  return EndedAtMissingDisk(session, code) ? uint16_t{ErrEndOfArchive} : code;
}

SalvageWalk SalvagePresentEntries(ReadSession& session, ArchiveState* archive, BlockHeader& header,
                                  SalvageVisitor visit, void* context) {
  // The salvaging walk passes over the pieces that open a disk by itself; they are only named.
  auto continuing = [&]() -> std::optional<std::string> {
    // A header of its own, so that looking for a name leaves the caller's `header` alone.
    BlockHeader first{};
    if (FirstBlock(archive, first) != 0 || !IsContinuation(first.flags)) return std::nullopt;
    return std::string(first.name);
  };
  if (session.fromHere) session.leftOut = continuing();
  SalvageWalk all{0, {}};
  for (;;) {
    SalvageWalk walk =
        WalkForSalvage(archive, header, visit, context, SessionCallback, session.user);
    // The gaps of all stretches are gathered, but the code is that of the last one, since earlier
    // stretches ended at a missing disk that was passed.
    all.code = walk.code;
    all.gaps.insert(all.gaps.end(), walk.gaps.begin(), walk.gaps.end());
    if (!GapPending(session, walk.code)) break;
    session.disks.gapPending = false;
    session.disks.gaps.back().after = continuing();
  }
  if (EndedAtMissingDisk(session, all.code)) all.code = ErrEndOfArchive;
  return all;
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
      // An entry running through several gaps turns up as `after` of one and `before` of the next.
      // Comparing with the last cut keeps it to one line, which names the disks of the first gap.
      if (name && (cuts.empty() || cuts.back().name != *name)) cuts.push_back({*name, disks});
    }
  }
  long named = 0;
  for (const Cut& cut : cuts) {
    // Missing disks are reported whatever was selected; cut entries are named and counted only
    // when the selection takes them.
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
