#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "producer/archive_writer.h"
#include "producer/host_entry.h"
#include "producer/parallel_coding.h"
#include "tools/arv/commands/commands.h"
#include "tools/arv/commands/worker_count.h"
#include "tools/arv/create/create_inputs.h"
#include "tools/arv/create/create_report.h"
#include "tools/arv/create/image_set.h"
#include "tools/arv/create/source_date_check.h"
#include "tools/arv/create/spanned_volumes.h"
#include "tools/arv/create/volume_files.h"
#include "tools/arv/create/volume_size.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/quit_signals.h"
#include "tools/arv/output/replacement_file.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

// Every problem at once, and for names that do not fit, what would store them.
void ReportProblems(const CollectedInputs& inputs) {
  std::size_t doNotFit = 0;
  for (const InputProblem& problem : inputs.problems) {
    Complain(nullptr, problem.host.string(), problem.why);
    if (problem.doesNotFit) ++doNotFit;
  }
  if (doNotFit > 0) {
    Complain(nullptr, "",
             std::to_string(doNotFit) + (doNotFit == 1 ? " name does" : " names do") +
                 " not fit DOS 8.3; --short-names stores them under short names such as "
                 "LONGNA~1.TXT; nothing was written");
  }
}

// The files passed over, each named, and empty directories, said once; false when none was
// passed over.
bool ReportSkipped(const CollectedInputs& inputs, bool quiet) {
  for (const InputProblem& problem : inputs.problems) {
    Complain(nullptr, problem.host.string(), problem.why + ": skipped");
  }
  const std::size_t empty = inputs.emptyDirectories.size();
  if (empty > 0 && !quiet) {
    Complain(nullptr, inputs.emptyDirectories.front().string(),
             (empty == 1 ? std::string("an empty directory")
                         : "one of " + std::to_string(empty) + " empty directories") +
                 ": not stored (the format keeps a directory only in the names of the files "
                 "in it)");
  }
  return !inputs.problems.empty();
}

// The files coded into the archive on `jobs` threads, each entry on one; false after the
// message of what failed first in the archive's order. readFailed: the failure was a read's.
bool CodeInParallel(ArchiveStream& stream, const ArchiveOptions& archiveOptions,
                    const std::vector<InputFile>& files, const std::vector<int64_t>& sizes,
                    unsigned jobs, ProgressMeter& meter, bool& readFailed) {
  OpenEntry open = [&files](std::size_t i, StreamEntry& entry, std::unique_ptr<EntryReader>& reader,
                            std::string& why) {
    auto host = std::make_unique<HostFileReader>();
    const bool opened = host->Open(files[i].host.string(), files[i].stored, entry, why);
    reader = std::move(host);
    return opened;
  };
  ParallelCoding coded = AddEntriesInParallel(stream, archiveOptions, sizes, jobs, open);
  if (!coded.openWhy.empty()) {
    Complain(&meter, "", coded.openWhy);  // the text names the file already
    return false;
  }
  auto* host = dynamic_cast<HostFileReader*>(coded.reader.get());
  readFailed = host != nullptr && host->failed();
  return true;
}

// Codes the files into the archive, one by one or on `jobs` threads; the meter moves with the
// bytes coded. False once the failure is told.
bool CodeEntries(const std::string& archiveName, const std::vector<InputFile>& files,
                 const std::vector<int64_t>& sizes, ArchiveOptions& archiveOptions, bool store,
                 unsigned jobs, ProgressMeter& meter, CreatedVolumes& volumes,
                 ArchiveResult& result) {
  std::size_t current = files.size();
  std::vector<int64_t> done(files.size(), 0);  // entries coded at once interleave their reports
  archiveOptions.progress = [&](std::size_t entry, int64_t bytesDone) {
    if (entry != current) {
      current = entry;
      MeterStartEntry(meter,
                      (store ? "storing " : "compressing ") + TerminalName(files[entry].stored),
                      sizes[entry]);
    }
    MeterAdvance(meter, bytesDone - done[entry]);
    done[entry] = bytesDone;
  };
  ArchiveStream stream(archiveOptions, volumes);
  bool readFailed = false;
  if (jobs > 1 && stream.result().ok) {
    if (!CodeInParallel(stream, archiveOptions, files, sizes, jobs, meter, readFailed)) {
      return false;
    }
  }
  for (std::size_t i = 0; jobs <= 1 && i < files.size() && stream.result().ok; ++i) {
    HostFileReader reader;
    StreamEntry entry;
    std::string why;
    if (!reader.Open(files[i].host.string(), files[i].stored, entry, why)) {
      Complain(&meter, "", why);  // the text names the file already
      return false;
    }
    readFailed = !stream.Add(entry, reader) && reader.failed();
  }
  stream.Finish();
  result = stream.result();
  MeterClear(meter);
  if (result.ok) return true;
  if (!volumes.failure().second.empty()) {
    Complain(nullptr, volumes.failure().first, volumes.failure().second);
  } else {
    Complain(nullptr, readFailed ? "" : archiveName, result.error);
  }
  return false;
}

// Where the archive goes, as the options name it.
struct CreateTarget {
  fs::path archive;  // absolute; "-" for standard output
  fs::path shown;    // for messages: as the user wrote it, where that names its directory
  bool toStdout = false;
  int64_t volumeSize = 0;
  bool spanned = false;            // volumes of at most volumeSize bytes in disk directories
  std::optional<ImageSet> images;  // the volumes go onto floppy images instead
};

// Every input is taken from -C's directory; false after a message.
bool InputDirectoryExists(const CreateOptions& options) {
  std::error_code error;
  if (options.directory.empty() || fs::is_directory(options.directory, error)) return true;
  Complain(nullptr, options.directory,
           fs::exists(options.directory, error) ? "is not a directory" : "File not found");
  return false;
}

// --image: the archive's name on the disks, the floppy, the files added; false after a message.
bool ResolveImageTarget(const CreateOptions& options, CreateTarget& target) {
  std::string subject;
  std::string why;
  ImageSet set;
  if (!PrepareImageSet(
          {options.image, options.volumeSize, options.archive, options.label, options.addFiles},
          set, subject, why)) {
    Complain(nullptr, subject, why);
    return false;
  }
  if (!InputDirectoryExists(options)) return false;
  target.archive = target.shown = options.archive;
  target.volumeSize = set.volumeSize;
  target.spanned = true;
  target.images = std::move(set);
  return true;
}

// Checks the archive's name, the volume size, standard output and -C; false after a message.
bool ResolveTarget(const CreateOptions& options, CreateTarget& target) {
  if (!options.image.empty()) return ResolveImageTarget(options, target);
  std::error_code error;
  const bool toStdout = IsStandardOutput(options.archive);
  fs::path archive = toStdout ? fs::path(options.archive)
                              : fs::absolute(options.archive, error).lexically_normal();
  if (error || !archive.has_filename() || (!toStdout && fs::is_directory(archive, error))) {
    Complain(nullptr, options.archive, "is not a file name");
    return false;
  }
  int64_t volumeSize = 0;
  if (!options.volumeSize.empty()) {
    std::string why;
    if (!ParseVolumeSize(options.volumeSize, volumeSize, why)) {
      Complain(nullptr, "--volume-size", why);
      return false;
    }
  }
  const bool spanned = volumeSize > 0;
  std::string why;
  if (toStdout) {
    if (spanned || options.json) {
      Complain(nullptr, "standard output",
               spanned ? "cannot take a spanned archive: its volumes go into disk directories"
                       : "cannot take both the archive and the --json document");
      return false;
    }
    if (!StandardOutputTakesData(why)) {
      Complain(nullptr, "standard output", why);
      return false;
    }
  } else if (spanned) {
    std::string disk = archive.parent_path().filename().string();
    if (disk.empty() || disk.back() != '1') {
      Complain(nullptr, options.archive,
               "a spanned archive goes into the directory of its first disk, whose name ends "
               "in 1 (for example disk1/" +
                   archive.filename().string() + ")");
      return false;
    }
  }
  if (!InputDirectoryExists(options)) return false;

  target.shown = fs::path(options.archive).lexically_normal();
  if (target.shown.parent_path().filename().empty() && !toStdout) target.shown = archive;
  target.archive = archive;
  target.toStdout = toStdout;
  target.volumeSize = volumeSize;
  target.spanned = spanned;
  return true;
}

// The files to store; false after messages, when one cannot be stored or the run would write
// over what it may not.
bool GatherInputs(const CreateOptions& options, const CreateTarget& target, CollectedInputs& inputs,
                  bool& skipped) {
  std::error_code error;
  // What the run would write over: refused unless asked for, and never one of its inputs.
  std::vector<fs::path> standing;
  if (target.images) {
    standing = StandingImages(target.images->pattern);
  } else if (target.spanned) {
    standing = StandingVolumeFiles(target.shown);
  } else if (target.toStdout || fs::exists(fs::symlink_status(target.archive, error))) {
    standing.push_back(target.archive);
  }
  inputs = CollectInputs(
      {options.inputs, options.directory, OutputIdentities(standing), options.shortNames});
  const bool allSkippable =
      std::all_of(inputs.problems.begin(), inputs.problems.end(),
                  [](const InputProblem& problem) { return problem.skippable; });
  if (!inputs.problems.empty() && (options.strict || !allSkippable)) {
    ReportProblems(inputs);
    return false;
  }
  skipped = ReportSkipped(inputs, options.quiet);
  std::string why;
  for (const fs::path& file : standing) {
    if (!target.toStdout && !OutputMayBeMade(file, options.overwrite, why)) {
      Complain(nullptr, target.spanned ? file.string() : options.archive, why);
      return false;
    }
  }
  return true;
}

// A result line: on standard error when standard output carries the archive.
void SayResult(const CreateTarget& target, const std::string& line) {
  if (target.toStdout) {
    SayAside(nullptr, line);
  } else {
    Say(nullptr, line);
  }
}

// Once the archive is coded: the volumes take their names, those of an earlier run that follow
// them go, and the run is reported.
ExitStatus FinishCreate(const CreateOptions& options, const CreateTarget& target,
                        const CollectedInputs& inputs, const ArchiveResult& result,
                        CreatedVolumes& volumes) {
  const bool chatty = !options.quiet && !options.json;
  const std::size_t volumeCount = volumes.paths().size();
  CreateReport report;
  report.archive = OutputSubject(options.archive);
  report.entries = CreatedEntries(inputs.files, result);
  report.mappings = inputs.mappings;
  report.volumes = VolumeFileNames(target.shown, volumeCount);
  if (report.volumes.size() != volumeCount || target.images) report.volumes = volumes.paths();
  if (options.verbose && chatty) {
    for (const CreatedEntry& entry : report.entries) SayResult(target, AddingLine(entry));
  }
  if (!volumes.Commit()) {
    Complain(nullptr, volumes.failure().first, volumes.failure().second);
    return ExitStatus::Unusable;
  }

  ExitStatus status = ExitStatus::Done;
  if (target.images) WarnOfLaterImages(target.images->pattern, volumeCount);
  if (target.spanned && options.overwrite && !target.images) {
    const StaleVolumes stale = RemoveStaleVolumes(target.shown, volumeCount);
    report.removedVolumes = stale.removed;
    for (const fs::path& removed : stale.removed) {
      if (chatty) Complain(nullptr, removed.string(), "removed: a volume of an earlier run");
    }
    for (const auto& [file, failure] : stale.failed) {
      Complain(nullptr, file.string(), "a volume of an earlier run cannot be removed: " + failure);
      status = ExitStatus::SomeFailed;
    }
  }
  if (options.json) {
    if (PutOut(FormatCreateJson(report))) FlushOut();
  } else if (!options.quiet) {
    SayResult(target, SummaryLine(report));
  }
  return status;
}

}  // namespace

ExitStatus RunCreate(const CreateOptions& options) {
  if (!SourceDateUsable()) return ExitStatus::Unusable;
  CreateTarget target;
  if (!ResolveTarget(options, target)) return ExitStatus::Unusable;
  CollectedInputs inputs;
  bool skipped = false;
  if (!GatherInputs(options, target, inputs, skipped)) return ExitStatus::Unusable;
  if (!options.quiet && !options.json) {
    for (const NameMapping& mapping : inputs.mappings)
      Complain(nullptr, "", ShortNameLine(mapping));
  }

  std::error_code error;
  int64_t totalSize = 0;
  std::vector<int64_t> sizes;
  for (const InputFile& file : inputs.files) {
    sizes.push_back(static_cast<int64_t>(fs::file_size(file.host, error)));
    totalSize += sizes.back();
  }
  ProgressMeter meter;
  InitProgressMeter(meter, options.quiet, totalSize);
  ArchiveOptions archiveOptions;
  archiveOptions.method = options.store ? EntryMethod::Store : EntryMethod::Smaller;
  archiveOptions.level = options.best ? EncodeLevel::Best : EncodeLevel::Fast;
  archiveOptions.volumeSize = target.volumeSize;
  std::unique_ptr<CreatedVolumes> volumes;
  if (target.images) {
    archiveOptions.firstVolumeSize = target.images->firstVolumeSize;
    volumes = std::make_unique<ImageVolumes>(*target.images, options.overwrite);
  } else {
    volumes = std::make_unique<VolumeFiles>(target.archive, target.spanned, options.overwrite);
  }
  ArchiveResult result;
  if (!CodeEntries(OutputSubject(options.archive), inputs.files, sizes, archiveOptions,
                   options.store, WorkerCount(options.jobs), meter, *volumes, result)) {
    return ExitStatus::Unusable;
  }
  const ExitStatus status = FinishCreate(options, target, inputs, result, *volumes);
  return skipped ? Worse(status, ExitStatus::SomeFailed) : status;
}

}  // namespace arv
