// DecodeEntryData: reads one piece of compressed data in chunks, runs the system's decoder over
// each chunk and hands every buffer of output to the callback and the output file. The same
// transfer over a piece held in memory runs with a decoder of the caller's.
#include <cstdint>
#include <cstring>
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
template <typename Write>
bool DecodeOnce(DecoderState& state, const uint8_t* input, uint8_t* output, uint16_t& inPos,
                uint16_t length, const Write& write, ChunkCallback callback, void* context,
                int16_t& more, uint16_t& outCount, int32_t& total) {
  outCount = 0;
  more = DecodeChunk(state, input, output, inPos, outCount, length, kChunkSize);
  if (callback != nullptr && !callback(ProgressOutput, output, outCount, context)) return false;
  if (!write(output, outCount)) return false;
  // A piece that produces more than a signed 32-bit count can hold cannot be reported.
  if (total > std::numeric_limits<int32_t>::max() - outCount) return false;
  total += outCount;
  return true;
}

// The transfer of a piece whatever it is read from and written to. read(buffer, want) gives the
// count read or kFailed16; write(data, count) is true when all was taken.
template <typename Read, typename Write>
int32_t DecodePiece(DecoderState& state, int32_t compressedSize, const Read& read,
                    const Write& write, ChunkCallback chunkCallback, void* context) {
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
    const uint16_t n = read(buffers.input, static_cast<uint32_t>(want));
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
      if (!DecodeOnce(state, buffers.input, buffers.output, inPos, n, write, chunkCallback, context,
                      more, outCount, total)) {
        total = -1;
        break;
      }
    }
    // Output the decoder can still give without further input, once the piece is all read.
    if (total != -1 && bytesRead >= compressedSize && more == 1 && outCount == kChunkSize) {
      do {
        if (!DecodeOnce(state, buffers.input, buffers.output, inPos, n, write, chunkCallback,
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

}  // namespace

int32_t DecodeEntryData(int16_t& archiveHandle, int16_t outputHandle, int32_t compressedSize,
                        ChunkCallback chunkCallback, void* context) {
  auto read = [&archiveHandle](uint8_t* into, uint32_t want) {
    return static_cast<uint16_t>(FileRead(archiveHandle, into, want));
  };
  auto write = [outputHandle](const uint8_t* data, uint16_t count) {
    return outputHandle == -1 ||
           static_cast<uint16_t>(FileWrite(outputHandle, data, count)) == count;
  };
  return DecodePiece(SystemDecoder(), compressedSize, read, write, chunkCallback, context);
}

int32_t DecodePieceInMemory(DecoderState& state, const uint8_t* data, int32_t size,
                            OutputWriter writer, void* sink, ChunkCallback chunkCallback,
                            void* context) {
  int32_t at = 0;
  auto read = [&](uint8_t* into, uint32_t want) {
    const auto n = static_cast<uint16_t>(want);
    if (n > 0) std::memcpy(into, data + at, n);
    at += n;
    return n;
  };
  auto write = [writer, sink](const uint8_t* bytes, uint16_t count) {
    return writer == nullptr || writer(bytes, count, sink);
  };
  return DecodePiece(state, size, read, write, chunkCallback, context);
}
