/*
 * Builds an archive from files on the host and writes it as one file, or as one file per disk when
 * a volume size is given. RunCreate checks the paths and the size, collects the inputs, loads them
 * whole into memory and has BuildArchive code them into volumes, also in memory. Files are written
 * only after that, so a refused option, an unreadable input or a coding error ends the run before
 * any volume is begun. Volumes left from an earlier run are removed last, before the summary or
 * the JSON report is printed.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "producer/archive_writer.h"
#include "producer/host_entry.h"
#include "tools/arv/commands.h"
#include "tools/arv/create_inputs.h"
#include "tools/arv/create_report.h"
#include "tools/arv/display_text.h"
#include "tools/arv/messages.h"
#include "tools/arv/replacement_file.h"
#include "tools/arv/spanned_volumes.h"
#include "tools/arv/volume_size.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

// Begins, writes and commits one replacement file. A failed write abandons it here; a failed begin
// or commit returns at once. The reason is left in `why` for the caller to print.
bool WriteWholeFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& why) {
  ReplacementFile file;
  if (!BeginReplacement(file, path, why)) return false;
  if (!WriteReplacement(file, bytes.data(), bytes.size(), why)) {
    AbandonReplacement(file);
    return false;
  }
  return CommitReplacement(file, NewFileMode(), why);
}

// Every problem at once, and for names that do not fit, what would store them.
void ReportProblems(const CollectedInputs& inputs) {
  // Counted apart from the other problems because --short-names helps with these alone; the hint
  // is printed once, after the whole list.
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

// Reads the files in; the meter moves with the bytes read.
bool LoadEntries(const std::vector<InputFile>& files, ProgressMeter& meter,
                 std::vector<ArchiveEntry>& entries) {
  // Sized up front so that entries[i] belongs to files[i]; CreatedEntries is given both lists
  // later.
  entries.assign(files.size(), ArchiveEntry{});
  for (std::size_t i = 0; i < files.size(); ++i) {
    MeterStartEntry(meter, "reading " + TerminalName(files[i].stored), -1);
    std::string why;
    if (!LoadHostEntry(files[i].host.string(), files[i].stored, entries[i], why)) {
      Complain(&meter, "", why);  // the text names the file already
      return false;
    }
    // Advances by the bytes really loaded, in one step per file.
    MeterAdvance(meter, static_cast<int64_t>(entries[i].data.size()));
  }
  return true;
}

// The meter of the coding: each entry as the writer gets through it.
void FollowCoding(ArchiveOptions& archiveOptions, ProgressMeter& meter,
                  const std::vector<ArchiveEntry>& entries, bool store) {
  // entries.size() is no valid index, so the first report, even one for entry 0, counts as a new
  // entry and starts its meter line.
  std::size_t current = entries.size();
  int64_t done = 0;
  // The meter and the entries are held by reference, so both must live until BuildArchive is done.
  // `current` and `done` are the lambda's own copies, changed from call to call, hence `mutable`.
  archiveOptions.progress = [&meter, &entries, store, current, done](std::size_t entry,
                                                                     int64_t bytesDone) mutable {
    if (entry != current) {
      current = entry;
      done = 0;
      MeterStartEntry(meter,
                      (store ? "storing " : "compressing ") + TerminalName(entries[entry].name),
                      static_cast<int64_t>(entries[entry].data.size()));
    }
    // bytesDone is a running total within the entry, while the meter takes steps: reports of 100
    // and then 250 advance it by 100 and 150.
    MeterAdvance(meter, bytesDone - done);
    done = bytesDone;
  };
}

}  // namespace

// Gives Unusable for whatever stops the run, and SomeFailed when the archive was written but an
// old volume could not be removed.
ExitStatus RunCreate(const CreateOptions& options) {
  std::error_code error;
  // Made absolute so that even a bare file name has a parent directory, which the disk test below
  // looks at. A path ending in a slash has no file name and is refused.
  fs::path archive = fs::absolute(options.archive, error).lexically_normal();
  if (error || !archive.has_filename() || fs::is_directory(archive, error)) {
    Complain(nullptr, options.archive, "is not a file name");
    return ExitStatus::Unusable;
  }
  // Stays 0 without --volume-size, which below means a single file and no disk directories.
  int64_t volumeSize = 0;
  if (!options.volumeSize.empty()) {
    std::string why;
    if (!ParseVolumeSize(options.volumeSize, volumeSize, why)) {
      Complain(nullptr, "--volume-size", why);
      return ExitStatus::Unusable;
    }
  }
  const bool spanned = volumeSize > 0;
  if (spanned) {
    // Only the last character of the directory's name counts: disk1 passes, disk2 does not. An
    // archive directly under the root gives an empty name and is refused too.
    std::string disk = archive.parent_path().filename().string();
    if (disk.empty() || disk.back() != '1') {
      Complain(nullptr, options.archive,
               "a spanned archive goes into the directory of its first disk, whose name ends "
               "in 1 (for example disk1/" +
                   archive.filename().string() + ")");
      return ExitStatus::Unusable;
    }
  }
  if (!options.directory.empty() && !fs::is_directory(options.directory, error)) {
    Complain(nullptr, options.directory,
             fs::exists(options.directory, error) ? "is not a directory" : "File not found");
    return ExitStatus::Unusable;
  }

  InputRequest request;
  request.inputs = options.inputs;
  request.base = options.directory;
  request.archive = archive;
  request.shortNames = options.shortNames;
  const CollectedInputs inputs = CollectInputs(request);
  // One problem stops the whole run, so no archive is made from just a part of what was asked for.
  if (!inputs.problems.empty()) {
    ReportProblems(inputs);
    return ExitStatus::Unusable;
  }
  const bool chatty = !options.quiet && !options.json;
  if (chatty) {
    for (const NameMapping& mapping : inputs.mappings)
      Complain(nullptr, "", ShortNameLine(mapping));
  }

  // This sum serves the meter alone. A file whose size cannot be had adds -1.
  int64_t totalSize = 0;
  for (const InputFile& file : inputs.files) {
    totalSize += static_cast<int64_t>(fs::file_size(file.host, error));
  }
  ProgressMeter meter;
  InitProgressMeter(meter, options.quiet, totalSize);
  std::vector<ArchiveEntry> entries;
  if (!LoadEntries(inputs.files, meter, entries)) return ExitStatus::Unusable;

  ArchiveOptions archiveOptions;
  archiveOptions.method = options.store ? EntryMethod::Store : EntryMethod::Smaller;
  archiveOptions.level = options.best ? EncodeLevel::Best : EncodeLevel::Fast;
  archiveOptions.volumeSize = volumeSize;
  // Started again with the same total, because coding goes through the bytes that loading has
  // already counted once.
  InitProgressMeter(meter, options.quiet, totalSize);
  FollowCoding(archiveOptions, meter, entries, options.store);
  std::vector<std::vector<uint8_t>> volumes;
  ArchiveResult result = BuildArchive(entries, archiveOptions, volumes);
  MeterClear(meter);
  if (!result.ok) {
    Complain(nullptr, options.archive, result.error);
    return ExitStatus::Unusable;
  }

  CreateReport report;
  report.archive = options.archive;
  report.entries = CreatedEntries(inputs.files, entries, result.pieces);
  report.mappings = inputs.mappings;
  // The write loop below puts volumes[i] into files[i], so a spanned archive needs a path for each
  // volume here; otherwise this one is enough.
  std::vector<fs::path> files = {archive};
  std::string why;
  if (spanned && !MakeVolumeFiles(archive, volumes.size(), files, why)) {
    Complain(nullptr, "", why);
    return ExitStatus::Unusable;
  }
  // Paths in messages as the user wrote the archive's, where that names its directory.
  fs::path shown = fs::path(options.archive).lexically_normal();
  // `disk1/a.arv` is shown as typed, but a bare `a.arv` given inside disk1 names no directory, so
  // the absolute path takes its place.
  if (shown.parent_path().filename().empty()) shown = archive;
  report.volumes = VolumeFileNames(shown, volumes.size());
  // Should the number of names not match the volumes, the paths really written to are reported.
  if (report.volumes.size() != volumes.size()) report.volumes = files;
  if (options.verbose && chatty) {
    for (const CreatedEntry& entry : report.entries) Say(nullptr, AddingLine(entry));
  }
  // The first failure ends the run before old volumes are removed and before any report.
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (!WriteWholeFile(files[i], volumes[i], why)) {
      Complain(nullptr, files[i].string(), why);
      return ExitStatus::Unusable;
    }
  }

  ExitStatus status = ExitStatus::Done;
  if (spanned) {
    // Comes after all new volumes are in place. A run that fills two disks where an earlier one
    // filled three would otherwise leave the third volume lying there.
    const StaleVolumes stale = RemoveStaleVolumes(shown, volumes.size());
    report.removedVolumes = stale.removed;
    for (const fs::path& removed : stale.removed) {
      if (chatty) Complain(nullptr, removed.string(), "removed: a volume of an earlier run");
    }
    for (const auto& [file, failure] : stale.failed) {
      // The new archive is complete by now, so this lowers the exit status but the report still
      // follows.
      Complain(nullptr, file.string(), "a volume of an earlier run cannot be removed: " + failure);
      status = ExitStatus::SomeFailed;
    }
  }
  if (options.json) {
    std::fputs(FormatCreateJson(report).c_str(), stdout);
  } else if (!options.quiet) {
    Say(nullptr, SummaryLine(report));
  }
  return status;
}

}  // namespace arv
