/*
 * Walks one archive volume from header to header, without reading the data in between, and gathers
 * what the volume holds. ReadVolumeFacts reads the volume header at the given offset, then steps
 * from block to block, and TakeBlock folds each sound block into the result. The walk ends at the
 * end of the file, at the magic of another volume, or at a damaged block.
 */
#include "tools/arv/shelf/volume_facts.h"

#include "archive/archive_codes.h"
#include "archive/headers.h"
#include "fileservices/error_texts.h"
#include "fileservices/file_primitives.h"

namespace arv {
namespace {

bool IsVolumeMagic(const uint16_t magic[2]) {
  return magic[0] == kArchiveMagic[0] && magic[1] == kArchiveMagic[1];
}

// One block of the chain into the facts.
void TakeBlock(const BlockHeader& header, VolumeFacts& out) {
  const bool begins = (header.flags & (PosOnly | PosFirst)) != 0;
  if (begins) {
    ++out.entries;
  } else if (out.pieces == 0) {
    // Only the first block can carry on an entry from an earlier disk, so this test has to come
    // before pieces is raised.
    out.continuedFrom = header.name;
  }
  ++out.pieces;
  if (IsFinalPosition(header.flags)) {
    out.continues.reset();
  } else {
    out.continues = header.name;
  }
}

}  // namespace

const char* PositionWord(uint32_t position) {
  if (position & PosOnly) return "only";
  if (position & PosFirst) return "first";
  if (position & PosMiddle) return "middle";
  if (position & PosLast) return "last";
  return "unknown";
}

uint16_t ReadVolumeFacts(int16_t handle, int64_t offset, VolumeFacts& out) {
  out = VolumeFacts{};
  out.offset = offset;
  const int32_t size = FileSeek(handle, 0, 2);
  if (size < 0 || offset > size || FileSeek(handle, static_cast<int32_t>(offset), 0) < 0) {
    return ErrCorrupted;
  }
  ArchiveHeader volume{};
  if (uint16_t code = ReadArchiveHeader(handle, volume)) return code;
  out.disk = volume.diskNumber;
  out.position = volume.flags & 0x0F;
  int64_t at = offset + volume.headerSize;
  while (at < size) {
    BlockHeader header{};
    uint16_t code = FileSeek(handle, static_cast<int32_t>(at), 0) < 0
                        ? uint16_t{ErrCorrupted}
                        : ReadBlockHeader(handle, header);
    if (code == ErrBlockHeader && IsVolumeMagic(header.magic)) break;  // another volume follows
    // A block at 100 with a 40-byte header and 60 data bytes puts the next at 200. A next that did
    // not lie beyond at would keep the loop on the same spot.
    const int64_t next = at + header.headerSize + int64_t{header.dataSize};
    if (code == 0 && (next > size || next <= at)) {
      // The name is kept raw: whoever prints it cleans it.
      out.damage = "byte " + std::to_string(at) + ": the volume ends inside ";
      out.cutEntry = header.name;
      break;
    }
    if (code != 0) {
      out.damage = "byte " + std::to_string(at) + ": " + ErrorText(code);
      break;
    }
    TakeBlock(header, out);
    at = next;
  }
  return 0;
}

}  // namespace arv
