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
  // Output offered for writing so far, held to `limit` so that a hostile archive cannot fill
  // the disk before the size check; tooLong tells that more was refused. The limit is the
  // whole entry's recorded size once its last piece has been seen (earlier pieces may record
  // anything), else the most that the pieces read so far can decode to.
  int64_t produced;
  bool tooLong;
  int64_t limit;
};

// Writes the entry whose first piece is the current block to outputName (null: its stored name)
// and checks size and checksum; a failed entry leaves no output file. 0 or the failure's code:
// 29 when the output file took fewer bytes than it was given (a full disk), whatever the method.
uint16_t ExtractEntry(ArchiveState* archive, const char* outputName, bool ignoreChecksum,
                      ProgressCallback callback, uint32_t user);
// The same transfer and checks as ExtractEntry over the same callbacks, with the data written to
// an open handle that stays open (-1: the data goes nowhere, as when testing). The data is out
// before the checks are made.
uint16_t ExtractEntryTo(ArchiveState* archive, int16_t output, ProgressCallback callback,
                        uint32_t user);
bool ForwardProgress(uint16_t code, void* data, uint16_t count, void* context);
int32_t CopyStored(int16_t archiveHandle, int16_t outputHandle, int32_t size,
                   ChunkCallback chunkCallback, void* context);
bool WriteWithRetry(int16_t& outputHandle, const void* data, uint16_t count,
                    ChunkCallback chunkCallback, void* context);
