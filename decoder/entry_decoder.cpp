// DecodeEntryData: reads one piece of compressed data in chunks, runs the system's decoder over
// each chunk and hands every buffer of output to the callback and the output file.
#include <cstdint>
#include <limits>

#include "decoder/chunk_decoder.h"
#include "fileservices/file_primitives.h"
#include "platform/memory.h"

namespace {

constexpr uint16_t kFailed16 = 0xFFFF;  // -1 in the low 16 bits of a transfer result

struct EntryBuffers {
  uint8_t* input = nullptr;
  uint8_t* output = nullptr;
  ~EntryBuffers() {
    FreeBlock(input);
    FreeBlock(output);
  }
};

// One DecodeChunk call on the chunk, followed by its report, its write and its count.
// Returns false when the call has to stop.
bool DecodeOnce(const uint8_t* input, uint8_t* output, uint16_t& inPos, uint16_t length,
                int16_t outputHandle, ChunkCallback callback, void* context, int16_t& more,
                uint16_t& outCount, int32_t& total) {
  outCount = 0;
  more = DecodeChunk(input, output, inPos, outCount, length, kChunkSize);
  if (callback != nullptr && !callback(ProgressOutput, output, outCount, context)) return false;
  if (outputHandle != -1) {
    const uint16_t written = static_cast<uint16_t>(FileWrite(outputHandle, output, outCount));
    if (written != outCount) return false;
  }
  // A piece that produces more than a signed 32-bit count can hold cannot be reported.
  if (total > std::numeric_limits<int32_t>::max() - outCount) return false;
  total += outCount;
  return true;
}

}  // namespace

int32_t DecodeEntryData(int16_t& archiveHandle, int16_t outputHandle, int32_t compressedSize,
                        ChunkCallback chunkCallback, void* context) {
  EntryBuffers buffers;
  buffers.input = static_cast<uint8_t*>(AllocBlock(kChunkSize));
  buffers.output = static_cast<uint8_t*>(AllocBlock(kChunkSize));
  if (buffers.input == nullptr || buffers.output == nullptr) return -1;

  int32_t total = 0;
  int32_t bytesRead = 0;
  for (;;) {
    int32_t want = compressedSize - bytesRead;
    if (want < 0) want = 0;
    if (want > kChunkSize) want = kChunkSize;
    const uint16_t n =
        static_cast<uint16_t>(FileRead(archiveHandle, buffers.input, static_cast<uint32_t>(want)));
    if (n == kFailed16) {
      total = -1;
      break;
    }
    bytesRead += n;
    if (chunkCallback != nullptr && !chunkCallback(ProgressRead, buffers.input, n, context)) {
      total = -1;
      break;
    }

    uint16_t inPos = 0;
    uint16_t outCount = 0;
    int16_t more = 1;
    while (inPos < n && more == 1) {
      if (!DecodeOnce(buffers.input, buffers.output, inPos, n, outputHandle, chunkCallback, context,
                      more, outCount, total)) {
        total = -1;
        break;
      }
    }
    // Output the decoder can still give without further input, once the piece is all read.
    if (total != -1 && bytesRead >= compressedSize && more == 1 && outCount == kChunkSize) {
      do {
        if (!DecodeOnce(buffers.input, buffers.output, inPos, n, outputHandle, chunkCallback,
                        context, more, outCount, total)) {
          total = -1;
          break;
        }
      } while (more == 1 && outCount == kChunkSize);
    }

    if (total == -1 || n == 0 || bytesRead >= compressedSize || more == 0) break;
  }
  if (bytesRead < compressedSize) total = -1;
  return total;
}
