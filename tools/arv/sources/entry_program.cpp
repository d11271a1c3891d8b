/*
 * Tells a program from its first kProgramHeadBytes of output. The block header is read again at
 * the archive's current block, and the data runs through the decoder or the stored copy with no
 * output descriptor. KeepHead gathers the head and breaks the transfer off once it is full.
 */
#include "tools/arv/sources/entry_program.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/entry_extraction.h"
#include "archive/headers.h"
#include "decoder/chunk_decoder.h"
#include "fileservices/file_primitives.h"

namespace arv {
namespace {

struct Head {
  std::vector<uint8_t> bytes;
};

// Keeps the first output bytes and stops the transfer once enough are in.
bool KeepHead(uint16_t code, void* data, uint16_t count, void* context) {
  auto* head = static_cast<Head*>(context);
  if (code == ProgressRetry) return false;
  if (code != ProgressOutput || count == 0) return true;
  // Cannot wrap: a full head returns false below, which ends the transfer before another call.
  const size_t room = kProgramHeadBytes - head->bytes.size();
  const auto* bytes = static_cast<const uint8_t*>(data);
  head->bytes.insert(head->bytes.end(), bytes, bytes + std::min<size_t>(room, count));
  return head->bytes.size() < kProgramHeadBytes;
}

}  // namespace

ProgramKind EntryProgramKind(ArchiveState* archive) {
  if (archive == nullptr || archive->handle == -1) return ProgramKind::NotAProgram;
  if (FileSeek(archive->handle, archive->blockOffset, 0) == -1) return ProgramKind::NotAProgram;
  BlockHeader header;
  if (ReadBlockHeader(archive->handle, header) != 0 || header.dataSize <= 0) {
    return ProgramKind::NotAProgram;
  }
  Head head;
  head.bytes.reserve(kProgramHeadBytes);
  if (header.flags & MethodCompressed) {
    ResetDecoder();
    // The result is not looked at, since KeepHead stopping the decode is the normal end; a failed
    // read just leaves a shorter head to classify.
    DecodeEntryData(archive->handle, -1, header.dataSize, KeepHead, &head);
    ResetDecoder();
  } else if (header.flags & MethodStored) {
    CopyStored(archive->handle, -1, std::min<int32_t>(header.dataSize, kProgramHeadBytes), KeepHead,
               &head);
  }
  return ClassifyProgram(head.bytes.data(), head.bytes.size());
}

}  // namespace arv
