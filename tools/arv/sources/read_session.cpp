#include "tools/arv/sources/read_session.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "archive/archive_codes.h"
#include "fileservices/error_texts.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/sources/appended_archive.h"
#include "tools/arv/sources/config_block.h"
#include "tools/arv/sources/disk_images.h"
#include "tools/arv/sources/volume_check.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

// The reader hands back a 32-bit value, not a pointer: sessions are found by their slot.
std::array<ReadSession*, 4> sessionSlots{};

constexpr std::size_t kDosPathLimit = 255;

bool IsSameFile(const std::optional<std::string>& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  return a && stat(a->c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::string MountHostDirectory(char letter, const std::filesystem::path& directory,
                               std::string& why) {
  if (!dos::MountDrive(letter, directory.string())) {
    why = "not a directory that can be used";
    return {};
  }
  return std::string(1, letter) + ":\\";
}

std::string CutEntryName(const BlockHeader& header, uint16_t code) {
  bool isBlock = header.magic[0] == kBlockMagic[0] && header.magic[1] == kBlockMagic[1];
  if (code != ErrCorrupted || !isBlock || header.dataSize < 0) return {};
  return header.name;
}

std::string LaterDiskText(uint16_t disk) {
  if (disk <= 1) return {};
  return "disk " + std::to_string(disk) + " of a spanned archive: start from disk 1";
}

ArchiveState* OpenSessionArchive(ReadSession& session, const ReadOptions& options) {
  ArchiveState* archive = nullptr;
  uint16_t code = OpenArchive(session.dosArchive.c_str(), &archive, true, session.startOffset);
  if (code != 0) {
    Complain(nullptr, options.archive, OpenFailureText(options, code));
    return nullptr;
  }
  std::string later = session.fromHere ? "" : LaterDiskText(archive->header.diskNumber);
  if (!later.empty()) {
    CloseArchive(archive);
    Complain(nullptr, options.archive, later);
    return nullptr;
  }
  return archive;
}

std::string CodeText(uint16_t code) {
  return ErrorText(code);
}

std::string OpenFailureText(const ReadOptions& options, uint16_t code) {
  std::string text = CodeText(code);
  if (code != ErrNotArchive) return text;
  std::vector<FoundConfigBlock> blocks;
  std::string why;
  FoundConfigBlock block{};
  if (FindConfigBlocksInFile(options.archive, blocks, why) &&
      FindProgramBlock(blocks, block) == 1 && block.archiveOffset != 0 &&
      block.archiveOffset != options.offset) {
    text += " (a bound program: its archive begins at --offset " +
            std::to_string(block.archiveOffset) + ")";
  }
  return text;
}

namespace {

// The archive's file as the drive will see it: absolute, a link followed; false after a message.
bool ResolveArchiveFile(const ReadOptions& options, std::filesystem::path& file) {
  std::error_code error;
  file = std::filesystem::absolute(options.archive, error).lexically_normal();
  // The drive shows only what lies under its directory, so a link is followed here.
  if (!error && std::filesystem::is_symlink(file, error)) {
    file = std::filesystem::canonical(file, error);
  }
  if (error || !std::filesystem::exists(file, error)) {
    Complain(nullptr, options.archive, CodeText(dos::kFileNotFound));
    return false;
  }
  if (std::filesystem::is_directory(file, error)) {
    Complain(nullptr, options.archive, "is a directory");
    return false;
  }
  return true;
}

// Mounts the file's directory on the archive's drive and names the file on it; false after a
// message.
bool ReachOnDrive(ReadSession& session, const ReadOptions& options,
                  const std::filesystem::path& file) {
  std::string why;
  std::string root = MountHostDirectory(kArchiveDrive, file.parent_path(), why);
  if (root.empty()) {
    Complain(nullptr, file.parent_path().string(), why);
    return false;
  }
  // A name DOS cannot hold (a+b.arv, x[1].arv) is reached by its 8.3 form.
  std::string name = file.filename().string();
  if (!dos::NewEntryName(name)) name = dos::ShortForm(name);
  session.dosArchive = root + name;
  if (session.dosArchive.size() > kDosPathLimit) {
    Complain(nullptr, options.archive, "file name too long");
    return false;
  }
  if (!IsSameFile(dos::HostPath(session.dosArchive.c_str()), file)) {
    Complain(nullptr, options.archive,
             "cannot be reached under a DOS name (another file beside it has the same 8.3 "
             "form " +
                 name + "): rename it");
    return false;
  }
  return true;
}

}  // namespace

bool OpenReadSession(ReadSession& session, const ReadOptions& options) {
  session.archiveArgument = options.archive;
  if (options.offset > INT32_MAX) {
    Complain(nullptr, options.archive, "offset out of range");
    return false;
  }
  // Not given: a program's appended archive is found by itself.
  int64_t offset =
      options.offset >= 0 ? options.offset : FindAppendedArchive(options.archive).value_or(0);
  session.startOffset = static_cast<int32_t>(offset);

  std::filesystem::path file;
  if (!ResolveArchiveFile(options, file)) return false;
  // A file read from an offset holds an archive inside it, never an image.
  const ImageSource image =
      session.startOffset != 0
          ? ImageSource::kNotAnImage
          : OpenImageSource(kArchiveDrive, file, options.name, options.archive, session.dosArchive);
  if (image == ImageSource::kFailed) return false;
  if (image == ImageSource::kNotAnImage && !ReachOnDrive(session, options, file)) return false;

  session.disks = DiskChanger{};
  session.disks.drive = kArchiveDrive;
  session.disks.archiveName = session.dosArchive.substr(3);  // below "A:\"
  session.disks.kind = image == ImageSource::kMounted ? DiskKind::kImage : DiskKind::kDirectory;
  session.disks.mounted = image == ImageSource::kMounted ? file : file.parent_path();
  for (const std::string& disk : options.disks) session.disks.given.emplace_back(disk);
  session.disks.mayPrompt = !options.neverAsk && HasTerminal();
  session.disks.skipMissing = options.skipMissingDisks;
  session.fromHere = options.fromHere;
  InitProgressMeter(session.meter, options.quiet);

  for (std::size_t slot = 0; slot < sessionSlots.size(); ++slot) {
    if (sessionSlots[slot] == nullptr) {
      sessionSlots[slot] = &session;
      session.user = static_cast<uint32_t>(slot);
      return true;
    }
  }
  Complain(nullptr, options.archive, "too many archives open");
  return false;
}

void CloseReadSession(ReadSession& session) {
  MeterClear(session.meter);
  if (session.user < sessionSlots.size() && sessionSlots[session.user] == &session) {
    sessionSlots[session.user] = nullptr;
  }
}

namespace {

// The callback's answer to a request for disk `wanted` when missing disks may be passed over:
// the next disk present is put on the drive (the reader then finds another disk number than it
// asked for, and the walk goes on past the gap); false when none follows.
bool ChangeOrSkipDisk(ReadSession& session, DiskRequest& request) {
  DiskChanger& disks = session.disks;
  DiskGap gap{request.wanted, 0, request.openEntry, std::nullopt};
  request.laterWelcome = true;
  for (;;) {
    std::string note;
    if (!ChangeDisk(disks, request, note)) {
      if (disks.inputEnded) Complain(&session.meter, session.archiveArgument, note);
      disks.gaps.push_back(gap);  // no disk follows: the set ends here
      return false;
    }
    const uint16_t held = DiskNumberAt(request.dosPath.c_str());
    if (held == request.wanted) return true;
    if (held > request.wanted) {
      gap.last = static_cast<uint16_t>(held - 1);
      disks.gaps.push_back(gap);
      disks.gapPending = true;
      return true;
    }
    Complain(&session.meter, disks.mounted.string(),
             held == 0 ? "holds no volume of the archive: passed over"
                       : "holds disk " + std::to_string(held) + " of the archive, not disk " +
                             std::to_string(request.wanted) + ": passed over");
  }
}

// The callback's answer to a request for the next disk: the disk is put on the drive and must be
// the one asked for.
bool ChangeToDisk(ReadSession& session, const DiskRequest& request) {
  std::string note;
  if (!ChangeDisk(session.disks, request, note)) {
    Complain(&session.meter, session.archiveArgument, note);
    return false;
  }
  const std::string wrong = WrongDiskText(request);
  if (!wrong.empty()) {
    Complain(&session.meter, session.disks.mounted.string(), wrong);
    return false;
  }
  return true;
}

// The disk asked for: read before the drive is changed, what it must go on with.
DiskRequest RequestFor(ReadSession& session, const char* dosPath, uint16_t wanted) {
  const int32_t departing = session.disks.changes++ == 0 ? session.startOffset : 0;
  return DiskRequest{wanted, dosPath, EntryOpenAtEnd(dosPath, departing), false};
}

}  // namespace

bool SessionCallback(const BlockHeader* header, uint16_t code, void* data, uint16_t count,
                     uint32_t user) {
  if (user >= sessionSlots.size() || sessionSlots[user] == nullptr) return false;
  ReadSession& session = *sessionSlots[user];
  switch (code) {
    case ProgressStart:
      if (header != nullptr) {
        MeterStartEntry(session.meter, TerminalName(header->name), header->unpackedSize);
      }
      if (session.digests != nullptr) StartDigests(*session.digests, session.digests->kinds);
      return true;
    case ProgressFinish:
      MeterRefresh(session.meter);
      return true;
    case ProgressOutput:
      if (session.dataToStandardOutput && !PutOut(data, count)) return false;
      if (session.digests != nullptr) UpdateDigests(*session.digests, data, count);
      MeterAdvance(session.meter, count);
      return true;
    case ProgressRetry: {
      // A short write: the destination is full; writing again would not help.
      if (header != nullptr) return false;
      if (session.beforeDiskChange) session.beforeDiskChange();
      MeterClear(session.meter);
      DiskRequest request = RequestFor(session, static_cast<const char*>(data), count);
      return session.disks.skipMissing ? ChangeOrSkipDisk(session, request)
                                       : ChangeToDisk(session, request);
    }
    default:
      return true;
  }
}

}  // namespace arv
