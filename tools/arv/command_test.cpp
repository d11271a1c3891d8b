#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "fileservices/error_texts.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "tools/arv/commands.h"
#include "tools/arv/display_text.h"
#include "tools/arv/messages.h"

namespace arv {
namespace {

// Entries are decoded by the system's own extraction into a private scratch directory, one at
// a time, and removed again: what is checked is exactly what `extract` would write.
struct Scratch {
  std::filesystem::path host;
  std::string output;  // DOS path every entry is written to
};

bool MakeScratch(Scratch& scratch) {
  std::string pattern = (std::filesystem::temp_directory_path() / "arv-test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return false;
  scratch.host = pattern;
  std::string why;
  std::string root = MountHostDirectory(kScratchDrive, scratch.host, why);
  if (root.empty()) return false;
  scratch.output = root + "ENTRY.TST";
  return true;
}

void DropScratchFile(const Scratch& scratch) {
  DosSetAttributes(scratch.output.c_str(), 0);  // a read-only entry could not be deleted
  DosDelete(scratch.output.c_str());
}

void RemoveScratch(const Scratch& scratch) {
  dos::UnmountDrive(kScratchDrive);
  std::error_code ignored;
  std::filesystem::remove_all(scratch.host, ignored);
}

}  // namespace

ExitStatus RunTest(const ReadOptions& options) {
  ReadSession session;
  if (!OpenReadSession(session, options)) return ExitStatus::Unusable;
  Scratch scratch;
  if (!MakeScratch(scratch)) {
    Complain(nullptr, std::filesystem::temp_directory_path().string(),
             "cannot make a scratch directory");
    CloseReadSession(session);
    return ExitStatus::Unusable;
  }

  ArchiveState* archive = nullptr;
  uint16_t code = OpenArchive(session.dosArchive.c_str(), &archive, true, session.startOffset);
  if (code != 0) {
    CloseReadSession(session);
    RemoveScratch(scratch);
    Complain(nullptr, options.archive, OpenFailureText(options, code));
    return ExitStatus::Unusable;
  }

  long tested = 0;
  long failed = 0;
  BlockHeader header{};
  code = FirstBlock(archive, header);
  while (code == 0) {
    ++tested;
    session.writeFellShort = false;
    uint16_t result =
        ExtractEntry(archive, scratch.output.c_str(), false, SessionCallback, session.user);
    DropScratchFile(scratch);
    if (result != 0) {
      ++failed;
      std::string text = session.writeFellShort
                             ? CodeText(29) + " (no room left for the scratch copy in " +
                                   scratch.host.parent_path().string() + ")"
                             : CodeText(result);
      Complain(&session.meter, options.archive, TerminalName(header.name) + ": " + text);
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
  RemoveScratch(scratch);

  if (code != ErrEndOfArchive) {
    Complain(nullptr, options.archive, CodeText(code));
    return ExitStatus::Unusable;
  }
  if (!options.quiet) {
    std::string summary =
        std::to_string(tested) + (tested == 1 ? " entry" : " entries") + " tested, " +
        (failed == 0 ? std::string("all OK") : std::to_string(failed) + " failed");
    Say(nullptr, summary);
  }
  return failed == 0 ? ExitStatus::Done : ExitStatus::SomeFailed;
}

}  // namespace arv
