#include "archive/entry_extraction.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "archive/archive_codes.h"
#include "archive/crc32.h"
#include "decoder/chunk_decoder.h"
#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "fileservices/path_kind.h"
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

bool ForwardProgress(uint16_t code, void* data, uint16_t count, void* context) {
  auto* extract = static_cast<ExtractContext*>(context);
  if (code == ProgressRead) Crc32Update(extract->crc, data, count);
  if (code == ProgressOutput) {
    if (extract->produced + count > extract->header->unpackedSize) {
      extract->tooLong = true;
      return false;
    }
    extract->produced += count;
  }
  if (extract->callback == nullptr) return code != ProgressRetry;
  return extract->callback(extract->header, code, data, count, extract->user);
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

uint16_t ExtractEntry(ArchiveState* archive, const char* outputName, bool ignoreChecksum,
                      ProgressCallback callback, uint32_t user) {
  if (archive->handle == -1) return ErrDiskAccess;  // a failed change of disk left no volume
  if (FileSeek(archive->handle, archive->blockOffset, kFromStart) == -1) return ErrCorrupted;

  BlockHeader header;
  uint16_t code = ReadBlockHeader(archive->handle, header);
  if (code != 0) return code;
  if (header.dataSize < 0) return ErrCorrupted;  // never a negative size to the transfer

  char outputPath[256];
  const char* source = outputName != nullptr ? outputName : header.name;
  size_t length = std::min<size_t>(std::strlen(source), sizeof outputPath - 1);
  std::memcpy(outputPath, source, length);
  outputPath[length] = '\0';
  char directory[68];
  MakePath(DirectoryPart(directory, outputPath));

  int16_t output = FileCreate(std::string_view(outputPath));
  if (output == -1) return kCannotOpen;

  ExtractContext context{archive, kCrcPreset, &header, callback, user, 0, false};
  int32_t total = 0;
  if (callback != nullptr) callback(&header, ProgressStart, nullptr, 0, user);
  ResetDecoder();

  uint16_t nextCode = 0;
  for (;;) {
    int32_t piece = 0;
    if (header.flags & MethodCompressed) {
      piece = DecodeEntryData(archive->handle, output, header.dataSize, ForwardProgress, &context);
    } else if (header.flags & MethodStored) {
      piece = CopyStored(archive->handle, output, header.dataSize, ForwardProgress, &context);
    }
    if (piece == -1) break;
    total += piece;
    if (IsFinalPosition(header.flags)) break;
    nextCode = NextBlock(archive, header, callback, user);
    if (nextCode != 0) break;
  }

  if (callback != nullptr) callback(&header, ProgressFinish, nullptr, 0, user);
  bool closed = FileClose(output) != -1;
  uint16_t closeError = static_cast<uint16_t>(LastError);

  uint16_t result = 0;
  if (nextCode != 0) {
    result = nextCode;
  } else if ((header.flags & (MethodCompressed | MethodStored)) == 0) {
    result = ErrUnknownMethod;
  } else if (!closed) {
    result = closeError;
  } else if (context.tooLong || total != header.unpackedSize) {
    result = ErrCorrupted;
  } else if (context.crc != header.crc && !ignoreChecksum) {
    result = ErrChecksum;
  }

  if (result != 0) {
    DosDelete(outputPath);
  } else {
    SetEntryTime(outputPath, header.dateTime);
    SetEntryAttributes(outputPath, header.attributes);
  }
  return result;
}
