// Opening an archive and walking its blocks across volumes.
#pragma once

#include <cstdint>

#include "archive/headers.h"
#include "decoder/progress_codes.h"

struct ArchiveState {
  char path[256];  // lower-cased (A-Z only), at most 255 characters
  int16_t handle;  // -1 when no volume is open
  bool shared;
  int32_t startOffset;
  int32_t blockOffset;
  ArchiveHeader header;
};

// header: the piece in work, or null; data/count: see ProgressCode; user passed back unchanged.
using ProgressCallback = bool (*)(const BlockHeader* header, uint16_t code, void* data,
                                  uint16_t count, uint32_t user);

uint16_t OpenArchive(const char* path, ArchiveState** archive, bool shared, int32_t startOffset);
void CloseArchive(ArchiveState* archive);
uint16_t OpenVolume(ArchiveState* archive, const char* path, bool shared, int32_t startOffset);
uint16_t ReadBlockAt(ArchiveState* archive, int32_t offset, BlockHeader& header);
uint16_t FirstBlock(ArchiveState* archive, BlockHeader& header);
uint16_t NextBlock(ArchiveState* archive, BlockHeader& header, ProgressCallback callback,
                   uint32_t user);
uint16_t NextDisk(ArchiveState* archive, ProgressCallback callback, uint32_t user);
