// Extracting every entry whose name matches a wildcard pattern.
#pragma once

#include <cstdint>

#include "archive/archive_access.h"

bool ArchiveIsEmpty(const char* path, int32_t startOffset);

// Told of each matching entry that did not come out: its stored name and its code.
struct EntryFailureSink {
  void (*failed)(const char* storedName, uint16_t code, void* context);
  void* context;
};

// Extracts every entry whose file-name part matches `pattern` into `destination`. 0 when the walk
// reached the end and every matching entry came out; the code that stopped the walk; or, when it
// reached the end, the code of the first matching entry that failed (the others are extracted
// all the same). With a `sink`, each entry that failed goes to it instead, and only the code that
// stopped the walk is returned (0 at its end).
uint16_t ExtractMatching(const char* path, int32_t startOffset, const char* pattern,
                         const char* destination, bool keepPaths, ProgressCallback callback,
                         uint32_t user, const EntryFailureSink* sink = nullptr);

// True when a stored name, appended to a directory, stays inside it: not absolute, no drive
// prefix, no component of dots that climbs (either slash counts as a separator, as the DOS
// layer takes both).
bool StaysInsideDestination(const char* storedName);

// The file-name part of a stored name: what follows its last separator, '\' or '/'.
const char* StoredNamePart(const char* storedName);

// The output path of an entry: destination followed by the whole stored name (keepPaths) or
// its StoredNamePart. 0, or ErrCorrupted for a name that would leave the destination, or 3
// (path not found) when the path would not fit 255 characters. output has room for 256 bytes.
uint16_t BuildOutputPath(char* output, const char* destination, const char* storedName,
                         bool keepPaths);
