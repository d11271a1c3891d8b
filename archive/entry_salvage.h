// Getting back what can be read of damaged entries: a walk that steps over what it cannot read
// and a transfer that keeps every readable byte, saying which bytes are missing.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_access.h"

// Bytes [offset, offset + length) of an entry's data, or of a volume.
struct ByteRange {
  int64_t offset;
  int64_t length;
};

enum class SalvageStatus { Whole, Damaged, Missing };

// What one entry gave. A stored entry's output has every byte it could read at its offset and
// zeros in the `missing` ranges, up to the recorded size. A compressed entry's output ends where
// decoding stopped: the adaptive model cannot be picked up again after a gap, so everything
// behind the first missing byte is lost.
struct SalvageOutcome {
  uint16_t code = 0;  // what the strict extraction gives the entry: 0, or its failure's code
  SalvageStatus status = SalvageStatus::Whole;
  bool compressed = false;
  int64_t size = 0;     // the recorded size: the last piece's, else the first's
  int64_t written = 0;  // bytes given to the output
  std::vector<ByteRange> missing;
  // Every byte is there but the checksum or size says some are wrong, where is unknown: no
  // byte of the output can be vouched for.
  bool suspect = false;
  uint32_t expectedCrc = 0;
  uint32_t foundCrc = 0;
  bool finalSeen = false;     // the entry's last piece was read, so expectedCrc is the recorded
  bool crcRead = false;       // every stored byte was read, so foundCrc is that of the whole entry
  int64_t firstBad = -1;      // where reading or decoding failed or was cut; -1: nowhere known
  bool outputFailed = false;  // the output took fewer bytes (a full disk): not the archive's fault
  uint32_t dateTime = 0;      // of the last piece read, as strict extraction stamps the file
  uint8_t attributes = 0;
};

// Where a salvaging walk stands: made by WalkForSalvage and handed to its visitor.
struct SalvageCursor;

// Transfers the entry whose first piece is the current block into `output` (-1: nowhere, as when
// testing), which stays open, following its pieces onto later disks. Never gives the output more
// than the recorded size. Pieces cut by the end of their volume, unreadable chunks, a disk that
// cannot be had and a broken chain of pieces end as missing ranges instead of a failure. The
// archive ends on the last piece of the entry it reached. Returns outcome.code.
uint16_t SalvageEntryTo(SalvageCursor& cursor, int16_t output, SalvageOutcome& outcome);

// Bytes of a volume where no block could be read; the entries that lay there are lost.
struct SalvageGap {
  uint16_t disk;
  ByteRange bytes;
};

struct SalvageWalk {
  uint16_t code;  // ErrEndOfArchive at the archive's end; else why no further block was had
  std::vector<SalvageGap> gaps;
};

// As WalkEntries, over a damaged archive: a block cut by the end of its volume is still visited,
// the walk goes on to the next disk after it, and after a block that cannot be read it looks
// for the next readable one in the volume, recording the bytes passed over. Pieces that continue
// an entry whose start was lost are passed over with them.
// The visitor is called with the cursor that SalvageEntryTo takes, standing on an entry's first
// piece; it returns kEndWalk to end the walk.
using SalvageVisitor = uint16_t (*)(SalvageCursor& cursor, const BlockHeader& header,
                                    void* context);
SalvageWalk WalkForSalvage(ArchiveState* archive, BlockHeader& header, SalvageVisitor visit,
                           void* context, ProgressCallback callback, uint32_t user);
