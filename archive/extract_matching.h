// Extracting every entry whose name matches a wildcard pattern.
#pragma once

#include <cstdint>

#include "archive/archive_access.h"

bool ArchiveIsEmpty(const char* path, int32_t startOffset);
uint16_t ExtractMatching(const char* path, int32_t startOffset, const char* pattern,
                         const char* destination, bool keepPaths, ProgressCallback callback,
                         uint32_t user);
