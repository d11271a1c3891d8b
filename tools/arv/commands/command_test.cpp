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
  auto job = run.pipeline->NewJob();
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

// --json: every entry the salvaging reader reaches, each gap a failure.
uint16_t ReportAll(TestRun& run, ArchiveState* archive, BlockHeader& header) {
  SalvageWalk walk = SalvagePresentEntries(run.session, archive, header, ReportIfSelected, &run);
  for (const SalvageGap& gap : walk.gaps) {
    ++run.failed;
    Complain(&run.session.meter, run.options.archive, GapText(gap));
  }
  run.report.format = "arv-test";
  run.report.archive = run.options.archive;
  run.report.gaps = walk.gaps;
  run.report.code = walk.code == ErrEndOfArchive ? 0 : walk.code;
  return walk.code;
}

// Every selected entry, decoded on workers when -j asks for more than one.
uint16_t TestAll(TestRun& run, ArchiveState* archive, BlockHeader& header) {
  // Checksums are folded in as the session's callback sees the output, which workers bypass.
  const unsigned jobs = run.options.hashes.empty() ? WorkerCount(run.options.jobs) : 1;
  if (jobs > 1) {
    run.pipeline = std::make_unique<EntryPipeline>(jobs);
    run.session.beforeDiskChange = [&run] { run.pipeline->Drain(); };
  }
  const uint16_t code = WalkPresentEntries(run.session, archive, header, TestIfSelected, &run);
  run.pipeline.reset();  // every entry told before what follows the walk
  return code;
}

// A walk that did not reach the end: the selected entry it ends inside fails, or the archive.
void TellCutWalk(TestRun& run, const BlockHeader& header, uint16_t code) {
  std::string cut = CutEntryName(header, code);
  if (!cut.empty() && Selects(run.selection, cut.c_str())) {
    ++run.tested;
    ++run.failed;
    Complain(nullptr, run.options.archive,
             TerminalName(cut) + ": " + CodeText(code) + " (the archive ends inside it)");
  } else {
    Complain(nullptr, run.options.archive, CodeText(code));
  }
}

void TellSummary(const TestRun& run, long missing) {
  std::string summary =
      std::to_string(run.tested) + (run.tested == 1 ? " entry" : " entries") + " tested, " +
      (run.failed == 0 ? std::string("all OK") : std::to_string(run.failed) + " failed");
  if (!run.session.disks.gaps.empty()) {
    summary += "; " + std::to_string(missing) + " missing a piece";
  }
  // With checksums, standard output holds nothing else, for a checksum tool to read.
  if (run.options.hashes.empty()) {
    Say(nullptr, summary);
  } else {
    FlushOut();
    SayAside(nullptr, summary);
  }
}

// What follows the walk: the damage, what was left out or missing, the summary, the status.
ExitStatus Conclude(TestRun& run, const BlockHeader& header, uint16_t code, bool json) {
  const std::string& archiveName = run.options.archive;
  const bool walkEnded = code == ErrEndOfArchive;
  if (!walkEnded) TellCutWalk(run, header, code);
  if (run.failed > 0 || !walkEnded) ReportImageDamage(run.session);
  ReportLeftOut(run.session, archiveName);
  const long missing = ReportMissingDisks(run.session, run.selection, archiveName);
  const bool allMatched = AllPatternsMatched(run.selection, archiveName);
  if (!run.options.quiet && !json) TellSummary(run, missing);
  if (!walkEnded) return ExitStatus::Unusable;
  const bool whole = run.failed == 0 && allMatched && run.session.disks.gaps.empty();
  return whole ? ExitStatus::Done : ExitStatus::SomeFailed;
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
  const uint16_t code = json ? ReportAll(run, archive, header) : TestAll(run, archive, header);
  CloseArchive(archive);
  CloseReadSession(session);
  if (json) PutOut(FormatSalvageJson(run.report));
  return Conclude(run, header, code, json);
}

}  // namespace arv
