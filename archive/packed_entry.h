// An entry of one piece read whole into memory, so that it can be decoded and checked away from
// the archive, on a thread of its own, while the walk goes on.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_access.h"
#include "decoder/chunk_decoder.h"

struct PackedEntry {
  BlockHeader header;         // its only piece
  std::vector<uint8_t> data;  // the piece's data as stored
};

// Whether the entry whose first piece is `header` can be read by ReadPackedEntry with no more
// than `most` bytes of data held.
bool FitsPacked(const BlockHeader& header, int32_t most);

// Reads the data of the entry the walk stands on, whose only piece is `header` (as the walk read
// it). False when it could not be read whole: ExtractEntryTo then meets what stood in the way.
bool ReadPackedEntry(ArchiveState* archive, const BlockHeader& header, PackedEntry& packed);

// What became of a packed entry.
struct PackedOutcome {
  uint16_t code = 0;     // as ExtractEntryTo would return it
  int64_t produced = 0;  // bytes of output given to the writer
};

// The transfer and checks of ExtractEntryTo over a packed entry, with the caller's decoder and
// each buffer of output handed to `writer` (null: nowhere). Touches no archive, handle or global.
PackedOutcome CheckPackedEntry(const PackedEntry& packed, DecoderState& decoder,
                               OutputWriter writer, void* sink);
