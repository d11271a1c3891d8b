// The callback of the transfer operations: (code, data, count, context) -> go on?
#pragma once

#include <cstdint>

#include "archive/progress_codes.h"

using ChunkCallback = bool (*)(uint16_t code, void* data, uint16_t count, void* context);

inline constexpr uint16_t kChunkSize = 8192;
