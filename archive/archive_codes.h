// Error codes of the archive reader, with their texts.
#pragma once

#include <cstdint>

// What archive operations return besides 0 and DOS codes; ErrorText gives each its text once
// RegisterArchiveErrors has run.
enum ArchiveError : uint16_t {
  ErrNotArchive = 900,
  ErrArchiveVersion = 901,
  ErrBlockHeader = 902,
  ErrCorrupted = 903,
  ErrReadOnly = 904,
  ErrUnknownMethod = 905,
  ErrChecksum = 906,
  ErrDiskAccess = 907,
  ErrEndOfArchive = 908,
  ErrSpansDisks = 909,
};

// Whether a code is the archive's own fault (its data, checksums, methods or names), which the
// archive reader alone produces; any other code is the host's answer, mostly about the files
// being written.
inline constexpr bool IsArchiveFault(uint16_t code) {
  return code >= ErrNotArchive && code <= ErrSpansDisks;
}

// The texts of ErrNotArchive..ErrSpansDisks, in order.
inline constexpr const char* kArchiveErrorTexts[10] = {
    "Not an archive file",     "Incorrect archive version",      "Invalid block header",
    "Corrupted archive file",  "Read-only archive file",         "Unknown storage method",
    "Incorrect file checksum", "Unable to access required disk", "End of archive file",
    "Archive spans disks",
};

// Registers the texts above with the error texts of fileservices/.
void RegisterArchiveErrors();
