// `arv add` and `arv delete`: an archive rewritten with entries replaced, added or left out. The
// entries that stay are copied as their stored bytes; the result is written beside the archive
// (each volume of a spanned set beside its volume) and renamed into place once complete.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_walk.h"
#include "archive/headers.h"
#include "platform/little_endian.h"
#include "producer/host_entry.h"
#include "tools/arv/commands/commands.h"
#include "tools/arv/create/create_inputs.h"
#include "tools/arv/create/source_date_check.h"
#include "tools/arv/create/spanned_volumes.h"
#include "tools/arv/create/stored_entry_copy.h"
#include "tools/arv/create/volume_files.h"
#include "tools/arv/create/volume_size.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/replacement_file.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/entry_patterns.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

enum class Change { kAdd, kDelete };

// The archive file as it stands: whether it is one an update can rewrite, and whether it spans.
struct Standing {
  fs::path archive;  // absolute
  bool spanned = false;
};

bool SameNameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Only archive files and the first disks of sets: a bound program or an image is made again.
bool ExamineArchive(const UpdateOptions& options, Standing& standing) {
  std::error_code error;
  standing.archive = fs::absolute(options.archive, error).lexically_normal();
  unsigned char header[14] = {};
  std::ifstream in(standing.archive, std::ios::binary);
  if (!fs::is_regular_file(standing.archive, error) || !in) {
    Complain(nullptr, options.archive, "File not found");
    return false;
  }
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) ||
      std::memcmp(header, "ARCV", 4) != 0) {
    Complain(nullptr, options.archive,
             "is not an archive file; add and delete rewrite archive files (a bound program is "
             "bound again, images are made again with create --image)");
    return false;
  }
  if (little_endian::Read16(header + 12) != 1) {
    Complain(nullptr, options.archive, "is a later disk of a spanned set; name the first one");
    return false;
  }
  // A set made with a volume size that fit on one disk looks like any archive: the size given
  // makes it a set again.
  const bool spans = !IsFinalPosition(little_endian::Read32(header + 8));
  standing.spanned = spans || !options.volumeSize.empty();
  if (spans && options.volumeSize.empty()) {
    Complain(nullptr, options.archive,
             "is the first disk of a spanned set: give --volume-size for the disks of the new "
             "set (such as 1.44M)");
    return false;
  }
  return true;
}

struct Rewrite {
  const UpdateOptions& options;
  const ReadOptions& read;
  Change change;
  ReadSession& session;
  ArchiveStream& stream;
  std::vector<InputFile> files;  // add: what goes in
  std::vector<bool> placed;      // add: which of them took an entry's place
  PatternSet selection;          // delete: what goes
  long kept = 0, added = 0, replaced = 0, deleted = 0;
  std::string failure;  // why the stream stopped
};

bool AddHostFile(Rewrite& run, HostFileReader& reader, const StreamEntry& entry) {
  if (run.stream.Add(entry, reader)) return true;
  run.failure = run.stream.result().error;
  return false;
}

// The input that replaces the entry, or -1.
int ReplacementFor(Rewrite& run, const BlockHeader& header) {
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (SameNameIgnoringCase(run.files[i].stored, header.name)) return static_cast<int>(i);
  }
  return -1;
}

uint16_t CopyEntry(Rewrite& run, ArchiveState* archive, const BlockHeader& header) {
  StoredEntryCopy copy;
  const uint16_t code = copy.Take(archive, header, SessionCallback, run.session.user);
  if (code != 0) {
    run.failure = TerminalName(header.name) + ": " + CodeText(code);
    return kEndWalk;
  }
  if (!run.stream.AddCoded(copy.entry(), copy)) {
    run.failure = run.stream.result().error;
    return kEndWalk;
  }
  ++run.kept;
  return 0;
}

uint16_t VisitEntry(ArchiveState* archive, const BlockHeader& header, void* context) {
  Rewrite& run = *static_cast<Rewrite*>(context);
  if (run.change == Change::kDelete) {
    if (!Selects(run.selection, header.name)) return CopyEntry(run, archive, header);
    ++run.deleted;
    return 0;
  }
  const int index = ReplacementFor(run, header);
  if (index < 0) return CopyEntry(run, archive, header);
  run.placed[index] = true;
  HostFileReader reader;
  StreamEntry entry;
  if (!reader.Open(run.files[index].host.string(), run.files[index].stored, entry, run.failure)) {
    return kEndWalk;
  }
  // --update: an entry at least as new as its file stays as it is. The last piece's stamp counts,
  // which a split entry's first piece repeats.
  if (run.options.update && entry.dateTime <= header.dateTime)
    return CopyEntry(run, archive, header);
  if (!AddHostFile(run, reader, entry)) return kEndWalk;
  ++run.replaced;
  return 0;
}

// The files that replaced no entry, at the end.
bool AddNewFiles(Rewrite& run) {
  for (std::size_t i = 0; i < run.files.size(); ++i) {
    if (run.placed[i]) continue;
    HostFileReader reader;
    StreamEntry entry;
    if (!reader.Open(run.files[i].host.string(), run.files[i].stored, entry, run.failure) ||
        !AddHostFile(run, reader, entry)) {
      return false;
    }
    ++run.added;
  }
  return true;
}

// add: the files to store, never the archive's own volumes; false after messages.
bool GatherFiles(const UpdateOptions& options, const Standing& standing,
                 std::vector<InputFile>& files) {
  const std::vector<fs::path> volumes =
      standing.spanned ? StandingVolumeFiles(standing.archive) : std::vector{standing.archive};
  CollectedInputs inputs = CollectInputs(
      {options.inputs, options.directory, OutputIdentities(volumes), options.shortNames});
  for (const InputProblem& problem : inputs.problems) {
    Complain(nullptr, problem.host.string(), problem.why);
  }
  if (!inputs.problems.empty()) return false;
  files = std::move(inputs.files);
  return true;
}

std::string SummaryOf(const Rewrite& run) {
  std::string line = OutputSubject(run.options.archive) + ": ";
  if (run.change == Change::kAdd) {
    line += std::to_string(run.added) + " added, " + std::to_string(run.replaced) + " replaced, ";
  } else {
    line += std::to_string(run.deleted) + " deleted, ";
  }
  return line + std::to_string(run.kept) + " kept";
}

// Walks the old archive into the new one; false after a message.
bool RewriteEntries(Rewrite& run) {
  ArchiveState* archive = OpenSessionArchive(run.session, run.read);
  if (archive == nullptr) return false;
  BlockHeader header{};
  const EntryWalk walk =
      WalkEntries(archive, header, VisitEntry, &run, SessionCallback, run.session.user);
  CloseArchive(archive);
  if (!run.failure.empty()) {
    Complain(nullptr, run.options.archive, run.failure + "; the archive was left as it was");
    return false;
  }
  if (walk.code != ErrEndOfArchive || walk.firstFailure != 0) {
    const uint16_t code = walk.firstFailure != 0 ? walk.firstFailure : walk.code;
    Complain(nullptr, run.options.archive, CodeText(code) + "; the archive was left as it was");
    return false;
  }
  if (run.change == Change::kAdd && !AddNewFiles(run)) {
    Complain(nullptr, "", run.failure + "; the archive was left as it was");
    return false;
  }
  if (!run.stream.Finish()) {
    Complain(nullptr, run.options.archive, run.stream.result().error);
    return false;
  }
  return true;
}

ExitStatus RunChange(const UpdateOptions& options, Change change) {
  if (!SourceDateUsable()) return ExitStatus::Unusable;
  Standing standing;
  if (!ExamineArchive(options, standing)) return ExitStatus::Unusable;
  ArchiveOptions archiveOptions;
  if (standing.spanned) {
    std::string why;
    if (!ParseVolumeSize(options.volumeSize, archiveOptions.volumeSize, why)) {
      Complain(nullptr, "--volume-size", why);
      return ExitStatus::Unusable;
    }
  }
  archiveOptions.method = options.store ? EntryMethod::Store : EntryMethod::Smaller;
  archiveOptions.level = options.best ? EncodeLevel::Best : EncodeLevel::Fast;
  std::vector<InputFile> files;
  if (change == Change::kAdd && !GatherFiles(options, standing, files)) {
    return ExitStatus::Unusable;
  }

  ReadSession session;
  ReadOptions read;
  read.archive = options.archive;
  read.quiet = true;
  if (!OpenReadSession(session, read)) {
    return ExitStatus::Unusable;
  }
  VolumeFiles volumes(standing.archive, standing.spanned, true, /*keepModes=*/true);
  ArchiveStream stream(archiveOptions, volumes);
  Rewrite run{options, read, change, session, stream, std::move(files), {}, {}, 0, 0, 0, 0, {}};
  run.placed.assign(run.files.size(), false);
  run.selection = PatternSet{options.inputs, options.unixPatterns, {}};
  const bool written = RewriteEntries(run);
  CloseReadSession(session);
  if (!written) return ExitStatus::Unusable;
  if (!volumes.Commit()) {
    Complain(nullptr, volumes.failure().first, volumes.failure().second);
    return ExitStatus::Unusable;
  }
  ExitStatus status = ExitStatus::Done;
  if (standing.spanned) {
    const StaleVolumes stale = RemoveStaleVolumes(standing.archive, volumes.paths().size());
    for (const auto& [file, failure] : stale.failed) {
      Complain(nullptr, file.string(), "a volume of the old set cannot be removed: " + failure);
      status = ExitStatus::SomeFailed;
    }
  }
  if (change == Change::kDelete && !AllPatternsMatched(run.selection, options.archive)) {
    status = ExitStatus::SomeFailed;
  }
  if (!options.quiet) Say(nullptr, SummaryOf(run));
  return status;
}

}  // namespace

ExitStatus RunAdd(const UpdateOptions& options) {
  return RunChange(options, Change::kAdd);
}

ExitStatus RunDelete(const UpdateOptions& options) {
  return RunChange(options, Change::kDelete);
}

}  // namespace arv
