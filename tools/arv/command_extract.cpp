/*
 * Extracts the entries that match the given patterns into a destination directory, which is
 * mounted as a DOS drive for the time of the run. RunExtract opens the session and the archive and
 * walks the entries, and ExtractOne decides for each match whether to write, replace, skip or
 * refuse it, counting the outcome in a Tally. Trouble with one entry is reported and the walk goes
 * on, except after ErrDiskAccess. A walk that stops with any code but ErrEndOfArchive makes the
 * whole run Unusable.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/extract_matching.h"
#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "fileservices/path_kind.h"
#include "tools/arv/commands.h"
#include "tools/arv/display_text.h"
#include "tools/arv/messages.h"

namespace arv {
namespace {

// An empty list selects everything; otherwise one matching pattern is enough.
bool MatchesAny(const char* name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& pattern : patterns) {
    if (MatchFileSpec(name, pattern.c_str())) return true;
  }
  return false;
}

// A name beside `output` that nothing holds yet, for a replacement made in full before the
// file it replaces is removed.
std::string SpareNameBeside(const char* output) {
  // Everything before the file name, separator included, so that the spare file lies in the same
  // directory and the later rename does not have to move it.
  std::string directory(output, static_cast<std::size_t>(FileNamePart(output) - output));
  // Counting starts at the process id, so runs going on at once tend to try different names. The
  // mask leaves five hex digits, which keeps the name within 8.3: process 4660 (0x1234) starts
  // with ARV01234.TMP.
  for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "ARV%05X.TMP",
                  (static_cast<unsigned>(getpid()) + attempt) & 0xFFFFF);
    std::string candidate = directory + name;
    // The limit matches the 256-byte path buffer in ExtractOne, terminator included. If every name
    // tried is too long or taken, the result is empty.
    if (candidate.size() < 256 && PathKind(candidate.c_str()) == PathIsMissing) return candidate;
  }
  return {};
}

// Feeds the summary and the exit status: a single failed or skipped entry turns Done into
// SomeFailed.
struct Tally {
  long extracted = 0;
  long failed = 0;
  long skipped = 0;
};

// Writes the entry over an existing file: into a spare file first, so that the old file is
// only removed once its replacement passed the size and checksum test.
uint16_t Replace(ArchiveState* archive, const char* output, ReadSession& session) {
  std::string spare = SpareNameBeside(output);
  // The old file has not been touched at this point; ExtractOne reports the code as a failure of
  // this entry.
  if (spare.empty()) return 5;
  uint16_t code = ExtractEntry(archive, spare.c_str(), false, SessionCallback, session.user);
  if (code != 0) return code;
  DosSetAttributes(output, 0);  // read-only files are replaced too: the user asked for it
  code = DosDelete(output);
  if (code == 0) code = DosRename(spare.c_str(), output);
  if (code != 0) {
    // DOS does not delete a read-only file, so the attributes are cleared first, as for the old
    // file above.
    DosSetAttributes(spare.c_str(), 0);
    DosDelete(spare.c_str());
  }
  return code;
}

// The code of the entry (0 also for a skipped or refused one).
uint16_t ExtractOne(ArchiveState* archive, const BlockHeader& header, const ExtractOptions& options,
                    ReadSession& session, Tally& tally) {
  const std::string name = TerminalName(header.name);
  char output[256];
  // The drive written here has to agree with kDestinationDrive, where RunExtract mounts the
  // destination.
  uint16_t code = BuildOutputPath(output, "D:\\", header.name, options.keepPaths);
  if (code == ErrCorrupted) {
    Complain(&session.meter, options.read.archive,
             name + ": refused: the stored name would leave the destination directory");
    ++tally.failed;
    return 0;
  }
  if (code != 0) {
    Complain(&session.meter, options.read.archive, name + ": " + CodeText(code));
    ++tally.failed;
    return 0;
  }
  int16_t kind = PathKind(output);
  // Tested ahead of --overwrite, which replaces files but not directories.
  if (kind == PathIsDirectory) {
    Complain(&session.meter, options.read.archive,
             name + ": skipped: a directory of that name exists");
    ++tally.skipped;
    return 0;
  }
  if (kind == PathIsFile && !options.overwrite) {
    Complain(&session.meter, options.read.archive,
             name + ": skipped: the file exists (--overwrite replaces it)");
    ++tally.skipped;
    return 0;
  }
  // Reset for each entry, so that a short write in an earlier one cannot change the message for
  // this one.
  session.writeFellShort = false;
  code = kind == PathIsFile ? Replace(archive, output, session)
                            : ExtractEntry(archive, output, false, SessionCallback, session.user);
  if (code == 0) {
    ++tally.extracted;
    return 0;
  }
  ++tally.failed;
  // The flag changes the text alone; the code returned stays as it was.
  std::string text = session.writeFellShort
                         ? CodeText(29) + " (the destination took fewer bytes: disk full?)"
                         : CodeText(code);
  Complain(&session.meter, options.read.archive, name + ": " + text);
  // Already counted and reported here. The walk looks at it just to see whether it is
  // ErrDiskAccess.
  return code;
}

}  // namespace

ExitStatus RunExtract(const ExtractOptions& options) {
  std::error_code error;
  std::filesystem::path destination = options.destination.empty()
                                          ? std::filesystem::current_path(error)
                                          : std::filesystem::path(options.destination);
  if (!error && !std::filesystem::is_directory(destination, error)) {
    // Sets `error` anew, so a directory that was missing a moment ago and is now created does not
    // count as a failure.
    std::filesystem::create_directories(destination, error);
  }
  if (error) {
    Complain(nullptr, destination.string(), error.message());
    return ExitStatus::Unusable;
  }

  ReadSession session;
  if (!OpenReadSession(session, options.read)) return ExitStatus::Unusable;
  std::string why;
  // From here on the session is open, and each early return has to close it.
  if (MountHostDirectory(kDestinationDrive, destination, why).empty()) {
    CloseReadSession(session);
    Complain(nullptr, destination.string(), why);
    return ExitStatus::Unusable;
  }

  ArchiveState* archive = nullptr;
  uint16_t code = OpenArchive(session.dosArchive.c_str(), &archive, true, session.startOffset);
  if (code != 0) {
    CloseReadSession(session);
    Complain(nullptr, options.read.archive, OpenFailureText(options.read, code));
    return ExitStatus::Unusable;
  }
  Tally tally;
  BlockHeader header{};
  code = FirstBlock(archive, header);
  // A code of 0 means that `header` describes an entry to look at; any other value ends the loop
  // and says why.
  while (code == 0) {
    if (MatchesAny(header.name, options.patterns) &&
        ExtractOne(archive, header, options, session, tally) == ErrDiskAccess) {
      // The disk in the drive is not the one wanted: walking on would start over on it.
      code = ErrDiskAccess;
      break;
    }
    code = NextEntry(archive, header, SessionCallback, session.user);
  }
  CloseArchive(archive);
  CloseReadSession(session);

  // Reached also after ErrDiskAccess from ExtractOne. Entries extracted before the stop stay on
  // disk, but no summary is printed for them.
  if (code != ErrEndOfArchive) {
    Complain(nullptr, options.read.archive, CodeText(code));
    return ExitStatus::Unusable;
  }
  if (!options.read.quiet) {
    std::string summary = std::to_string(tally.extracted) +
                          (tally.extracted == 1 ? " entry" : " entries") + " extracted";
    if (tally.skipped > 0) summary += ", " + std::to_string(tally.skipped) + " skipped";
    if (tally.failed > 0) summary += ", " + std::to_string(tally.failed) + " failed";
    Say(nullptr, summary);
  }
  return tally.failed + tally.skipped == 0 ? ExitStatus::Done : ExitStatus::SomeFailed;
}

}  // namespace arv
