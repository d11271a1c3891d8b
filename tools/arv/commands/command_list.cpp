/*
 * Lists one archive: the rows are gathered in a single pass, the session is closed, and only then
 * are rows filtered, formatted as a table or JSON, and printed. Problems are told after the
 * listing, and the exit status is built up from them. An archive that won't open, or a later disk
 * named without fromHere, ends the run before anything is listed.
 */
#include <cstdio>

#include "tools/arv/commands/commands.h"
#include "tools/arv/output/listing_format.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/sources/entry_rows.h"
#include "tools/arv/sources/incomplete_sets.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/entry_patterns.h"

namespace arv {

ExitStatus RunList(const ListOptions& options) {
  ReadSession session;
  ReadOptions read = options.read;
  read.quiet = true;  // listing reads no data worth a progress line
  if (!OpenReadSession(session, read)) return ExitStatus::Unusable;
  Listing listing = ListArchive(session.dosArchive.c_str(), session.startOffset, SessionCallback,
                                session.user, options.json, &session);
  CloseReadSession(session);

  if (!listing.opened) {
    Complain(nullptr, options.read.archive, OpenFailureText(options.read, listing.code));
    return ExitStatus::Unusable;
  }
  std::string later = options.read.fromHere ? "" : LaterDiskText(listing.firstDisk);
  if (!later.empty()) {
    Complain(nullptr, options.read.archive, later);
    return ExitStatus::Unusable;
  }
  PatternSet selection{options.read.patterns, options.read.unixPatterns, {}};
  // Rows are dropped before formatting, so the incomplete-entry check below also sees selected
  // rows only.
  std::erase_if(listing.rows,
                [&](const EntryRow& row) { return !Selects(selection, row.name.c_str()); });
  std::string text = options.json
                         ? FormatListingJson(listing, options.read.archive, session.startOffset)
                         : FormatListingTable(listing);
  // The listing is flushed before the complaints that follow.
  if (PutOut(text)) FlushOut();
  ExitStatus status = ExitStatus::Done;
  ReportLeftOut(session, options.read.archive);
  ReportMissingDisks(session, selection, options.read.archive);
  if (!session.disks.gaps.empty()) status = ExitStatus::SomeFailed;
  for (const EntryRow& row : listing.rows) {
    if (row.complete) continue;
    Complain(nullptr, options.read.archive,
             TerminalName(row.name) + ": the archive ends before the entry's last piece");
    status = ExitStatus::SomeFailed;
  }
  // A nonzero code here comes from an archive that did open, so its rows are already printed; it
  // overrides SomeFailed.
  if (listing.code != 0) {
    Complain(nullptr, options.read.archive, CodeText(listing.code));
    status = ExitStatus::Unusable;
  }
  if (!AllPatternsMatched(selection, options.read.archive)) {
    // Worse is used because status may already be Unusable.
    status = Worse(status, ExitStatus::SomeFailed);
  }
  return status;
}

}  // namespace arv
