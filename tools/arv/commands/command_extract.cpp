#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/entry_salvage.h"
#include "archive/entry_walk.h"
#include "archive/extract_matching.h"
#include "archive/packed_entry.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "tools/arv/commands/commands.h"
#include "tools/arv/commands/worker_count.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/output_tree.h"
#include "tools/arv/output/quit_signals.h"
#include "tools/arv/output/salvage_report.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/sources/entry_pipeline.h"
#include "tools/arv/sources/image_damage.h"
#include "tools/arv/sources/incomplete_sets.h"
#include "tools/arv/text/code_page.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/dos_names.h"
#include "tools/arv/text/entry_patterns.h"

namespace arv {
namespace {

constexpr uint8_t kReadWrite = 0x02;  // access read/write, compatibility sharing

struct Tally {
  long extracted = 0;
  long failed = 0;
  long skipped = 0;
  long kept = 0;  // -n: existing files left as they were, by request
};

struct Run {
  const ExtractOptions& options;
  ReadSession& session;
  OutputTree tree;
  Tally tally;
  bool rootUnusable = false;
  PatternSet selection;
  bool outputFailed = false;  // standard output took no more: nothing more is worth reading
  SalvageReport report{};     // --salvage: what became of each entry
  std::unique_ptr<EntryPipeline> pipeline{};  // entries decoded apart from the walk (not to -p)
};

// Tells of every entry handed to a worker, so that what follows comes in the archive's order.
void Settle(Run& run) {
  if (run.pipeline != nullptr) run.pipeline->Drain();
}

void Fail(Run& run, const std::string& name, const std::string& why) {
  Settle(run);
  Complain(&run.session.meter, run.options.read.archive, name + ": " + why);
  ++run.tally.failed;
}

void Skip(Run& run, const std::string& name, const std::string& why) {
  Settle(run);
  Complain(&run.session.meter, run.options.read.archive, name + ": skipped: " + why);
  ++run.tally.skipped;
}

// An existing file stays, as -n asks: told only with -v.
void Keep(Run& run, const std::string& shown) {
  if (run.options.verbose && !run.options.read.quiet) {
    Say(&run.session.meter, "kept: " + shown + " (it exists)");
  }
  ++run.tally.kept;
}

// The host names (UTF-8) the entry's path is made of, or nullopt after a message.
std::optional<std::vector<std::string>> OutputNames(Run& run, const BlockHeader& header,
                                                    const std::string& name) {
  std::string stored = run.options.keepPaths ? header.name : StoredNamePart(header.name);
  if (!StaysInsideDestination(stored.c_str())) {
    Fail(run, name, "refused: the stored name would leave the destination directory");
    return std::nullopt;
  }
  std::vector<std::string> components;
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = stored.find_first_of("\\/", begin);
    std::string component = stored.substr(begin, end - begin);
    if (!component.empty()) {
      // The same rule as `create`: a name DOS could not hold is never made up on the host.
      const std::string text = DecodeName(component);
      if (std::optional<std::string> fault = DosNameFault(text)) {
        Fail(run, name, "refused: no DOS name: \"" + TerminalName(component) + "\" " + *fault);
        return std::nullopt;
      }
      components.push_back(run.options.lowercase ? LowerText(text) : UpperText(text));
    } else if (end == std::string::npos) {
      Fail(run, name, "refused: the stored name holds no file name");
      return std::nullopt;
    }
    if (end == std::string::npos) return components;
    begin = end + 1;
  }
}

// The entry's data into the temporary file `file`, whose descriptor becomes a DOS handle (and
// is closed with it), then its stamp and attributes.
uint16_t ExtractInto(Run& run, ArchiveState* archive, const BlockHeader& header,
                     const TemporaryFile& file) {
  const dos::Reply adopted = dos::AdoptHostFile(file.fd, kReadWrite);
  if (!adopted.ok) {
    close(file.fd);
    return adopted.error;
  }
  const auto handle = static_cast<int16_t>(adopted.value);
  uint16_t code = ExtractEntryTo(archive, handle, SessionCallback, run.session.user);
  if (code == 0) DosSetFileTime(handle, header.dateTime);
  FileClose(handle);
  if (code == 0) dos::SetHostFileAttributes(run.tree.fd, file.name, header.attributes);
  return code;
}

std::string ExtractionFailureText(uint16_t code) {
  if (code == dos::kWriteFault) {
    return CodeText(code) + " (the destination took fewer bytes: disk full?)";
  }
  return CodeText(code);
}

void Report(Run& run, uint16_t code, const std::string& name) {
  if (MissedDisk(run.session, code)) return;  // named with the other entries a missing disk cut
  if (code != 0) {
    Fail(run, name, ExtractionFailureText(code));
  } else {
    ++run.tally.extracted;
  }
}

// The entry's data on standard output, written by the session's callback, with no file made.
// A failed write there is the output's fault, never the archive's.
uint16_t WriteToStdout(Run& run, ArchiveState* archive, const BlockHeader& header) {
  const std::string name = TerminalName(header.name);
  if (run.options.verbose && !run.options.read.quiet)
    SayAside(&run.session.meter, "extracting: " + name);
  uint16_t code = ExtractEntryTo(archive, -1, SessionCallback, run.session.user);
  if (!FlushOut()) {
    run.outputFailed = true;
    return 0;
  }
  Report(run, code, name);
  return code;
}

// Where the entry goes, as the user would name it: DIR/SUB/NAME.
std::string ShownPath(const Run& run, const std::vector<std::string>& names) {
  std::filesystem::path shown = run.options.destination;
  for (const std::string& part : names) shown /= part;
  return shown.string();
}

// Makes the directory the entry goes into current; the name of its file there, or nullopt after
// a message. `shown` gets the path as the user would name it, `directories` the host names of
// the directories below the destination.
std::optional<std::string> EnterEntryDirectory(Run& run, const BlockHeader& header,
                                               const std::string& name, std::string* shown,
                                               std::vector<std::string>* directories = nullptr) {
  std::optional<std::vector<std::string>> names = OutputNames(run, header, name);
  if (!names) return std::nullopt;
  if (shown != nullptr) *shown = ShownPath(run, *names);
  std::string fileName = names->back();
  names->pop_back();
  if (directories != nullptr) *directories = *names;
  std::string why;
  // A directory may be made: the entries before it take their places first, as one after the
  // other they would (a file of the directory's name among them).
  if (!Resolved(run.tree, *names)) Settle(run);
  Entered entered = EnterDirectory(run.tree, *names, why);
  if (entered == Entered::RootUnusable) {
    Settle(run);
    Complain(&run.session.meter, run.tree.root.string(), why);
    run.rootUnusable = true;
    return std::nullopt;
  }
  if (entered == Entered::EntryRefused) {
    Fail(run, name, why);
    return std::nullopt;
  }
  return fileName;
}

// A temporary file in the current directory, registered for removal on a quit signal; nullopt
// after a message.
std::optional<TemporaryFile> PendingTemporaryFile(Run& run, const std::string& name) {
  std::string why;
  std::optional<TemporaryFile> temporary;
  {
    QuitSignalsHeld held;
    temporary = CreateTemporaryFile(run.tree, why);
    if (temporary) SetPendingFile(run.tree.fd, temporary->name);
  }
  if (!temporary) Fail(run, name, why);
  return temporary;
}

// Why the existing `name` in the tree's current directory keeps the entry's file out, or nullopt
// when it may be placed; the host name that stands there goes to `existing`.
constexpr const char* kFileExists = "the file exists (--overwrite replaces it)";

std::optional<std::string> PlacementRefusal(OutputTree& tree, bool overwrite,
                                            const std::string& name,
                                            std::optional<std::string>& existing) {
  existing = ExistingName(tree, name);
  if (!existing) return std::nullopt;
  struct stat info {};
  fstatat(tree.fd, existing->c_str(), &info, AT_SYMLINK_NOFOLLOW);
  if (S_ISDIR(info.st_mode)) return "a directory of that name exists";
  if (!S_ISREG(info.st_mode)) return "something that is no plain file has that name";
  if (!overwrite) return kFileExists;
  return std::nullopt;
}

// Whether a file is not placed because one of its name exists, which -n keeps as it is.
bool KeepsExisting(const Run& run, const std::string& refusal) {
  return run.options.skipExisting && refusal == kFileExists;
}

// An entry's file made by a worker: what names it, and where it is being written.
struct HandedEntry {
  std::string name;                            // for messages
  std::string shown;                           // the path as the user would name it
  std::string fileName;                        // its host name in its directory
  std::shared_ptr<OutputDirectory> directory;  // held open until the file is in place
  TemporaryFile temporary{};
  int pendingSlot = -1;
};

// What ExtractOne does once the data is written, for an entry a worker wrote: its stamp, its
// attributes and its name, each in the archive's order.
void FinishHandedOver(Run& run, HandedEntry& entry, const PipelineJob& job) {
  OutputTree at = TreeAt(run.tree.root, entry.directory);
  const BlockHeader& header = job.packed.header;
  uint16_t code = job.outcome.code;
  std::string why;
  std::optional<std::string> existing;
  std::optional<std::string> refusal =
      PlacementRefusal(at, run.options.overwrite, entry.fileName, existing);
  if (!refusal && run.options.verbose && !run.options.read.quiet) {
    Say(&run.session.meter, "extracting: " + entry.shown);
  }
  if (!refusal) ShowDecoded(run.session.meter, header, job.outcome.produced);
  // Stamped and marked on the descriptor the data went through, with no reopening by name.
  if (code == 0 && !refusal) {
    dos::SetHostFileStamp(entry.temporary.fd, header.dateTime);
    dos::SetHostFileAttributesOf(entry.temporary.fd, header.attributes);
  }
  if (close(entry.temporary.fd) != 0 && code == 0) code = dos::kWriteFault;
  Placed placed = Placed::Failed;
  if (code == 0 && !refusal) {
    placed = MoveIntoPlace(at, entry.temporary.name, existing.value_or(entry.fileName),
                           existing.has_value(), why);
  }
  if (placed != Placed::Yes) RemoveFile(at, entry.temporary.name);
  RemovePendingFile(entry.pendingSlot);
  if (refusal && KeepsExisting(run, *refusal)) {
    Keep(run, entry.shown);
  } else if (refusal) {
    Skip(run, entry.name, *refusal);
  } else if (code == 0 && placed == Placed::NameTaken && run.options.skipExisting) {
    Keep(run, entry.shown);
  } else if (code == 0 && placed == Placed::NameTaken) {
    Skip(run, entry.name, kFileExists);
  } else if (code == 0 && placed == Placed::Failed) {
    Fail(run, entry.name, why);
  } else {
    Report(run, code, entry.name);
  }
}

// Hands the entry to a worker when it is held whole in memory, its file made in the current
// directory; false when it is to be extracted here.
bool HandOver(Run& run, ArchiveState* archive, const BlockHeader& header, HandedEntry entry) {
  if (!FitsPacked(header, run.pipeline->MostPacked())) return false;
  run.pipeline->MakeRoom();
  auto job = run.pipeline->NewJob();
  if (!ReadPackedEntry(archive, header, job->packed)) return false;
  job->here = !WorthAWorker(header);
  std::string why;
  {
    QuitSignalsHeld held;
    std::optional<TemporaryFile> temporary = CreateTemporaryFile(run.tree, why);
    if (!temporary) return false;  // told, in its turn, when made here
    entry.temporary = *temporary;
    entry.directory = run.tree.current;
    entry.pendingSlot = AddPendingFile(entry.directory->fd, entry.temporary.name);
    if (entry.pendingSlot < 0) {
      RemoveFile(run.tree, entry.temporary.name);
      close(entry.temporary.fd);
      return false;
    }
  }
  job->output = entry.temporary.fd;
  job->finish = [&run, entry](PipelineJob& done) mutable { FinishHandedOver(run, entry, done); };
  run.pipeline->Submit(std::move(job));
  return true;
}

// The code of the entry (0 also for a skipped or refused one, and one handed to a worker).
uint16_t ExtractOne(Run& run, ArchiveState* archive, const BlockHeader& header) {
  if (run.options.toStdout) return WriteToStdout(run, archive, header);
  const std::string name = TerminalName(header.name);
  std::string shown;
  std::optional<std::string> entered = EnterEntryDirectory(run, header, name, &shown);
  if (!entered) return 0;
  const std::string& fileName = *entered;
  std::string why;

  std::optional<std::string> existing = ExistingName(run.tree, fileName);
  if (run.pipeline != nullptr) {
    if (!existing && HandOver(run, archive, header, {name, shown, fileName, nullptr, {}, -1}))
      return 0;
    // An entry of the same name may be in work: it stands in place first.
    Settle(run);
  }
  if (std::optional<std::string> refusal =
          PlacementRefusal(run.tree, run.options.overwrite, fileName, existing)) {
    if (KeepsExisting(run, *refusal)) {
      Keep(run, shown);
    } else {
      Skip(run, name, *refusal);
    }
    return 0;
  }

  if (run.options.verbose && !run.options.read.quiet) {
    Say(&run.session.meter, "extracting: " + shown);
  }
  std::optional<TemporaryFile> temporary = PendingTemporaryFile(run, name);
  if (!temporary) return 0;
  uint16_t code = ExtractInto(run, archive, header, *temporary);
  Placed placed = Placed::Failed;
  if (code == 0) {
    placed = MoveIntoPlace(run.tree, temporary->name, existing.value_or(fileName),
                           existing.has_value(), why);
  }
  if (placed != Placed::Yes) RemoveFile(run.tree, temporary->name);
  ClearPendingFile();

  if (code == 0 && placed == Placed::NameTaken && run.options.skipExisting) {
    Keep(run, shown);
  } else if (code == 0 && placed == Placed::NameTaken) {
    Skip(run, name, kFileExists);
  } else if (code == 0 && placed == Placed::Failed) {
    Fail(run, name, why);
  } else {
    Report(run, code, name);
  }
  return code;
}

// --salvage: every entry is transferred by the salvaging reader; a whole one ends as strict
// extraction would leave it, a damaged one under a marked name, and each gets a report row.

std::string RelativePath(const std::vector<std::string>& directories, const std::string& name) {
  std::string path;
  for (const std::string& part : directories) path += part + "/";
  return path + name;
}

// The name a salvaged entry's file gets: its own when whole, else marked.
std::string SalvagedName(const Run& run, const std::string& fileName, SalvageStatus status) {
  if (status == SalvageStatus::Whole || run.options.salvageInPlace) return fileName;
  return fileName + run.options.salvageSuffix;
}

std::string SalvageText(const SalvageOutcome& outcome) {
  std::string text = ExtractionFailureText(outcome.code);
  if (outcome.suspect) return text + " (every byte read, some wrong: the whole entry is suspect)";
  int64_t lost = 0;
  for (const ByteRange& range : outcome.missing) lost += range.length;
  return text + " (" + std::to_string(lost) + " of " + std::to_string(outcome.size) +
         " bytes missing)";
}

// The salvaged data into the temporary file, whose descriptor becomes a DOS handle (and is
// closed with it); false, with the code, when no handle could be had.
bool SalvageInto(SalvageCursor& cursor, const TemporaryFile& file, SalvageOutcome& outcome,
                 uint16_t& code) {
  const dos::Reply adopted = dos::AdoptHostFile(file.fd, kReadWrite);
  if (!adopted.ok) {
    close(file.fd);
    code = adopted.error;
    return false;
  }
  const auto handle = static_cast<int16_t>(adopted.value);
  code = SalvageEntryTo(cursor, handle, outcome);
  if (!outcome.outputFailed) DosSetFileTime(handle, outcome.dateTime);
  if (FileClose(handle) == -1) outcome.outputFailed = true;
  return true;
}

// Puts a salvaged file in place, under a marked name when damaged; whether it was placed.
bool PlaceSalvaged(Run& run, const std::string& name, const std::string& fileName,
                   const std::vector<std::string>& directories, const TemporaryFile& temporary,
                   SalvageRow& row) {
  const SalvageOutcome& outcome = row.outcome;
  const std::string target = SalvagedName(run, fileName, outcome.status);
  std::optional<std::string> existing;
  if (std::optional<std::string> refusal =
          PlacementRefusal(run.tree, run.options.overwrite, target, existing)) {
    Skip(run, name, *refusal);
    row.note = "skipped: " + *refusal;
    return false;
  }
  // A damaged file keeps its stamp but no attributes: a read-only mark would only hinder.
  if (outcome.status == SalvageStatus::Whole) {
    dos::SetHostFileAttributes(run.tree.fd, temporary.name, outcome.attributes);
  }
  std::string why;
  Placed moved =
      MoveIntoPlace(run.tree, temporary.name, existing.value_or(target), existing.has_value(), why);
  if (moved == Placed::NameTaken) {
    Skip(run, name, kFileExists);
    row.note = "skipped: the file exists";
  } else if (moved == Placed::Failed) {
    Fail(run, name, why);
    row.note = why;
  } else {
    row.file = RelativePath(directories, existing.value_or(target));
    if (outcome.status == SalvageStatus::Whole) {
      ++run.tally.extracted;
    } else {
      // Kept, yet never counted as extracted: the entry is not what the archive holds.
      Fail(run, name, SalvageText(outcome) + ": kept as " + TerminalPath(*row.file));
    }
  }
  return moved == Placed::Yes;
}

uint16_t SalvageOne(Run& run, SalvageCursor& cursor, const BlockHeader& header) {
  const std::string name = TerminalName(header.name);
  SalvageRow row{header.name, std::nullopt, SalvageOutcome{}, {}, {}};
  std::vector<std::string> directories;
  std::optional<std::string> entered =
      EnterEntryDirectory(run, header, name, nullptr, &directories);
  if (!entered) return 0;
  std::optional<TemporaryFile> temporary = PendingTemporaryFile(run, name);
  if (!temporary) return 0;
  uint16_t code = 0;
  const bool adopted = SalvageInto(cursor, *temporary, row.outcome, code);
  bool placed = false;
  if (!adopted || row.outcome.outputFailed) {
    Fail(run, name, ExtractionFailureText(adopted ? uint16_t{dos::kWriteFault} : code));
    row.note = "the destination took no more";
  } else if (row.outcome.status == SalvageStatus::Missing) {
    Fail(run, name, ExtractionFailureText(code) + " (nothing of it could be read)");
    row.note = "nothing to keep";
  } else {
    placed = PlaceSalvaged(run, name, *entered, directories, *temporary, row);
  }
  if (!placed) RemoveFile(run.tree, temporary->name);
  ClearPendingFile();
  run.report.rows.push_back(std::move(row));
  return code;
}

uint16_t SalvageIfSelected(SalvageCursor& cursor, const BlockHeader& header, void* context) {
  Run& run = *static_cast<Run*>(context);
  if (!Selects(run.selection, header.name)) return 0;
  if (run.options.verbose && !run.options.read.quiet) {
    Say(&run.session.meter, "extracting: " + TerminalName(header.name));
  }
  uint16_t code = SalvageOne(run, cursor, header);
  return run.rootUnusable ? kEndWalk : code;
}

// The report beside the files, written as they are: whole or not at all, never over a file
// that stands there unless --overwrite.
bool WriteSalvageReport(Run& run, const std::string& document) {
  std::string why;
  const std::string subject = (run.tree.root / kSalvageReportName).string();
  if (EnterDirectory(run.tree, {}, why) != Entered::Yes) {
    Complain(nullptr, run.tree.root.string(), why);
    return false;
  }
  std::optional<std::string> existing;
  if (std::optional<std::string> refusal =
          PlacementRefusal(run.tree, run.options.overwrite, kSalvageReportName, existing)) {
    Complain(nullptr, subject, "not written: " + *refusal);
    return false;
  }
  std::optional<TemporaryFile> temporary;
  {
    QuitSignalsHeld held;
    temporary = CreateTemporaryFile(run.tree, why);
    if (temporary) SetPendingFile(run.tree.fd, temporary->name);
  }
  if (!temporary) {
    Complain(nullptr, subject, why);
    return false;
  }
  std::size_t done = 0;
  while (done < document.size()) {
    ssize_t n = write(temporary->fd, document.data() + done, document.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool written = done == document.size();
  if (close(temporary->fd) != 0) written = false;
  Placed placed = Placed::Failed;
  if (written) {
    placed = MoveIntoPlace(run.tree, temporary->name, existing.value_or(kSalvageReportName),
                           existing.has_value(), why);
  } else {
    why = "cannot be written (disk full?)";
  }
  if (placed != Placed::Yes) RemoveFile(run.tree, temporary->name);
  ClearPendingFile();
  if (placed == Placed::NameTaken) why = "not written: the file exists (--overwrite replaces it)";
  if (placed != Placed::Yes) Complain(nullptr, subject, why);
  return placed == Placed::Yes;
}

uint16_t ExtractIfSelected(ArchiveState* archive, const BlockHeader& header, void* context) {
  Run& run = *static_cast<Run*>(context);
  if (!Selects(run.selection, header.name)) return 0;
  uint16_t code = ExtractOne(run, archive, header);
  return run.rootUnusable || run.outputFailed ? kEndWalk : code;
}

// Refuses a destination that exists and is no directory before anything is read.
bool DestinationUsable(const std::filesystem::path& destination) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(destination, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
    Complain(nullptr, destination.string(), "not a directory");
    return false;
  }
  return true;
}

// --salvage: every entry the salvaging reader reaches, its gaps told, and the report written
// beside the files (`reportWritten` false when it could not be).
uint16_t SalvageAll(Run& run, ArchiveState* archive, BlockHeader& header, bool& reportWritten) {
  const ExtractOptions& options = run.options;
  SalvageWalk walk = SalvagePresentEntries(run.session, archive, header, SalvageIfSelected, &run);
  for (const SalvageGap& gap : walk.gaps) {
    Complain(&run.session.meter, options.read.archive, GapText(gap));
  }
  run.report.format = "arv-salvage";
  run.report.archive = options.read.archive;
  run.report.gaps = walk.gaps;
  run.report.code = walk.code == ErrEndOfArchive ? 0 : walk.code;
  if (!run.rootUnusable) {
    const std::string document = FormatSalvageJson(run.report);
    reportWritten = WriteSalvageReport(run, document);
    if (options.json) PutOut(document);
  }
  if (!walk.gaps.empty()) ++run.tally.failed;
  return walk.code;
}

// Every selected entry, decoded on workers when --jobs asks for more than one.
uint16_t ExtractAll(Run& run, ArchiveState* archive, BlockHeader& header) {
  const unsigned jobs = WorkerCount(run.options.read.jobs);
  // One job too goes through the pipeline, decoding each entry as it is read: the file is then
  // written, stamped and marked through one descriptor.
  if (!run.options.toStdout) {
    run.pipeline = std::make_unique<EntryPipeline>(jobs);
    run.session.beforeDiskChange = [&run] { Settle(run); };
  }
  const uint16_t code = WalkPresentEntries(run.session, archive, header, ExtractIfSelected, &run);
  run.pipeline.reset();  // every entry in place and told before what follows the walk
  return code;
}

// A walk that did not reach the end: the selected entry it ends inside, or the archive.
void TellCutWalk(Run& run, const BlockHeader& header, uint16_t code) {
  std::string cut = CutEntryName(header, code);
  if (!cut.empty() && Selects(run.selection, cut.c_str())) {
    Fail(run, TerminalName(cut), CodeText(code) + " (the archive ends inside it)");
  } else {
    Complain(nullptr, run.options.read.archive, CodeText(code));
  }
}

void TellSummary(const Run& run, long missing) {
  const Tally& tally = run.tally;
  std::string summary = std::to_string(tally.extracted) +
                        (tally.extracted == 1 ? " entry" : " entries") + " extracted";
  if (tally.skipped > 0) summary += ", " + std::to_string(tally.skipped) + " skipped";
  if (tally.kept > 0) summary += ", " + std::to_string(tally.kept) + " kept (they exist)";
  if (tally.failed > 0) summary += ", " + std::to_string(tally.failed) + " failed";
  if (!run.session.disks.gaps.empty()) {
    summary += ", " + std::to_string(missing) + " missing a piece";
  }
  if (run.options.toStdout) {
    SayAside(nullptr, summary);
  } else {
    Say(nullptr, summary);
  }
}

// What follows the walk: the damage, what was left out or missing, the summary, the status.
ExitStatus Conclude(Run& run, const BlockHeader& header, uint16_t code) {
  const std::string& archiveName = run.options.read.archive;
  const bool walkEnded = code == ErrEndOfArchive;
  if (!walkEnded) TellCutWalk(run, header, code);
  if (run.tally.failed > 0 || !walkEnded) ReportImageDamage(run.session);
  ReportLeftOut(run.session, archiveName);
  const long missing = ReportMissingDisks(run.session, run.selection, archiveName);
  const bool allMatched = AllPatternsMatched(run.selection, archiveName);
  if (!run.options.read.quiet && !run.options.json) TellSummary(run, missing);
  if (!walkEnded) return ExitStatus::Unusable;
  const Tally& tally = run.tally;
  bool done = tally.failed + tally.skipped == 0 && allMatched && run.session.disks.gaps.empty();
  return done ? ExitStatus::Done : ExitStatus::SomeFailed;
}

}  // namespace

ExitStatus RunExtract(const ExtractOptions& options) {
  std::filesystem::path destination = options.destination.empty()
                                          ? std::filesystem::path(".")
                                          : std::filesystem::path(options.destination);
  if (!DestinationUsable(destination)) return ExitStatus::Unusable;

  ReadSession session;
  if (!OpenReadSession(session, options.read)) return ExitStatus::Unusable;
  session.dataToStandardOutput = options.toStdout;

  ArchiveState* archive = OpenSessionArchive(session, options.read);
  if (archive == nullptr) {
    CloseReadSession(session);
    return ExitStatus::Unusable;
  }
  Run run{options, session, OutputTree{},
          {},      false,   PatternSet{options.read.patterns, options.read.unixPatterns, {}}};
  run.tree.root = destination;
  BlockHeader header{};
  bool reportWritten = true;
  const uint16_t code = options.salvage ? SalvageAll(run, archive, header, reportWritten)
                                        : ExtractAll(run, archive, header);
  CloseArchive(archive);
  CloseReadSession(session);
  CloseOutputTree(run.tree);

  if (run.rootUnusable || run.outputFailed) return ExitStatus::Unusable;  // already told
  if (!reportWritten) ++run.tally.failed;
  return Conclude(run, header, code);
}

}  // namespace arv
