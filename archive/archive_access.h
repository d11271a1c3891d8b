// Opening an archive and walking its blocks across volumes.
#pragma once

#include <cstdint>

#include "archive/headers.h"
#include "decoder/progress_codes.h"

// An open archive: the volume in work and where the walk stands in it. Made by OpenArchive and
// released by CloseArchive only; lives for one pass over the archive.
struct ArchiveState {
  char path[256];  // lower-cased (A-Z only), at most 255 characters
  int16_t handle;  // -1 when no volume is open
  bool shared;
  int32_t startOffset;   // where the archive begins in the volume's file (0 on later disks)
  int32_t blockOffset;   // the block the walk stands on
  ArchiveHeader header;  // the open volume's
  int32_t volumeSize;    // the open volume's file size once looked at; -1 before
};

// header: the piece in work, or null; data/count: see ProgressCode; user passed back unchanged.
using ProgressCallback = bool (*)(const BlockHeader* header, uint16_t code, void* data,
                                  uint16_t count, uint32_t user);

// Opens the volume at the DOS path `path`, whose archive begins startOffset bytes into the file
// (shared: read access, others may read too; else exclusive). 0 with *archive the caller's to
// CloseArchive; or kNoMemory, kCannotOpen, ErrNotArchive, ErrArchiveVersion, ErrCorrupted, with
// *archive null and nothing left open.
uint16_t OpenArchive(const char* path, ArchiveState** archive, bool shared, int32_t startOffset);
// Closes the volume in work, if any, and frees the state; null is accepted.
void CloseArchive(ArchiveState* archive);
// Opens a volume into an existing state (whose handle the caller has closed) and reads its
// header; the walk then stands on its first block. Codes as OpenArchive; on failure the state
// holds no volume (handle -1).
uint16_t OpenVolume(ArchiveState* archive, const char* path, bool shared, int32_t startOffset);
// Reads the block header at offset in the volume in work, and checks that its data lies inside
// the volume and moves the walk forward. 0; ErrEndOfArchive at the volume's end (or where a next
// volume header begins); ErrDiskAccess with no volume; ErrBlockHeader, ErrArchiveVersion,
// ErrCorrupted, or a DOS code. A header that could be read is left in `header` even on failure.
uint16_t ReadBlockAt(ArchiveState* archive, int32_t offset, BlockHeader& header);
// Moves the walk to the volume's first block and reads it; codes as ReadBlockAt.
uint16_t FirstBlock(ArchiveState* archive, BlockHeader& header);
// Moves the walk past the block it stands on and reads the next one, onto the next disk when
// this volume ends (see NextDisk). Codes as ReadBlockAt, ErrEndOfArchive after the last volume,
// and NextDisk's.
uint16_t NextBlock(ArchiveState* archive, BlockHeader& header, ProgressCallback callback,
                   uint32_t user);
// NextBlock when `header` holds the block the walk stands on, as ReadBlockAt read it there: the
// same outcome without reading it again.
uint16_t NextBlockAfter(ArchiveState* archive, BlockHeader& header, ProgressCallback callback,
                        uint32_t user);
// Closes this volume and asks the callback for the next disk (ProgressRetry, data: the volume's
// path, count: the disk number wanted), then opens the same path again. ErrEndOfArchive when this
// volume is the last; ErrDiskAccess when the callback refuses, no volume is open, or the volume
// found holds another disk; else OpenVolume's code. After a failure the state may hold no volume.
uint16_t NextDisk(ArchiveState* archive, ProgressCallback callback, uint32_t user);
