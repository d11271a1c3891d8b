#include "tools/arv/sources/entry_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/entry_extraction.h"
#include "archive/headers.h"
#include "decoder/chunk_decoder.h"
#include "fileservices/file_primitives.h"
#include "tools/arv/sources/incomplete_sets.h"
#include "tools/arv/sources/read_session.h"

namespace arv {
namespace {

struct Head {
  std::vector<uint8_t> bytes;
};

// Keeps the first output bytes and stops the transfer once enough are in.
bool KeepHead(uint16_t code, void* data, uint16_t count, void* context) {
  auto* head = static_cast<Head*>(context);
  if (code == ProgressRetry) return false;
  if (code != ProgressOutput || count == 0) return true;
  const size_t room = kProgramHeadBytes - head->bytes.size();
  const auto* bytes = static_cast<const uint8_t*>(data);
  head->bytes.insert(head->bytes.end(), bytes, bytes + std::min<size_t>(room, count));
  return head->bytes.size() < kProgramHeadBytes;
}

// The kind of program the entry whose block the archive stands on (as FirstBlock and NextBlock
// leave it) holds, from the first bytes of that piece's data. An entry that cannot be read, or
// whose data is no program, gives NotAProgram. Only the data moves the volume's position; the
// walk goes on from the archive state as before.
ProgramKind EntryProgramKind(ArchiveState* archive) {
  if (archive == nullptr || archive->handle == -1) return ProgramKind::NotAProgram;
  if (FileSeek(archive->handle, archive->blockOffset, 0) == -1) return ProgramKind::NotAProgram;
  BlockHeader header;
  if (ReadBlockHeader(archive->handle, header) != 0 || header.dataSize <= 0) {
    return ProgramKind::NotAProgram;
  }
  Head head;
  head.bytes.reserve(kProgramHeadBytes);
  if (header.flags & MethodCompressed) {
    ResetDecoder();
    DecodeEntryData(archive->handle, -1, header.dataSize, KeepHead, &head);
    ResetDecoder();
  } else if (header.flags & MethodStored) {
    CopyStored(archive->handle, -1, std::min<int32_t>(header.dataSize, kProgramHeadBytes), KeepHead,
               &head);
  }
  return ClassifyProgram(head.bytes.data(), head.bytes.size());
}

}  // namespace

const char* PieceMethod(uint32_t flags) {
  if (flags & MethodCompressed) return "compressed";
  if (flags & MethodStored) return "stored";
  return "unknown";
}

void FoldPiece(EntryFolder& folder, const BlockHeader& header, uint16_t disk) {
  const char* method = PieceMethod(header.flags);
  if (!folder.entryOpen) {
    EntryRow row{};
    row.name = header.name;
    row.method = method;
    row.firstDisk = disk;
    folder.rows.push_back(row);
  } else if (folder.rows.back().method != method) {
    folder.rows.back().method = "mixed";
  }
  EntryRow& row = folder.rows.back();
  row.packedSize += header.dataSize;
  row.unpackedSize = header.unpackedSize;
  row.crc = header.crc;
  row.dateTime = header.dateTime;
  row.attributes = header.attributes;
  row.pieces += 1;
  row.lastDisk = disk;
  row.complete = IsFinalPosition(header.flags);
  folder.entryOpen = !row.complete;
}

Listing ListArchive(const char* dosPath, int32_t startOffset, ProgressCallback callback,
                    uint32_t user, bool programs, ReadSession* session) {
  Listing listing;
  ArchiveState* archive = nullptr;
  listing.code = OpenArchive(dosPath, &archive, true, startOffset);
  if (listing.code != 0) return listing;
  listing.opened = true;
  listing.firstDisk = archive->header.diskNumber;

  EntryFolder folder;
  BlockHeader header{};
  uint16_t code = session ? StartWalk(*session, archive, header) : FirstBlock(archive, header);
  for (;;) {
    while (code == 0) {
      const bool firstPiece = !folder.entryOpen;
      FoldPiece(folder, header, archive->header.diskNumber);
      if (programs && firstPiece) folder.rows.back().program = EntryProgramKind(archive);
      code = NextBlock(archive, header, callback, user);
    }
    if (session == nullptr || !MissedDisk(*session, code)) break;
    if (folder.entryOpen) {  // its next piece was on the missing disk
      folder.rows.pop_back();
      folder.entryOpen = false;
    }
    if (EndedAtMissingDisk(*session, code)) {
      code = ErrEndOfArchive;
      break;
    }
    code = ResumeAfterGap(*session, archive, header);
  }
  if (!CutEntryName(header, code).empty()) {
    FoldPiece(folder, header, archive->header.diskNumber);
    folder.rows.back().complete = false;
  }
  CloseArchive(archive);
  listing.rows = std::move(folder.rows);
  listing.code = code == ErrEndOfArchive ? 0 : code;
  return listing;
}

}  // namespace arv
