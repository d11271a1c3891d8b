// The progress callback the bootstrap hands to every extraction.
#pragma once

#include <cstdint>

#include "archive/archive_access.h"

// Refuses ProgressRetry (a further disk, or a short write to repeat) and accepts every other
// code; looks at nothing else. So a spanned archive stops with 907 at the end of its first volume.
bool StatusCallback(const BlockHeader* header, uint16_t code, void* data, uint16_t count,
                    uint32_t user);
