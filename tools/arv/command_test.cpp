/*
 * Decodes the selected entries of an archive without writing them and reports those that fail.
 * RunTest walks from block to block until a code other than 0 comes back, and ErrEndOfArchive is
 * the one good end. A failed entry is counted and the walk goes on, except after ErrDiskAccess. A
 * pattern that matched nothing also keeps the result from being Done.
 */
#include <string>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "tools/arv/commands.h"
#include "tools/arv/display_text.h"
#include "tools/arv/entry_patterns.h"
#include "tools/arv/messages.h"

namespace arv {

ExitStatus RunTest(const ReadOptions& options) {
  ReadSession session;
  if (!OpenReadSession(session, options)) return ExitStatus::Unusable;

  ArchiveState* archive = OpenSessionArchive(session, options);
  if (archive == nullptr) {
    CloseReadSession(session);
    return ExitStatus::Unusable;
  }

  long tested = 0;
  long failed = 0;
  // One set has to serve the whole run, because AllPatternsMatched is asked about it at the end.
  PatternSet selection{options.patterns, options.unixPatterns, {}};
  BlockHeader header{};
  uint16_t code = FirstBlock(archive, header);
  while (code == 0) {
    if (!Selects(selection, header.name)) {
      code = NextEntry(archive, header, SessionCallback, session.user);
      continue;
    }
    ++tested;
    // Decoded and checked as `extract` would, with the data going nowhere.
    uint16_t result = ExtractEntryTo(archive, -1, SessionCallback, session.user);
    if (result != 0) {
      ++failed;
      Complain(&session.meter, options.archive,
               TerminalName(header.name) + ": " + CodeText(result));
      // The disk that was in the drive is not the one wanted: walking on would start over on it.
      if (result == ErrDiskAccess) {
        code = result;
        break;
      }
    }
    code = NextEntry(archive, header, SessionCallback, session.user);
  }
  CloseArchive(archive);
  CloseReadSession(session);

  const bool walkEnded = code == ErrEndOfArchive;
  if (!walkEnded) {
    // An entry in which the archive breaks off counts as tested and failed, provided the patterns
    // select it; otherwise the plain error is printed.
    std::string cut = CutEntryName(header, code);
    if (!cut.empty() && Selects(selection, cut.c_str())) {
      ++tested;
      ++failed;
      Complain(nullptr, options.archive,
               TerminalName(cut) + ": " + CodeText(code) + " (the archive ends inside it)");
    } else {
      Complain(nullptr, options.archive, CodeText(code));
    }
  }
  bool allMatched = AllPatternsMatched(selection, options.archive);
  if (!options.quiet) {
    std::string summary =
        std::to_string(tested) + (tested == 1 ? " entry" : " entries") + " tested, " +
        (failed == 0 ? std::string("all OK") : std::to_string(failed) + " failed");
    Say(nullptr, summary);
  }
  // A broken walk outweighs the counts: even if five entries decoded well, the result is Unusable.
  if (!walkEnded) return ExitStatus::Unusable;
  return failed == 0 && allMatched ? ExitStatus::Done : ExitStatus::SomeFailed;
}

}  // namespace arv
