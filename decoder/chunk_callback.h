// The callback of the transfer operations: (code, data, count, context) -> go on?
#pragma once

#include <cstdint>

#include "decoder/progress_codes.h"

// Called with a ProgressCode, `count` bytes at `data` (the caller's buffer, valid only during the
// call; count may be 0) and the caller's `context`, passed through unchanged. Returns false to
// stop the operation, which then fails.
using ChunkCallback = bool (*)(uint16_t code, void* data, uint16_t count, void* context);

// Bytes read from the archive, and bytes of output, handed over per callback at most.
inline constexpr uint16_t kChunkSize = 8192;
