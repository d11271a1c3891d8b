#include "tools/arv/sources/entry_rows.h"

#include "archive/archive_codes.h"
#include "tools/arv/sources/entry_program.h"
#include "tools/arv/sources/read_session.h"

namespace arv {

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
                    uint32_t user, bool programs) {
  Listing listing;
  ArchiveState* archive = nullptr;
  listing.code = OpenArchive(dosPath, &archive, true, startOffset);
  if (listing.code != 0) return listing;
  listing.opened = true;
  listing.firstDisk = archive->header.diskNumber;

  EntryFolder folder;
  BlockHeader header{};
  uint16_t code = FirstBlock(archive, header);
  while (code == 0) {
    const bool firstPiece = !folder.entryOpen;
    FoldPiece(folder, header, archive->header.diskNumber);
    if (programs && firstPiece) folder.rows.back().program = EntryProgramKind(archive);
    code = NextBlock(archive, header, callback, user);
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
