// An archive's entries as rows: the pieces of a split entry fold into one row, in the way the
// extractor follows them (a piece without PosOnly or PosLast is continued by the next block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "platform/windows/program_kind.h"

namespace arv {

struct EntryRow {
  std::string name;      // stored name of the first piece, as stored
  std::string method;    // "stored", "compressed", "unknown", or "mixed" when pieces differ
  int64_t packedSize;    // data bytes of all pieces
  int32_t unpackedSize;  // size, checksum, stamp and attributes count from the last piece
  uint32_t crc;
  uint32_t dateTime;
  uint8_t attributes;
  uint32_t pieces;
  uint16_t firstDisk, lastDisk;
  bool complete;                                   // the last piece seen ends the entry
  ProgramKind program = ProgramKind::NotAProgram;  // read from the first piece's data, if asked
};

struct EntryFolder {
  std::vector<EntryRow> rows;
  bool entryOpen = false;  // the last row waits for further pieces
};

// Folds one block, read from volume `disk`, into the rows.
void FoldPiece(EntryFolder& folder, const BlockHeader& header, uint16_t disk);

// The method of one piece: compressed is tested first, as the extractor does.
const char* PieceMethod(uint32_t flags);

struct Listing {
  std::vector<EntryRow> rows;  // an entry cut off by the end of a volume comes last, incomplete
  bool opened = false;         // OpenArchive succeeded
  uint16_t firstDisk = 0;      // the disk number of the volume opened
  uint16_t code = 0;  // 0 when the walk reached the end, else what stopped it (or the open)
};

struct ReadSession;

// Opens the archive at a DOS path and walks every block; the callback answers disk changes. With
// `programs`, each entry's first data is read to tell what kind of program it is. With a session,
// its --from-here and missing disks hold: an entry with a piece on a missing disk is left out.
Listing ListArchive(const char* dosPath, int32_t startOffset, ProgressCallback callback,
                    uint32_t user, bool programs = false, ReadSession* session = nullptr);

}  // namespace arv
