#include "archive/entry_extraction.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "archive/archive_codes.h"
#include "archive/crc32.h"
#include "decoder/chunk_decoder.h"
#include "decoder/huffman_model.h"
#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "fileservices/path_kind.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace {

constexpr uint8_t kFromStart = 0;
constexpr uint8_t kFromCurrent = 1;
constexpr uint16_t kLow16 = 0xFFFF;

bool Report(ChunkCallback callback, uint16_t code, void* data, uint16_t count, void* context) {
  if (callback == nullptr) return code != ProgressRetry;  // nobody to ask for a retry
  return callback(code, data, count, context);
}

uint16_t Low16(uint32_t value) {
  return static_cast<uint16_t>(value & kLow16);
}

}  // namespace

uint16_t JudgeEntry(uint16_t nextCode, int32_t total, const BlockHeader& header,
                    const ExtractContext& context, uint16_t closeError, bool writeFellShort,
                    bool ignoreChecksum) {
  if (nextCode != 0) return nextCode;
  if ((header.flags & (MethodCompressed | MethodStored)) == 0) return ErrUnknownMethod;
  if (closeError != 0) return closeError;
  if (writeFellShort) return dos::kWriteFault;  // the disk is to blame, not the archive
  if (context.tooLong || total != header.unpackedSize) return ErrCorrupted;
  if (context.crc != header.crc && !ignoreChecksum) return ErrChecksum;
  return 0;
}

bool ForwardProgress(uint16_t code, void* data, uint16_t count, void* context) {
  auto* extract = static_cast<ExtractContext*>(context);
  if (code == ProgressRead) Crc32Update(extract->crc, data, count);
  if (code == ProgressOutput && extract->produced + count > extract->limit) {
    extract->tooLong = true;
    return false;
  }
  bool goOn = extract->callback != nullptr
                  ? extract->callback(extract->header, code, data, count, extract->user)
                  : code != ProgressRetry;
  // Counted only once it is sure to be written, so that a short file means a failed write.
  if (code == ProgressOutput && goOn) extract->produced += count;
  return goOn;
}

bool WriteWithRetry(int16_t& outputHandle, const void* data, uint16_t count,
                    ChunkCallback chunkCallback, void* context) {
  uint16_t written = Low16(FileWrite(outputHandle, data, count));
  if (written != kLow16 && written != count) {
    int16_t shortHandle = outputHandle;
    if (Report(chunkCallback, ProgressRetry, &outputHandle, 0, context)) {
      // Writing the whole buffer again behind the bytes the short write kept would repeat
      // them in the file; on the same file, step back over them first.
      bool placed = outputHandle != shortHandle ||
                    FileSeek(outputHandle, -static_cast<int32_t>(written), kFromCurrent) != -1;
      written = placed ? Low16(FileWrite(outputHandle, data, count)) : kLow16;
    }
  }
  return written == count;
}

int32_t CopyStored(int16_t archiveHandle, int16_t outputHandle, int32_t size,
                   ChunkCallback chunkCallback, void* context) {
  auto* buffer = static_cast<uint8_t*>(AllocBlock(kChunkSize));
  if (buffer == nullptr) return -1;

  int32_t bytesRead = 0;
  int32_t total = 0;
  for (;;) {
    int32_t want = std::clamp<int32_t>(size - bytesRead, 0, kChunkSize);
    int16_t n = DosRead(archiveHandle, buffer, static_cast<uint16_t>(want));
    if (n == -1) {
      total = -1;
      break;
    }
    bytesRead += n;
    uint16_t count = static_cast<uint16_t>(n);
    if (!Report(chunkCallback, ProgressRead, buffer, count, context) ||
        !Report(chunkCallback, ProgressOutput, buffer, count, context)) {
      total = -1;
      break;
    }
    if (n > 0 && outputHandle != -1 &&
        !WriteWithRetry(outputHandle, buffer, count, chunkCallback, context)) {
      total = -1;
      break;
    }
    total += n;
    if (n == 0 || bytesRead >= size) break;
  }
  FreeBlock(buffer);
  return total;
}

namespace {

// Where the search for an entry's last piece stands while its pieces are transferred.
struct EntryBound {
  bool finalKnown = false;
  int32_t finalSize = 0;
  int32_t searchedDisk = -1;  // the volume already searched to its end without finding it
  int64_t pieceBound = 0;     // the most that the pieces so far can decode to
};

// The most output a piece's data can give: a compressed bit yields at most one match.
int64_t MostOutputOf(const BlockHeader& piece) {
  if (piece.flags & MethodCompressed) return int64_t{piece.dataSize} * 8 * kMaxMatch;
  if (piece.flags & MethodStored) return piece.dataSize;
  return 0;
}

// Looks for the entry's last piece behind the piece at blockOffset, within this volume, and
// leaves the archive file where it stood.
void SearchFinalPiece(ArchiveState* archive, const BlockHeader& piece, EntryBound& bound) {
  if (bound.searchedDisk == archive->header.diskNumber) return;
  int32_t resume = FileSeek(archive->handle, 0, kFromCurrent);
  if (resume == -1) return;
  int64_t offset = int64_t{archive->blockOffset} + piece.headerSize + piece.dataSize;
  BlockHeader ahead;
  while (offset <= INT32_MAX && ReadBlockAt(archive, static_cast<int32_t>(offset), ahead) == 0) {
    if (IsFinalPosition(ahead.flags)) {
      bound.finalKnown = true;
      bound.finalSize = ahead.unpackedSize;
      break;
    }
    offset += int64_t{ahead.headerSize} + ahead.dataSize;
  }
  if (!bound.finalKnown) bound.searchedDisk = archive->header.diskNumber;
  FileSeek(archive->handle, resume, kFromStart);
}

int64_t OutputLimit(ArchiveState* archive, const BlockHeader& piece, EntryBound& bound) {
  bound.pieceBound += MostOutputOf(piece);
  if (IsFinalPosition(piece.flags)) {
    bound.finalKnown = true;
    bound.finalSize = piece.unpackedSize;
  } else if (!bound.finalKnown) {
    SearchFinalPiece(archive, piece, bound);
  }
  return bound.finalKnown ? bound.finalSize : bound.pieceBound;
}

struct Transfer {
  uint16_t nextCode = 0;  // NextBlock's code when the entry could not be followed
  bool pieceFailed = false;
  int32_t total = 0;
};

// The piece loop: every piece of the entry, from the one in `header`, into `output` (-1: none).
Transfer TransferPieces(ArchiveState* archive, BlockHeader& header, int16_t output,
                        ExtractContext& context) {
  Transfer transfer;
  EntryBound bound;
  for (;;) {
    context.limit = OutputLimit(archive, header, bound);
    int32_t piece = 0;
    if (header.flags & MethodCompressed) {
      piece = DecodeEntryData(archive->handle, output, header.dataSize, ForwardProgress, &context);
    } else if (header.flags & MethodStored) {
      piece = CopyStored(archive->handle, output, header.dataSize, ForwardProgress, &context);
    }
    if (piece == -1) {
      transfer.pieceFailed = true;
      break;
    }
    transfer.total += piece;
    if (IsFinalPosition(header.flags)) break;
    transfer.nextCode = NextBlock(archive, header, context.callback, context.user);
    if (transfer.nextCode != 0) break;
  }
  return transfer;
}

uint16_t Judge(const Transfer& transfer, const BlockHeader& header, const ExtractContext& context,
               uint16_t closeError, bool writeFellShort, bool ignoreChecksum) {
  return JudgeEntry(transfer.nextCode, transfer.total, header, context, closeError, writeFellShort,
                    ignoreChecksum);
}

// Positions at the current block and reads its header; 0 or the code to return.
uint16_t ReadFirstPiece(ArchiveState* archive, BlockHeader& header) {
  if (archive->handle == -1) return ErrDiskAccess;  // a failed change of disk left no volume
  uint16_t code = ReadBlockHeaderAt(archive->handle, archive->blockOffset, header);
  if (code != 0) return code;
  if (header.dataSize < 0) return ErrCorrupted;  // never a negative size to the transfer
  return 0;
}

}  // namespace

namespace {

// Start, transfer and finish of an entry whose first piece is in `header`, into `output` (-1:
// nowhere), which stays open. The outcome before the output is closed; `writeFellShort` tells
// whether the output holds fewer bytes than were given to it, where its position shows that.
Transfer RunEntry(ArchiveState* archive, BlockHeader& header, int16_t output,
                  ExtractContext& context, bool& writeFellShort) {
  int32_t start = output == -1 ? -1 : FileSeek(output, 0, kFromCurrent);
  if (context.callback != nullptr) {
    context.callback(&header, ProgressStart, nullptr, 0, context.user);
  }
  ResetDecoder();
  Transfer transfer = TransferPieces(archive, header, output, context);
  if (context.callback != nullptr) {
    context.callback(&header, ProgressFinish, nullptr, 0, context.user);
  }
  int32_t end = start == -1 ? -1 : FileSeek(output, 0, kFromCurrent);
  writeFellShort = transfer.pieceFailed && !context.tooLong && end != -1 &&
                   int64_t{end} - start < context.produced;
  return transfer;
}

}  // namespace

uint16_t ExtractEntry(ArchiveState* archive, const char* outputName, bool ignoreChecksum,
                      ProgressCallback callback, uint32_t user) {
  BlockHeader header;
  uint16_t code = ReadFirstPiece(archive, header);
  if (code != 0) return code;

  char outputPath[256];
  const char* source = outputName != nullptr ? outputName : header.name;
  size_t length = std::min<size_t>(std::strlen(source), sizeof outputPath - 1);
  std::memcpy(outputPath, source, length);
  outputPath[length] = '\0';
  char directory[68];
  MakePath(DirectoryPart(directory, outputPath));

  int16_t output = FileCreate(std::string_view(outputPath));
  if (output == -1) return dos::kAccessDenied;

  ExtractContext context{archive, kCrcPreset, &header, callback, user, 0, false, 0};
  bool writeFellShort = false;
  Transfer transfer = RunEntry(archive, header, output, context, writeFellShort);
  bool closed = FileClose(output) != -1;
  uint16_t closeError = closed ? 0 : static_cast<uint16_t>(LastError);
  uint16_t result = Judge(transfer, header, context, closeError, writeFellShort, ignoreChecksum);

  if (result != 0) {
    DosDelete(outputPath);
  } else {
    SetEntryTime(outputPath, header.dateTime);
    SetEntryAttributes(outputPath, header.attributes);
  }
  return result;
}

uint16_t ExtractEntryTo(ArchiveState* archive, int16_t output, ProgressCallback callback,
                        uint32_t user) {
  BlockHeader header;
  uint16_t code = ReadFirstPiece(archive, header);
  if (code != 0) return code;
  ExtractContext context{archive, kCrcPreset, &header, callback, user, 0, false, 0};
  bool writeFellShort = false;
  Transfer transfer = RunEntry(archive, header, output, context, writeFellShort);
  return Judge(transfer, header, context, 0, writeFellShort, false);
}
