// An entry of one piece read whole into memory, so that it can be decoded and checked away from
// the archive, on a thread of its own, while the walk goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "archive/archive_access.h"
#include "decoder/chunk_decoder.h"

// An allocator that leaves bytes as they are when a vector grows: the bytes are read over at once.
template <typename T>
struct LeftUnset : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = LeftUnset<U>;
  };
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};

using PackedBytes = std::vector<uint8_t, LeftUnset<uint8_t>>;

struct PackedEntry {
  BlockHeader header;  // its only piece
  PackedBytes data;    // the piece's data as stored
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
