#include "archive/packed_entry.h"

#include <algorithm>
#include <new>

#include "archive/crc32.h"
#include "archive/entry_extraction.h"
#include "fileservices/file_primitives.h"

namespace {

constexpr uint8_t kFromStart = 0;
// The most a DOS read takes and tells apart from a failure.
constexpr uint32_t kLargestRead = 32768;

// Where the output goes, and whether it took everything it was given.
struct Output {
  OutputWriter writer;
  void* sink;
  bool fellShort = false;
};

bool Write(const uint8_t* data, uint16_t count, void* context) {
  auto* output = static_cast<Output*>(context);
  if (output->writer == nullptr || output->writer(data, count, output->sink)) return true;
  output->fellShort = true;
  return false;
}

// CopyStored over bytes in memory: the same chunks and reports; a short write is never retried,
// as no one is there to ask.
int32_t CopyStoredInMemory(const PackedBytes& data, Output& output, ExtractContext& context) {
  const auto size = static_cast<int32_t>(data.size());
  int32_t done = 0;
  for (;;) {
    const int32_t n = std::min<int32_t>(size - done, kChunkSize);
    auto* chunk = const_cast<uint8_t*>(data.data() + done);
    const auto count = static_cast<uint16_t>(n);
    if (!ForwardProgress(ProgressRead, chunk, count, &context) ||
        !ForwardProgress(ProgressOutput, chunk, count, &context)) {
      return -1;
    }
    if (n > 0 && !Write(chunk, count, &output)) return -1;
    done += n;
    if (n == 0 || done >= size) return done;
  }
}

}  // namespace

bool FitsPacked(const BlockHeader& header, int32_t most) {
  return IsFinalPosition(header.flags) && header.dataSize >= 0 && header.dataSize <= most;
}

bool ReadPackedEntry(ArchiveState* archive, const BlockHeader& header, PackedEntry& packed) {
  if (archive->handle == -1 || !FitsPacked(header, INT32_MAX)) return false;
  const int64_t dataAt = int64_t{archive->blockOffset} + header.headerSize;
  if (dataAt > INT32_MAX) return false;
  try {
    packed.data.resize(static_cast<std::size_t>(header.dataSize));
  } catch (const std::bad_alloc&) {
    return false;
  }
  packed.header = header;
  if (FileSeek(archive->handle, static_cast<int32_t>(dataAt), kFromStart) == -1) return false;
  // A read that comes back short is met again, and judged, on the way ExtractEntryTo reads.
  const auto size = static_cast<uint32_t>(header.dataSize);
  for (uint32_t done = 0; done < size;) {
    const uint32_t want = std::min<uint32_t>(size - done, kLargestRead);
    if (FileRead(archive->handle, packed.data.data() + done, want) != want) return false;
    done += want;
  }
  return true;
}

PackedOutcome CheckPackedEntry(const PackedEntry& packed, DecoderState& decoder,
                               OutputWriter writer, void* sink) {
  const BlockHeader& header = packed.header;
  ExtractContext context{nullptr, kCrcPreset, nullptr, nullptr, 0, 0, false, header.unpackedSize};
  Output output{writer, sink};
  int32_t piece = 0;
  ResetDecoder(decoder);
  if (header.flags & MethodCompressed) {
    piece = DecodePieceInMemory(decoder, packed.data.data(), header.dataSize, Write, &output,
                                ForwardProgress, &context);
  } else if (header.flags & MethodStored) {
    piece = CopyStoredInMemory(packed.data, output, context);
  }
  const bool pieceFailed = piece == -1;
  const bool writeFellShort = pieceFailed && !context.tooLong && output.fellShort;
  PackedOutcome outcome;
  outcome.code = JudgeEntry(0, pieceFailed ? 0 : piece, header, context, 0, writeFellShort, false);
  outcome.produced = context.produced;
  return outcome;
}
