/*
 * Appends an archive to a copy of a bootstrap program, and describes a program made that way.
 * RunBind checks the output and both inputs, enters the offsets in the bootstrap's image in
 * memory, and writes image and archive through one ReplacementFile, committed only when both are
 * complete. RunInfo goes the other way: it finds the configuration block, prints its offsets and
 * walks the archive they point to. On both sides an archive offset of 0 means that no archive is
 * attached.
 */
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_codes.h"
#include "archive/headers.h"
#include "platform/dos.h"
#include "tools/arv/commands/commands.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/replacement_file.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/sources/config_block.h"
#include "tools/arv/sources/entry_rows.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

// Archive positions are signed 32-bit numbers: the whole bound file must stay below 2 GiB.
constexpr uint64_t kLargestFile = INT32_MAX;

// On failure the reason goes into `why` and the message is left to the caller. An empty file is no
// failure and gives an empty vector.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    why = "is a directory";  // the stream would throw on its first read
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = CodeText(dos::kFileNotFound);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    why = CodeText(dos::kReadFault);
    return false;
  }
  return true;
}

// Whether the archive can travel inside the bootstrap: it opens, is one volume (the bootstrap
// refuses every disk change) and walks to its end. Complains and answers false otherwise.
bool ArchiveFitsBootstrap(const std::string& path) {
  ReadSession session;
  ReadOptions read;
  read.archive = path;
  // This is a check ahead of binding, so it shows no progress of its own.
  read.quiet = true;
  if (!OpenReadSession(session, read)) return false;
  ArchiveState* archive = nullptr;
  uint16_t code = OpenArchive(session.dosArchive.c_str(), &archive, true, 0);
  // `code` is tested first because `archive` can be looked into only after a successful open. If
  // the first volume is also the final one, there is just one.
  bool single = code == 0 && IsFinalPosition(archive->header.flags);
  CloseArchive(archive);
  Listing listing;
  // A spanned archive is not walked, as that would ask for its further disks. After the walk
  // `code` stands for opening and walking together.
  if (single) {
    listing = ListArchive(session.dosArchive.c_str(), 0, SessionCallback, session.user);
    code = listing.code;
  }
  CloseReadSession(session);
  // Must come before the test of `single`, which is false for an archive that did not open as well
  // and would then blame the number of volumes.
  if (code != 0) {
    Complain(nullptr, path, CodeText(code));
    return false;
  }
  if (!single) {
    Complain(nullptr, path,
             CodeText(ErrSpansDisks) + "; only an archive of one volume can be bound");
    return false;
  }
  // A walk may end with code 0 and still have met an entry whose data is cut off, so the rows are
  // checked one by one.
  for (const EntryRow& row : listing.rows) {
    if (!row.complete) {
      Complain(nullptr, path, "the archive ends inside an entry");
      return false;
    }
  }
  return true;
}

// Appends the archive file, which must still be `size` bytes long.
bool CopyInto(ReplacementFile& bound, const std::string& archive, uint64_t size, std::string& why) {
  std::ifstream in(archive, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  uint64_t copied = 0;
  // The last read usually comes up short and makes the stream fail, so its bytes are taken from
  // gcount and written before the loop tests the stream again. A file of 100000 bytes goes over as
  // 65536 and then 34464.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (!WriteReplacement(bound, buffer.data(), got, why)) return false;
    copied += got;
  }
  // `size` is what RunBind tested against the 2 GiB limit, so an archive that grew or shrank since
  // then is refused. One that could not be opened ends up here too, with nothing copied.
  if (in.bad() || copied != size) {
    why = archive + ": " + CodeText(dos::kReadFault);
    return false;
  }
  return true;
}

}  // namespace

// Whether the output may be written: not over a file standing there unless asked, never over
// an input, and on standard output only when that is no terminal. Complains otherwise.
bool OutputUsable(const BindOptions& options) {
  const std::optional<FileIdentity> output = OutputIdentity(options.output);
  for (const std::string& input : {options.bootstrap, options.archive}) {
    // The test of `output` matters: two empty optionals compare equal, so without it an output
    // with no identity would seem to be the same as an input with none.
    if (output && OutputIdentity(input) == output) {
      Complain(nullptr, input, "is the output as well; an input is never written over");
      return false;
    }
  }
  std::string why;
  if (IsStandardOutput(options.output) ? StandardOutputTakesData(why)
                                       : OutputMayBeMade(options.output, options.overwrite, why)) {
    return true;
  }
  Complain(nullptr, OutputSubject(options.output), why);
  return false;
}

namespace {

// The bootstrap's bytes and its one configuration block, which records no archive yet; false
// after a message.
bool ReadPlainBootstrap(const std::string& bootstrap, std::vector<uint8_t>& image,
                        FoundConfigBlock& block) {
  std::string why;
  if (!ReadWholeFile(bootstrap, image, why)) {
    Complain(nullptr, bootstrap, why);
    return false;
  }
  std::vector<FoundConfigBlock> blocks = FindConfigBlocks(image.data(), image.size());
  // With no block there is nowhere to record the archive, and with several it would be unclear
  // which one counts.
  if (blocks.size() != 1) {
    Complain(nullptr, bootstrap,
             blocks.empty() ? "no configuration block found (two signature words 0x7E53 followed "
                              "by the offsets and the reserved fill)"
                            : std::to_string(blocks.size()) +
                                  " configuration blocks found; exactly one is needed");
    return false;
  }
  // Binding once more would put a second archive behind the first and overwrite the offset of the
  // one already there.
  if (blocks[0].archiveOffset != 0) {
    Complain(nullptr, bootstrap,
             "already carries an archive at offset " + std::to_string(blocks[0].archiveOffset) +
                 "; bind the plain bootstrap");
    return false;
  }
  block = blocks[0];
  return true;
}

// `info` on the archive appended at `archiveOffset`: sound or not, and the programs in it.
ExitStatus DescribeAppendedArchive(const std::string& file, uint32_t archiveOffset) {
  ReadSession session;
  ReadOptions read;
  read.archive = file;
  read.offset = archiveOffset;
  read.quiet = true;
  if (!OpenReadSession(session, read)) return ExitStatus::Unusable;
  Listing listing = ListArchive(session.dosArchive.c_str(), session.startOffset, SessionCallback,
                                session.user, true);
  CloseReadSession(session);
  if (listing.code != 0) {
    // Flushed before Complain so that the verdict comes out ahead of its reason.
    PrintOut("Archive appended at %lu: unsound\n", static_cast<unsigned long>(archiveOffset));
    FlushOut();
    Complain(nullptr, file, CodeText(listing.code));
    return ExitStatus::Unusable;
  }
  int64_t unpacked = 0;
  for (const EntryRow& row : listing.rows) {
    // The same rule as in ArchiveFitsBootstrap: a cut entry makes the archive unsound even though
    // the walk ended with code 0.
    if (!row.complete) {
      PrintOut("Archive appended at %lu: unsound\n", static_cast<unsigned long>(archiveOffset));
      FlushOut();
      Complain(nullptr, file, "the archive ends inside an entry");
      return ExitStatus::Unusable;
    }
    // Summed in 64 bits, since the unpacked sizes together can pass the 2 GiB that bounds the file
    // itself.
    unpacked += row.unpackedSize;
  }
  PrintOut("Archive appended at %lu: sound, %zu %s, %lld bytes unpacked\n",
           static_cast<unsigned long>(archiveOffset), listing.rows.size(),
           listing.rows.size() == 1 ? "entry" : "entries", static_cast<long long>(unpacked));
  // What setup would start, and what it needs: a 16-bit installer wants Wine's 32-bit part.
  for (const EntryRow& row : listing.rows) {
    // Rows for which ProgramKindText gives null get no line.
    if (const char* kind = ProgramKindText(row.program)) {
      PrintOut("  %s: %s\n", TerminalName(row.name).c_str(), kind);
    }
  }
  FlushOut();
  return ExitStatus::Done;
}

}  // namespace

// All checks come before BeginReplacement, so a refused input leaves the output as it was.
ExitStatus RunBind(const BindOptions& options) {
  if (!OutputUsable(options)) return ExitStatus::Unusable;
  std::vector<uint8_t> image;
  FoundConfigBlock block{};
  if (!ReadPlainBootstrap(options.bootstrap, image, block)) return ExitStatus::Unusable;

  if (!ArchiveFitsBootstrap(options.archive)) return ExitStatus::Unusable;
  std::error_code error;
  // Serves twice: for the limit below and as the length CopyInto has to reach. A total of exactly
  // INT32_MAX bytes still passes, one byte more does not.
  uint64_t archiveSize = fs::file_size(options.archive, error);
  if (error || image.size() + archiveSize > kLargestFile) {
    Complain(nullptr, OutputSubject(options.output), "the bound file would reach 2 GiB");
    return ExitStatus::Unusable;
  }

  // The archive starts right behind the image, so the image's length is its offset: a bootstrap of
  // 40000 bytes gives 40000. After the limit test the cast loses nothing.
  const uint32_t archiveOffset = static_cast<uint32_t>(image.size());
  // Changes the copy in memory, not the bootstrap file, and has to happen before the image is
  // written out. The block's position is passed both as the place to write to and as the value to
  // record.
  WriteConfigOffsets(image.data() + block.position, static_cast<uint32_t>(block.position),
                     archiveOffset);

  std::string why;
  ReplacementFile bound;
  // The chain stops at the first step that fails, and `why` then holds that step's reason. The
  // image must go out before the archive, because the recorded offset counts on that order.
  bool written = BeginReplacement(bound, options.output, options.overwrite, why) &&
                 WriteReplacement(bound, image.data(), image.size(), why) &&
                 CopyInto(bound, options.archive, archiveSize, why);
  // The bound program runs as the bootstrap did.
  fs::perms mode = fs::status(options.bootstrap, error).permissions();
  if (!written) {
    AbandonReplacement(bound);
  } else {
    // The result goes back into `written`, so that a failed commit is reported below like a failed
    // write.
    written = CommitReplacement(bound, static_cast<mode_t>(mode), why);
  }
  if (!written) {
    Complain(nullptr, OutputSubject(options.output), why);
    return ExitStatus::Unusable;
  }
  const std::string line = OutputSubject(options.output) + ": configuration block at " +
                           std::to_string(block.position) + ", archive at " +
                           std::to_string(archiveOffset);
  // When the program itself goes to standard output, this line must not end up among its bytes.
  if (IsStandardOutput(options.output)) {
    SayAside(nullptr, line);
  } else {
    Say(nullptr, line);
  }
  return ExitStatus::Done;
}

ExitStatus RunInfo(const std::string& file) {
  std::vector<FoundConfigBlock> blocks;
  std::string why;
  if (!FindConfigBlocksInFile(file, blocks, why)) {
    Complain(nullptr, file, why);
    return ExitStatus::Unusable;
  }
  FoundConfigBlock block{};
  // `block` is used only when exactly one was found, so nothing is printed before this test.
  std::size_t found = FindProgramBlock(blocks, block);
  if (found != 1) {
    Complain(nullptr, file,
             found == 0 ? "no configuration block found"
                        : std::to_string(found) + " configuration blocks found");
    return ExitStatus::Unusable;
  }
  PrintOut("Configuration block at %llu\n", static_cast<unsigned long long>(block.position));
  // RunBind records the block's own position here, so in a file it wrote the two agree.
  PrintOut("  SelfOffset     %lu%s\n", static_cast<unsigned long>(block.selfOffset),
           block.selfOffset == block.position ? "" : "  (differs from where the block lies)");
  PrintOut("  ArchiveOffset  %lu\n", static_cast<unsigned long>(block.archiveOffset));
  // A plain bootstrap is a normal thing to ask about, so this counts as Done.
  if (block.archiveOffset == 0) {
    PrintOut("No archive appended\n");
    FlushOut();
    return ExitStatus::Done;
  }

  return DescribeAppendedArchive(file, block.archiveOffset);
}

}  // namespace arv
