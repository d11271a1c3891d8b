/*
 * Tests every entry of an archive that can be reached and gathers the outcome in a SetVerdict.
 * CheckSet opens the session, then the archive, and walks the entries with CheckEntry as the
 * callback, which counts and notes failures through CheckRun. Both are closed again on each path
 * after the session has opened.
 */
#include "tools/arv/shelf/set_check.h"

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "tools/arv/sources/incomplete_sets.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

// Passed through the walk as a bare pointer. It only refers to CheckSet's locals, so it must not
// outlive that call.
struct CheckRun {
  ReadSession& session;
  SetVerdict& verdict;
};

uint16_t CheckEntry(ArchiveState* archive, const BlockHeader& header, void* context) {
  CheckRun& run = *static_cast<CheckRun*>(context);
  const uint16_t result = ExtractEntryTo(archive, -1, SessionCallback, run.session.user);
  // Returns before counting: an entry lost to a missing disk is neither tested nor failed.
  if (MissedDisk(run.session, result)) return result;  // told with the missing disks
  ++run.verdict.entries;
  if (result != 0) {
    ++run.verdict.failed;
    run.verdict.problems.push_back(TerminalName(header.name) + ": " + CodeText(result));
  }
  return result;
}

// A `last` of 0 marks a gap with no known end. From 3 to 3 gives "disk 3 missing", from 3 to 5
// "disks 3 to 5 missing".
std::string GapText(const DiskGap& gap) {
  if (gap.last == 0) return "disk " + std::to_string(gap.first) + " and later missing";
  if (gap.last == gap.first) return "disk " + std::to_string(gap.first) + " missing";
  return "disks " + std::to_string(gap.first) + " to " + std::to_string(gap.last) + " missing";
}

}  // namespace

SetVerdict CheckSet(const ReadOptions& options) {
  SetVerdict verdict;
  ReadSession session;
  if (!OpenReadSession(session, options)) {
    verdict.problems.push_back("cannot be read");
    return verdict;
  }
  ArchiveState* archive = nullptr;
  const uint16_t opened =
      OpenArchive(session.dosArchive.c_str(), &archive, true, session.startOffset);
  // The header is looked at only after a successful open. An empty text means the test may go on.
  std::string refused = opened != 0        ? OpenFailureText(options, opened)
                        : options.fromHere ? ""
                                           : LaterDiskText(archive->header.diskNumber);
  if (!refused.empty()) {
    CloseArchive(archive);
    CloseReadSession(session);
    verdict.problems.push_back(refused);
    return verdict;
  }
  verdict.opened = true;
  CheckRun run{session, verdict};
  BlockHeader header{};
  const uint16_t code = WalkPresentEntries(session, archive, header, CheckEntry, &run);
  CloseArchive(archive);
  CloseReadSession(session);
  // Reaching the end of the archive is the normal way out of the walk; any other code is a
  // problem.
  if (code != ErrEndOfArchive) {
    const std::string cut = CutEntryName(header, code);
    // An entry cut short by the end counts as both tested and failed.
    if (!cut.empty()) ++verdict.entries, ++verdict.failed;
    verdict.problems.push_back(cut.empty() ? CodeText(code)
                                           : TerminalName(cut) + ": " + CodeText(code) +
                                                 " (the archive ends inside it)");
  }
  for (const DiskGap& gap : session.disks.gaps) verdict.missing.push_back(GapText(gap));
  verdict.incomplete = !session.disks.gaps.empty() || options.fromHere;
  return verdict;
}

}  // namespace arv
