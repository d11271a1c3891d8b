#include <string>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/entry_walk.h"
#include "tools/arv/commands/commands.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/sources/image_damage.h"
#include "tools/arv/sources/incomplete_sets.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/entry_patterns.h"

namespace arv {
namespace {

struct TestRun {
  const ReadOptions& options;
  ReadSession& session;
  PatternSet selection;
  long tested;
  long failed;
};

uint16_t TestIfSelected(ArchiveState* archive, const BlockHeader& header, void* context) {
  TestRun& run = *static_cast<TestRun*>(context);
  if (!Selects(run.selection, header.name)) return 0;
  ++run.tested;
  // Decoded and checked as `extract` would, with the data going nowhere.
  uint16_t result = ExtractEntryTo(archive, -1, SessionCallback, run.session.user);
  if (MissedDisk(run.session, result)) {
    --run.tested;  // named with the other entries a missing disk cut
  } else if (result != 0) {
    ++run.failed;
    Complain(&run.session.meter, run.options.archive,
             TerminalName(header.name) + ": " + CodeText(result));
  }
  return result;
}

}  // namespace

ExitStatus RunTest(const ReadOptions& options) {
  ReadSession session;
  if (!OpenReadSession(session, options)) return ExitStatus::Unusable;

  ArchiveState* archive = OpenSessionArchive(session, options);
  if (archive == nullptr) {
    CloseReadSession(session);
    return ExitStatus::Unusable;
  }

  TestRun run{options, session, PatternSet{options.patterns, options.unixPatterns, {}}, 0, 0};
  BlockHeader header{};
  uint16_t code = WalkPresentEntries(session, archive, header, TestIfSelected, &run);
  CloseArchive(archive);
  CloseReadSession(session);

  const bool walkEnded = code == ErrEndOfArchive;
  if (!walkEnded) {
    std::string cut = CutEntryName(header, code);
    if (!cut.empty() && Selects(run.selection, cut.c_str())) {
      ++run.tested;
      ++run.failed;
      Complain(nullptr, options.archive,
               TerminalName(cut) + ": " + CodeText(code) + " (the archive ends inside it)");
    } else {
      Complain(nullptr, options.archive, CodeText(code));
    }
  }
  if (run.failed > 0 || !walkEnded) ReportImageDamage(session);
  ReportLeftOut(session, options.archive);
  const long missing = ReportMissingDisks(session, run.selection, options.archive);
  bool allMatched = AllPatternsMatched(run.selection, options.archive);
  if (!options.quiet) {
    std::string summary =
        std::to_string(run.tested) + (run.tested == 1 ? " entry" : " entries") + " tested, " +
        (run.failed == 0 ? std::string("all OK") : std::to_string(run.failed) + " failed");
    if (!session.disks.gaps.empty()) summary += "; " + std::to_string(missing) + " missing a piece";
    Say(nullptr, summary);
  }
  if (!walkEnded) return ExitStatus::Unusable;
  const bool whole = run.failed == 0 && allMatched && session.disks.gaps.empty();
  return whole ? ExitStatus::Done : ExitStatus::SomeFailed;
}

}  // namespace arv
