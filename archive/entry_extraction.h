// Writing one entry of an open archive to a file, with size and checksum verification.
#pragma once

#include <cstdint>

#include "archive/archive_access.h"
#include "decoder/chunk_callback.h"

struct ExtractContext {
  ArchiveState* archive;
  uint32_t crc;
  BlockHeader* header;  // the piece in work
  ProgressCallback callback;
  uint32_t user;
  // Output offered for writing so far, held to the recorded unpackedSize so that a hostile
  // archive cannot fill the disk before the size check; tooLong tells that it was refused.
  int64_t produced;
  bool tooLong;
};

uint16_t ExtractEntry(ArchiveState* archive, const char* outputName, bool ignoreChecksum,
                      ProgressCallback callback, uint32_t user);
bool ForwardProgress(uint16_t code, void* data, uint16_t count, void* context);
int32_t CopyStored(int16_t archiveHandle, int16_t outputHandle, int32_t size,
                   ChunkCallback chunkCallback, void* context);
bool WriteWithRetry(int16_t& outputHandle, const void* data, uint16_t count,
                    ChunkCallback chunkCallback, void* context);
