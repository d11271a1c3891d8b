#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/entry_walk.h"
#include "archive/extract_matching.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "tools/arv/commands/commands.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/output_tree.h"
#include "tools/arv/output/quit_signals.h"
#include "tools/arv/output/standard_output.h"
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
};

struct Run {
  const ExtractOptions& options;
  ReadSession& session;
  OutputTree tree;
  Tally tally;
  bool rootUnusable = false;
  PatternSet selection;
  bool outputFailed = false;  // standard output took no more: nothing more is worth reading
};

void Fail(Run& run, const std::string& name, const std::string& why) {
  Complain(&run.session.meter, run.options.read.archive, name + ": " + why);
  ++run.tally.failed;
}

void Skip(Run& run, const std::string& name, const std::string& why) {
  Complain(&run.session.meter, run.options.read.archive, name + ": skipped: " + why);
  ++run.tally.skipped;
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

// The code of the entry (0 also for a skipped or refused one).
uint16_t ExtractOne(Run& run, ArchiveState* archive, const BlockHeader& header) {
  if (run.options.toStdout) return WriteToStdout(run, archive, header);
  const std::string name = TerminalName(header.name);
  std::optional<std::vector<std::string>> names = OutputNames(run, header, name);
  if (!names) return 0;
  const std::string shown = ShownPath(run, *names);
  const std::string fileName = names->back();
  names->pop_back();

  std::string why;
  Entered entered = EnterDirectory(run.tree, *names, why);
  if (entered == Entered::RootUnusable) {
    Complain(&run.session.meter, run.tree.root.string(), why);
    run.rootUnusable = true;
    return 0;
  }
  if (entered == Entered::EntryRefused) {
    Fail(run, name, why);
    return 0;
  }

  std::optional<std::string> existing = ExistingName(run.tree, fileName);
  if (existing) {
    struct stat info {};
    fstatat(run.tree.fd, existing->c_str(), &info, AT_SYMLINK_NOFOLLOW);
    if (S_ISDIR(info.st_mode)) {
      Skip(run, name, "a directory of that name exists");
      return 0;
    }
    if (!S_ISREG(info.st_mode)) {
      Skip(run, name, "something that is no plain file has that name");
      return 0;
    }
    if (!run.options.overwrite) {
      Skip(run, name, "the file exists (--overwrite replaces it)");
      return 0;
    }
  }

  if (run.options.verbose && !run.options.read.quiet) {
    Say(&run.session.meter, "extracting: " + shown);
  }
  std::optional<TemporaryFile> temporary;
  {
    QuitSignalsHeld held;
    temporary = CreateTemporaryFile(run.tree, why);
    if (temporary) SetPendingFile(run.tree.fd, temporary->name);
  }
  if (!temporary) {
    Fail(run, name, why);
    return 0;
  }
  uint16_t code = ExtractInto(run, archive, header, *temporary);
  Placed placed = Placed::Failed;
  if (code == 0) {
    placed = MoveIntoPlace(run.tree, temporary->name, existing.value_or(fileName),
                           existing.has_value(), why);
  }
  if (placed != Placed::Yes) RemoveFile(run.tree, temporary->name);
  ClearPendingFile();

  if (code == 0 && placed == Placed::NameTaken) {
    Skip(run, name, "the file exists (--overwrite replaces it)");
  } else if (code == 0 && placed == Placed::Failed) {
    Fail(run, name, why);
  } else {
    Report(run, code, name);
  }
  return code;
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
  uint16_t code = WalkPresentEntries(session, archive, header, ExtractIfSelected, &run);
  CloseArchive(archive);
  CloseReadSession(session);
  CloseOutputTree(run.tree);

  if (run.rootUnusable || run.outputFailed) return ExitStatus::Unusable;  // already told
  const bool walkEnded = code == ErrEndOfArchive;
  if (!walkEnded) {
    std::string cut = CutEntryName(header, code);
    if (!cut.empty() && Selects(run.selection, cut.c_str())) {
      Fail(run, TerminalName(cut), CodeText(code) + " (the archive ends inside it)");
    } else {
      Complain(nullptr, options.read.archive, CodeText(code));
    }
  }
  if (run.tally.failed > 0 || !walkEnded) ReportImageDamage(session);
  ReportLeftOut(session, options.read.archive);
  const long missing = ReportMissingDisks(session, run.selection, options.read.archive);
  const Tally& tally = run.tally;
  bool allMatched = AllPatternsMatched(run.selection, options.read.archive);
  if (!options.read.quiet) {
    std::string summary = std::to_string(tally.extracted) +
                          (tally.extracted == 1 ? " entry" : " entries") + " extracted";
    if (tally.skipped > 0) summary += ", " + std::to_string(tally.skipped) + " skipped";
    if (tally.failed > 0) summary += ", " + std::to_string(tally.failed) + " failed";
    if (!session.disks.gaps.empty()) summary += ", " + std::to_string(missing) + " missing a piece";
    if (options.toStdout) {
      SayAside(nullptr, summary);
    } else {
      Say(nullptr, summary);
    }
  }
  if (!walkEnded) return ExitStatus::Unusable;
  bool done = tally.failed + tally.skipped == 0 && allMatched && session.disks.gaps.empty();
  return done ? ExitStatus::Done : ExitStatus::SomeFailed;
}

}  // namespace arv
