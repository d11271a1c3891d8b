#include <memory>
#include <optional>
#include <string>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/entry_salvage.h"
#include "archive/entry_walk.h"
#include "archive/packed_entry.h"
#include "tools/arv/commands/commands.h"
#include "tools/arv/commands/worker_count.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/salvage_report.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/shelf/content_digests.h"
#include "tools/arv/shelf/identity_text.h"
#include "tools/arv/sources/entry_pipeline.h"
#include "tools/arv/sources/image_damage.h"
#include "tools/arv/sources/incomplete_sets.h"
#include "tools/arv/text/code_page.h"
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
  bool verbose;
  SalvageReport report{};
  Digests digests{};
  std::unique_ptr<EntryPipeline> pipeline{};  // -j above 1: entries decoded on workers
};

// Where `extract` puts an entry, relative to its destination: the stored path's components in
// the host's text, upper case, joined by '/'.
std::string ExtractedPath(const std::string& stored) {
  std::string path;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = stored.find_first_of("\\/", begin);
    const std::string component = stored.substr(begin, end - begin);
    if (!component.empty()) path += (path.empty() ? "" : "/") + UpperText(DecodeName(component));
    if (end == std::string::npos) return path;
    begin = end + 1;
  }
}

// Tells how an entry came out: a failure is named; -v names every entry; --hashes prints its
// checksums, which only an entry tested here has (workers are not used with --hashes).
void Judged(TestRun& run, const std::string& name, uint16_t result) {
  if (result != 0) {
    ++run.failed;
    Complain(&run.session.meter, run.options.archive, TerminalName(name) + ": " + CodeText(result));
    if (run.verbose) Say(&run.session.meter, TerminalName(name) + ": FAILED");
  } else if (!run.options.hashes.empty()) {
    MeterClear(run.session.meter);
    PutOut(ChecksumLines(FinishDigests(run.digests), ExtractedPath(name)));
  } else if (run.verbose) {
    Say(&run.session.meter, TerminalName(name) + ": OK");
  }
}

// Hands the entry to a worker when it is held whole in memory; false when it is to be tested
// here.
bool HandOver(TestRun& run, ArchiveState* archive, const BlockHeader& header) {
  if (!FitsPacked(header, run.pipeline->MostPacked())) return false;
  run.pipeline->MakeRoom();
  auto job = std::make_unique<PipelineJob>();
  if (!ReadPackedEntry(archive, header, job->packed)) return false;
  job->here = !WorthAWorker(header);
  job->finish = [&run](PipelineJob& done) {
    ++run.tested;
    ShowDecoded(run.session.meter, done.packed.header, done.outcome.produced);
    Judged(run, done.packed.header.name, done.outcome.code);
  };
  run.pipeline->Submit(std::move(job));
  return true;
}

uint16_t TestIfSelected(ArchiveState* archive, const BlockHeader& header, void* context) {
  TestRun& run = *static_cast<TestRun*>(context);
  if (!Selects(run.selection, header.name)) return 0;
  if (run.pipeline != nullptr) {
    if (HandOver(run, archive, header)) return 0;
    run.pipeline->Drain();
  }
  ++run.tested;
  // Decoded and checked as `extract` would, with the data going nowhere.
  uint16_t result = ExtractEntryTo(archive, -1, SessionCallback, run.session.user);
  if (MissedDisk(run.session, result)) {
    --run.tested;  // named with the other entries a missing disk cut
  } else {
    Judged(run, header.name, result);
  }
  return result;
}

// --json: each entry read as a salvage would read it, so that the walk goes on past damage and
// the row tells where the entry first went wrong.
uint16_t ReportIfSelected(SalvageCursor& cursor, const BlockHeader& header, void* context) {
  TestRun& run = *static_cast<TestRun*>(context);
  if (!Selects(run.selection, header.name)) return 0;
  ++run.tested;
  SalvageRow row{header.name, std::nullopt, SalvageOutcome{}, {}, {}};
  uint16_t result = SalvageEntryTo(cursor, -1, row.outcome);
  if (result == 0 && !run.options.hashes.empty()) {
    row.hashes = DigestsJson(FinishDigests(run.digests));
  }
  if (result != 0) {
    ++run.failed;
    Complain(&run.session.meter, run.options.archive,
             TerminalName(header.name) + ": " + CodeText(result));
  }
  run.report.rows.push_back(std::move(row));
  return result;
}

}  // namespace

ExitStatus RunTest(const ReadOptions& options, bool json, bool verbose) {
  ReadSession session;
  if (!OpenReadSession(session, options)) return ExitStatus::Unusable;

  ArchiveState* archive = OpenSessionArchive(session, options);
  if (archive == nullptr) {
    CloseReadSession(session);
    return ExitStatus::Unusable;
  }

  TestRun run{options, session, PatternSet{options.patterns, options.unixPatterns, {}},
              0,       0,       verbose};
  if (!options.hashes.empty()) {
    run.digests.kinds = options.hashes;
    session.digests = &run.digests;
  }
  BlockHeader header{};
  uint16_t code = 0;
  if (json) {
    SalvageWalk walk = SalvagePresentEntries(session, archive, header, ReportIfSelected, &run);
    code = walk.code;
    for (const SalvageGap& gap : walk.gaps) {
      ++run.failed;
      Complain(&run.session.meter, options.archive, GapText(gap));
    }
    run.report.format = "arv-test";
    run.report.archive = options.archive;
    run.report.gaps = walk.gaps;
    run.report.code = code == ErrEndOfArchive ? 0 : code;
  } else {
    // Checksums are folded in as the session's callback sees the output, which workers bypass.
    const unsigned jobs = options.hashes.empty() ? WorkerCount(options.jobs) : 1;
    if (jobs > 1) {
      run.pipeline = std::make_unique<EntryPipeline>(jobs);
      session.beforeDiskChange = [&run] { run.pipeline->Drain(); };
    }
    code = WalkPresentEntries(session, archive, header, TestIfSelected, &run);
    run.pipeline.reset();  // every entry told before what follows the walk
  }
  CloseArchive(archive);
  CloseReadSession(session);
  if (json) PutOut(FormatSalvageJson(run.report));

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
  if (!options.quiet && !json) {
    std::string summary =
        std::to_string(run.tested) + (run.tested == 1 ? " entry" : " entries") + " tested, " +
        (run.failed == 0 ? std::string("all OK") : std::to_string(run.failed) + " failed");
    if (!session.disks.gaps.empty()) summary += "; " + std::to_string(missing) + " missing a piece";
    // With checksums, standard output holds nothing else, for a checksum tool to read.
    if (options.hashes.empty()) {
      Say(nullptr, summary);
    } else {
      FlushOut();
      SayAside(nullptr, summary);
    }
  }
  if (!walkEnded) return ExitStatus::Unusable;
  const bool whole = run.failed == 0 && allMatched && session.disks.gaps.empty();
  return whole ? ExitStatus::Done : ExitStatus::SomeFailed;
}

}  // namespace arv
