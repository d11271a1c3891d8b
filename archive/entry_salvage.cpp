#include "archive/entry_salvage.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_codes.h"
#include "archive/crc32.h"
#include "archive/entry_walk.h"
#include "decoder/chunk_decoder.h"
#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace {

constexpr uint8_t kFromStart = 0;
constexpr uint8_t kFromCurrent = 1;
constexpr uint8_t kFromEnd = 2;
constexpr int32_t kUnreadableStep = 512;  // a sector: how far a failed read is stepped over

bool IsBlockMagic(const BlockHeader& header) {
  return header.magic[0] == kBlockMagic[0] && header.magic[1] == kBlockMagic[1];
}

int32_t FileSizeOf(int16_t handle) {
  return FileSeek(handle, 0, kFromEnd);
}

// Reads the block at `offset` as ReadBlockAt does, but takes one whose data runs past the end of
// the volume (`cut`). A header that would let the walk stand still or go back is unreadable.
uint16_t ReadPiece(ArchiveState* archive, int32_t offset, int32_t fileSize, BlockHeader& header,
                   bool& cut) {
  cut = false;
  uint16_t code = ReadBlockAt(archive, offset, header);
  const bool sane = IsBlockMagic(header) && header.version == kArchiveVersion &&
                    header.flags != kCorruptedFlags && header.dataSize >= 0 &&
                    header.headerSize >= kBlockHeaderFixedSize &&
                    int64_t{offset} + header.headerSize <= fileSize;
  if (code == ErrCorrupted && sane) {
    cut = true;
    return 0;
  }
  if (code == 0 && !sane) return ErrBlockHeader;
  return code;
}

// Whether a block found by searching looks like one the archive writer made, and not like four
// bytes of an entry's data that happen to spell its magic.
bool LooksWritten(const BlockHeader& header) {
  const std::size_t nameLength = strnlen(header.name, sizeof header.name);
  const uint32_t position = header.flags & (PosOnly | PosFirst | PosMiddle | PosLast);
  return nameLength > 0 && header.headerSize == kBlockHeaderFixedSize + nameLength &&
         (position & (position - 1)) == 0 && position != 0 &&
         (header.flags & (MethodStored | MethodCompressed)) != 0 && header.unpackedSize >= 0;
}

}  // namespace

// Moves through the chain of blocks of a damaged archive; shared by the walk and the transfer.
struct SalvageCursor {
  ArchiveState* archive;
  ProgressCallback callback;
  uint32_t user;
  std::vector<SalvageGap>* gaps;
  // Set by a transfer that had to step onto the block that follows its entry (or failed to):
  // the walk goes on from `next`, with `nextCode`, instead of stepping itself.
  bool onNextEntry = false;
  uint16_t nextCode = 0;
  BlockHeader next{};
};

namespace {

// The next block at or after `from` that reads as one, or -1.
int32_t SearchBlock(ArchiveState* archive, int64_t from, int32_t fileSize) {
  auto* buffer = static_cast<uint8_t*>(AllocBlock(kChunkSize));
  if (buffer == nullptr) return -1;
  int32_t found = -1;
  int64_t position = from;
  while (found == -1 && position + 4 <= fileSize) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(kChunkSize, fileSize - position));
    int16_t n = -1;
    if (FileSeek(archive->handle, static_cast<int32_t>(position), kFromStart) != -1) {
      n = DosRead(archive->handle, buffer, static_cast<uint16_t>(want));
    }
    if (n < 4) {
      position += n == -1 ? kUnreadableStep : 1;
      continue;
    }
    for (int32_t i = 0; i + 4 <= n; ++i) {
      if (std::memcmp(buffer + i, "BLCK", 4) != 0) continue;
      BlockHeader header{};
      bool cut = false;
      const int32_t candidate = static_cast<int32_t>(position + i);
      if (ReadPiece(archive, candidate, fileSize, header, cut) == 0 && LooksWritten(header)) {
        found = candidate;
        break;
      }
    }
    position += n - 3;
  }
  FreeBlock(buffer);
  return found;
}

uint16_t ChangeDisk(SalvageCursor& cursor, BlockHeader& header, bool& passedGap);

// After an unreadable block at `from`: the next readable one in this volume, else the first of
// the next disk. The bytes passed over are recorded.
uint16_t Resynchronise(SalvageCursor& cursor, int32_t from, int32_t fileSize, BlockHeader& header,
                       bool& passedGap) {
  ArchiveState* archive = cursor.archive;
  passedGap = true;
  const int32_t found = SearchBlock(archive, int64_t{from} + 1, fileSize);
  const int32_t end = found == -1 ? fileSize : found;
  cursor.gaps->push_back({archive->header.diskNumber, {from, int64_t{end} - from}});
  if (found == -1) return ChangeDisk(cursor, header, passedGap);
  bool cut = false;
  ReadPiece(archive, found, fileSize, header, cut);
  archive->blockOffset = found;
  return 0;
}

// The first readable block of the next disk (of the one after it when that has none).
uint16_t ChangeDisk(SalvageCursor& cursor, BlockHeader& header, bool& passedGap) {
  ArchiveState* archive = cursor.archive;
  for (;;) {
    uint16_t code = NextDisk(archive, cursor.callback, cursor.user);
    if (code != 0) return code;
    const int32_t fileSize = FileSizeOf(archive->handle);
    const int64_t first = int64_t{archive->startOffset} + archive->header.headerSize;
    if (fileSize == -1 || first > fileSize) return ErrCorrupted;
    bool cut = false;
    code = ReadPiece(archive, static_cast<int32_t>(first), fileSize, header, cut);
    if (code == 0) {
      archive->blockOffset = static_cast<int32_t>(first);
      return 0;
    }
    if (code != ErrEndOfArchive) {
      return Resynchronise(cursor, static_cast<int32_t>(first), fileSize, header, passedGap);
    }
  }
}

// Moves to the block after the current one, along the chain, onto the next disk at the end of
// a volume or after a cut block. passedGap tells that unreadable bytes were stepped over.
uint16_t Step(SalvageCursor& cursor, BlockHeader& header, bool& passedGap) {
  ArchiveState* archive = cursor.archive;
  passedGap = false;
  if (archive->handle == -1) return ErrDiskAccess;
  const int32_t fileSize = FileSizeOf(archive->handle);
  if (fileSize == -1) return ErrCorrupted;
  BlockHeader current{};
  bool cut = false;
  uint16_t code = ReadPiece(archive, archive->blockOffset, fileSize, current, cut);
  if (code != 0) return code;
  const int64_t next = int64_t{archive->blockOffset} + current.headerSize + current.dataSize;
  if (!cut && next < fileSize) {
    code = ReadPiece(archive, static_cast<int32_t>(next), fileSize, header, cut);
    if (code == 0) {
      archive->blockOffset = static_cast<int32_t>(next);
      return 0;
    }
    if (code != ErrEndOfArchive) {
      return Resynchronise(cursor, static_cast<int32_t>(next), fileSize, header, passedGap);
    }
  }
  return ChangeDisk(cursor, header, passedGap);
}

void AddMissing(SalvageOutcome& outcome, int64_t offset, int64_t end) {
  end = std::min(end, outcome.size);
  if (end <= offset) return;
  if (!outcome.missing.empty()) {
    ByteRange& last = outcome.missing.back();
    if (last.offset + last.length == offset) {
      last.length += end - offset;
      return;
    }
  }
  outcome.missing.push_back({offset, end - offset});
}

// What the transfer of one entry carries from piece to piece.
struct SalvageFlow {
  ProgressCallback callback;
  uint32_t user;
  const BlockHeader* header;  // the piece in work
  int16_t output;             // -1: nowhere
  uint32_t crc = kCrcPreset;
  int64_t produced = 0;  // decoded bytes given to the output
  int64_t limit = 0;     // the recorded size: no output goes past it
  bool tooLong = false;
  bool outputFailed = false;
};

// The ChunkCallback of a compressed piece: folds what is read into the CRC and writes the output
// itself, so that what was decoded up to the recorded size is kept even from a chunk that goes
// past it.
bool SalvageForward(uint16_t code, void* data, uint16_t count, void* context) {
  SalvageFlow& flow = *static_cast<SalvageFlow*>(context);
  if (code == ProgressRead) Crc32Update(flow.crc, data, count);
  uint16_t keep = count;
  if (code == ProgressOutput) {
    keep = static_cast<uint16_t>(std::clamp<int64_t>(flow.limit - flow.produced, 0, count));
    flow.tooLong = keep < count;
  }
  if (flow.callback != nullptr && !flow.callback(flow.header, code, data, keep, flow.user)) {
    return false;
  }
  if (code != ProgressOutput) return true;
  if (flow.output != -1 && keep > 0 && FileWrite(flow.output, data, keep) != keep) {
    flow.outputFailed = true;
    return false;
  }
  flow.produced += keep;
  return !flow.tooLong;
}

struct PieceCopy {
  bool outputFailed = false;
  bool refused = false;  // the callback stopped the transfer
};

// Copies `available` stored bytes of a piece from the archive's position to entry offset `at`,
// folding what is read into the CRC. A chunk that cannot be read is stepped over and missing.
PieceCopy CopyStoredPiece(ArchiveState* archive, int16_t output, int32_t outputStart,
                          int32_t available, int64_t at, SalvageFlow& flow, SalvageOutcome& outcome,
                          bool& allRead) {
  PieceCopy copy;
  auto* buffer = static_cast<uint8_t*>(AllocBlock(kChunkSize));
  if (buffer == nullptr) {
    copy.refused = true;
    return copy;
  }
  int32_t position = FileSeek(archive->handle, 0, kFromCurrent);
  int32_t done = 0;
  while (done < available) {
    const int32_t want = std::min<int32_t>(available - done, kChunkSize);
    int16_t n = DosRead(archive->handle, buffer, static_cast<uint16_t>(want));
    if (n <= 0) {
      allRead = false;
      const int32_t skip = n == 0 ? available - done : std::min(want, kUnreadableStep);
      AddMissing(outcome, at + done, at + done + skip);
      done += skip;
      if (FileSeek(archive->handle, position + done, kFromStart) == -1) {
        AddMissing(outcome, at + done, at + available);
        break;
      }
      continue;
    }
    Crc32Update(flow.crc, buffer, static_cast<uint16_t>(n));
    const int64_t room = std::max<int64_t>(0, outcome.size - (at + done));
    const uint16_t keep = static_cast<uint16_t>(std::min<int64_t>(n, room));
    if (flow.callback != nullptr &&
        (!flow.callback(flow.header, ProgressRead, buffer, static_cast<uint16_t>(n), flow.user) ||
         !flow.callback(flow.header, ProgressOutput, buffer, keep, flow.user))) {
      copy.refused = true;
      break;
    }
    if (output != -1 && keep > 0) {
      const int64_t target = int64_t{outputStart} + at + done;
      if (target > INT32_MAX || FileSeek(output, static_cast<int32_t>(target), kFromStart) == -1 ||
          FileWrite(output, buffer, keep) != keep) {
        copy.outputFailed = true;
        break;
      }
    }
    done += n;
  }
  FreeBlock(buffer);
  return copy;
}

// Where the transfer of one entry stands between its pieces.
struct EntryTransfer {
  int64_t at = 0;        // where the next piece's data goes in the entry
  bool stopped = false;  // decoding cannot go on: the rest of a compressed entry is lost
  bool allRead = true;   // every stored byte of every piece was read
  bool finalSeen = false;
  bool unknownMethod = false;
  uint16_t chainCode = 0;  // why the chain of pieces broke off
};

// Transfers the data of the piece the archive stands at into the output. False when the output
// failed.
bool TransferPiece(ArchiveState* archive, const BlockHeader& header, bool cut, int32_t outputStart,
                   SalvageFlow& flow, SalvageOutcome& outcome, EntryTransfer& t) {
  const int32_t dataStart = FileSeek(archive->handle, 0, kFromCurrent);
  const int32_t fileSize = FileSizeOf(archive->handle);
  FileSeek(archive->handle, dataStart, kFromStart);
  const int32_t available = cut ? static_cast<int32_t>(std::clamp<int64_t>(
                                      int64_t{fileSize} - dataStart, 0, header.dataSize))
                                : header.dataSize;
  if (cut) t.allRead = false;
  if (t.stopped) return true;  // nothing of it can be used; it is only stepped over
  const bool compressed = (header.flags & MethodCompressed) != 0;
  if ((compressed && !outcome.compressed && t.at > 0) ||
      (!compressed && (header.flags & MethodStored) && outcome.compressed)) {
    // A method that changes within the entry: decoded bytes would land on stored ones, or a
    // stream begun in the pieces before could not be finished.
    t.stopped = true;
    outcome.firstBad = t.at;
  } else if (compressed) {
    outcome.compressed = true;
    flow.limit = outcome.size;
    const int32_t piece = DecodeEntryData(archive->handle, -1, available, SalvageForward, &flow);
    if (flow.outputFailed) return false;
    if (flow.tooLong) {
      t.stopped = true;
      outcome.firstBad = outcome.size;
    } else if (piece == -1 || cut) {
      t.stopped = true;
      outcome.firstBad = flow.produced;
    }
    t.at = flow.produced;
  } else if (header.flags & MethodStored) {
    PieceCopy copy = CopyStoredPiece(archive, flow.output, outputStart, available, t.at, flow,
                                     outcome, t.allRead);
    if (copy.outputFailed) return false;
    if (cut) AddMissing(outcome, t.at + available, t.at + header.dataSize);
    t.at += header.dataSize;
    if (copy.refused) {
      t.stopped = true;
      t.allRead = false;
      outcome.firstBad = t.at;
    }
  } else {
    t.unknownMethod = true;
    t.stopped = true;
    if (outcome.firstBad == -1) outcome.firstBad = t.at;
  }
  return true;
}

// Cuts the output to what the entry gives (a stored entry's holes read as zeros up to the
// recorded size; output decoded before the last piece told a smaller size is cut back to it).
void SettleOutputSize(const SalvageFlow& flow, int32_t outputStart, SalvageOutcome& outcome) {
  const int64_t length = outcome.compressed ? std::min(flow.produced, outcome.size) : outcome.size;
  if (outcome.compressed && flow.produced > outcome.size) outcome.firstBad = outcome.size;
  outcome.written = length;
  if (flow.output != -1 && (length != flow.produced || !outcome.compressed) &&
      (FileSeek(flow.output, static_cast<int32_t>(outputStart + length), kFromStart) == -1 ||
       FileWrite(flow.output, nullptr, 0) != 0)) {
    outcome.outputFailed = true;
  }
}

// The code, ranges and status of an entry whose pieces are through.
void Conclude(const SalvageFlow& flow, const EntryTransfer& t, SalvageOutcome& outcome) {
  const bool lostInput = !t.allRead || !t.finalSeen || t.chainCode != 0;
  // Ranges noted before the last piece told a smaller size end with it.
  std::vector<ByteRange> noted;
  noted.swap(outcome.missing);
  for (const ByteRange& range : noted) {
    AddMissing(outcome, range.offset, range.offset + range.length);
  }
  AddMissing(outcome, outcome.compressed ? outcome.written : t.at, outcome.size);
  if (outcome.firstBad == -1 && !outcome.missing.empty()) {
    outcome.firstBad = outcome.missing.front().offset;
  }
  outcome.crcRead = !lostInput && !t.stopped;
  if (lostInput) {
    outcome.code =
        t.chainCode != 0 && t.chainCode != ErrEndOfArchive ? t.chainCode : uint16_t{ErrCorrupted};
  } else if (t.unknownMethod) {
    outcome.code = ErrUnknownMethod;
  } else if (t.stopped || (outcome.compressed ? flow.produced : t.at) != outcome.size) {
    outcome.code = ErrCorrupted;
  } else if (outcome.foundCrc != outcome.expectedCrc) {
    outcome.code = ErrChecksum;
  }
  // Nothing was missing from the archive, yet the result is wrong: where is unknown.
  outcome.suspect = outcome.code != 0 && !lostInput;
  int64_t missingBytes = 0;
  for (const ByteRange& range : outcome.missing) missingBytes += range.length;
  if (outcome.code == 0) {
    outcome.status = SalvageStatus::Whole;
  } else if (outcome.size > 0 && missingBytes >= outcome.size) {
    outcome.status = SalvageStatus::Missing;
  } else {
    outcome.status = SalvageStatus::Damaged;
  }
}

}  // namespace

uint16_t SalvageEntryTo(SalvageCursor& cursor, int16_t output, SalvageOutcome& outcome) {
  ArchiveState* archive = cursor.archive;
  outcome = SalvageOutcome{};
  BlockHeader header{};
  bool cut = false;
  const int32_t firstSize = archive->handle == -1 ? -1 : FileSizeOf(archive->handle);
  uint16_t code = firstSize == -1
                      ? uint16_t{ErrDiskAccess}
                      : ReadPiece(archive, archive->blockOffset, firstSize, header, cut);
  if (code != 0) {
    outcome.code = code;
    outcome.status = SalvageStatus::Missing;
    return code;
  }
  outcome.size = std::max(0, header.unpackedSize);
  outcome.compressed = (header.flags & MethodCompressed) != 0;
  const int32_t outputStart = output == -1 ? 0 : FileSeek(output, 0, kFromCurrent);
  if (cursor.callback != nullptr) {
    cursor.callback(&header, ProgressStart, nullptr, 0, cursor.user);
  }
  ResetDecoder();
  SalvageFlow flow{cursor.callback, cursor.user, &header, output};
  EntryTransfer transfer;
  for (;;) {
    if (IsFinalPosition(header.flags)) {
      transfer.finalSeen = true;
      outcome.size = std::max(0, header.unpackedSize);
    } else {
      outcome.size = std::min<int64_t>(outcome.size, std::max(0, header.unpackedSize));
    }
    if (!TransferPiece(archive, header, cut, outputStart, flow, outcome, transfer)) {
      outcome.outputFailed = true;
      break;
    }
    if (transfer.finalSeen) break;
    BlockHeader next{};
    bool passedGap = false;
    transfer.chainCode = Step(cursor, next, passedGap);
    if (transfer.chainCode != 0 || passedGap || !IsContinuation(next.flags)) {
      // The rest of the entry is lost; the walk goes on from where the step ended.
      cursor.onNextEntry = true;
      cursor.nextCode = transfer.chainCode;
      cursor.next = next;
      if (transfer.chainCode == 0) transfer.chainCode = ErrCorrupted;
      break;
    }
    header = next;
    ReadPiece(archive, archive->blockOffset, FileSizeOf(archive->handle), header, cut);
  }
  if (cursor.callback != nullptr) {
    cursor.callback(&header, ProgressFinish, nullptr, 0, cursor.user);
  }
  outcome.expectedCrc = header.crc;
  outcome.foundCrc = flow.crc;
  outcome.finalSeen = transfer.finalSeen;
  outcome.dateTime = header.dateTime;
  outcome.attributes = header.attributes;
  if (!outcome.outputFailed) SettleOutputSize(flow, outputStart, outcome);
  if (outcome.outputFailed) {
    outcome.code = dos::kWriteFault;
    outcome.status = SalvageStatus::Damaged;
    return outcome.code;
  }
  Conclude(flow, transfer, outcome);
  return outcome.code;
}

SalvageWalk WalkForSalvage(ArchiveState* archive, BlockHeader& header, SalvageVisitor visit,
                           void* context, ProgressCallback callback, uint32_t user) {
  SalvageWalk walk{0, {}};
  SalvageCursor cursor{archive, callback, user, &walk.gaps};
  bool passedGap = false;
  const int32_t fileSize = FileSizeOf(archive->handle);
  const int64_t first = int64_t{archive->startOffset} + archive->header.headerSize;
  bool cut = false;
  if (fileSize == -1 || first > fileSize) {
    walk.code = ErrCorrupted;
    return walk;
  }
  archive->blockOffset = static_cast<int32_t>(first);
  walk.code = ReadPiece(archive, archive->blockOffset, fileSize, header, cut);
  if (walk.code != 0 && walk.code != ErrEndOfArchive) {
    walk.code = Resynchronise(cursor, archive->blockOffset, fileSize, header, passedGap);
  }
  while (walk.code == 0) {
    if (IsContinuation(header.flags)) {
      // A piece whose entry began in bytes that could not be read, or was stepped over.
      walk.code = Step(cursor, header, passedGap);
      continue;
    }
    cursor.onNextEntry = false;
    if (visit(cursor, header, context) == kEndWalk) {
      walk.code = kEndWalk;
      break;
    }
    if (cursor.onNextEntry) {
      walk.code = cursor.nextCode;
      header = cursor.next;
      continue;
    }
    walk.code = Step(cursor, header, passedGap);
  }
  return walk;
}
