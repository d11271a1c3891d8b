// Writing one entry of an open archive to a file, with size and checksum verification.
#pragma once

#include <cstdint>

#include "archive/archive_access.h"
#include "decoder/chunk_callback.h"

// What ForwardProgress works with while one entry is transferred; lives for one ExtractEntry.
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
// The outcome of an entry whose pieces were transferred, `total` bytes in all, judged by the last
// piece read (`header`): nextCode, when the next piece could not be had; closeError, when the
// output would not close; writeFellShort, when it holds less than it was given. 0 or the code.
uint16_t JudgeEntry(uint16_t nextCode, int32_t total, const BlockHeader& header,
                    const ExtractContext& context, uint16_t closeError, bool writeFellShort,
                    bool ignoreChecksum);
// The ChunkCallback of every transfer (context: an ExtractContext): folds read bytes into the CRC,
// holds output to the context's limit, forwards the rest to the caller's ProgressCallback. False
// stops the transfer.
bool ForwardProgress(uint16_t code, void* data, uint16_t count, void* context);
// Copies `size` stored bytes from the archive handle's position to the output handle (-1: the
// bytes are read and checked only) in 8192-byte chunks, reporting each read and write to
// chunkCallback. The bytes copied, or -1 on a failed read or write, a refused chunk, or no memory
// for the buffer.
int32_t CopyStored(int16_t archiveHandle, int16_t outputHandle, int32_t size,
                   ChunkCallback chunkCallback, void* context);
// Writes count bytes to outputHandle; on a short write asks the callback (ProgressRetry, data:
// the handle, which it may replace) whether to write them again. True when all were written.
bool WriteWithRetry(int16_t& outputHandle, const void* data, uint16_t count,
                    ChunkCallback chunkCallback, void* context);
