#include "archive/archive_access.h"

#include <cstring>
#include <string_view>

#include "archive/archive_codes.h"
#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace {

constexpr uint16_t kOpenShared = 0x20;     // read access, deny write to others
constexpr uint16_t kOpenExclusive = 0x12;  // read/write access, deny all to others
constexpr uint8_t kFromStart = 0;
constexpr uint8_t kFromEnd = 2;

void StoreLowerCasePath(char* destination, const char* path) {
  size_t n = 0;
  for (; n < kPathLimit && path[n] != '\0'; ++n) {
    char c = path[n];
    destination[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  destination[n] = '\0';
}

void ResetState(ArchiveState* archive) {
  std::memset(archive, 0, sizeof *archive);
  archive->handle = -1;
  archive->volumeSize = -1;
}

bool IsArchiveMagic(const BlockHeader& header) {
  return header.magic[0] == kArchiveMagic[0] && header.magic[1] == kArchiveMagic[1];
}

}  // namespace

uint16_t OpenVolume(ArchiveState* archive, const char* path, bool shared, int32_t startOffset) {
  StoreLowerCasePath(archive->path, path);
  archive->shared = shared;
  archive->volumeSize = -1;

  archive->handle =
      FileOpen(std::string_view(archive->path), shared ? kOpenShared : kOpenExclusive);
  if (archive->handle == -1) return dos::kAccessDenied;

  if (FileSeek(archive->handle, startOffset, kFromStart) == -1) {
    FileClose(archive->handle);
    archive->handle = -1;
    return ErrCorrupted;
  }
  uint16_t code = ReadArchiveHeader(archive->handle, archive->header);
  // A first block inside the volume header itself (a header cut short reads headerSize 0)
  // would find "ARCV" there and pass a damaged volume for an empty one.
  if (code == 0 && archive->header.headerSize < kArchiveHeaderSize) code = ErrCorrupted;
  if (code != 0) {
    FileClose(archive->handle);
    archive->handle = -1;
    return code;
  }
  archive->startOffset = startOffset;
  archive->blockOffset = startOffset + archive->header.headerSize;
  return 0;
}

uint16_t OpenArchive(const char* path, ArchiveState** archive, bool shared, int32_t startOffset) {
  auto* state = static_cast<ArchiveState*>(AllocBlock(sizeof(ArchiveState)));
  if (state == nullptr) {
    *archive = nullptr;
    return dos::kNotEnoughMemory;
  }
  ResetState(state);
  uint16_t code = OpenVolume(state, path, shared, startOffset);
  if (code != 0) {
    FreeBlock(state);
    *archive = nullptr;
    return code;
  }
  *archive = state;
  return 0;
}

void CloseArchive(ArchiveState* archive) {
  if (archive == nullptr) return;
  if (archive->handle != -1) FileClose(archive->handle);
  ResetState(archive);
  FreeBlock(archive);
}

uint16_t ReadBlockAt(ArchiveState* archive, int32_t offset, BlockHeader& header) {
  std::memset(&header, 0, sizeof header);
  // A failed change of disk leaves no volume: there is no file to read from.
  if (archive->handle == -1) return ErrDiskAccess;

  // Looked at once a volume: the walk reads every block header against it.
  if (archive->volumeSize == -1) archive->volumeSize = FileSeek(archive->handle, 0, kFromEnd);
  const int32_t size = archive->volumeSize;
  if (size == -1) return ErrCorrupted;
  if (offset == size) return ErrEndOfArchive;

  uint16_t code = ReadBlockHeaderAt(archive->handle, offset, header);
  if (code == ErrBlockHeader && IsArchiveMagic(header)) return ErrEndOfArchive;
  if (code != 0) return code;

  // Sizes are signed 32-bit in the file; the sum is taken wide so that no value can wrap.
  int64_t next = int64_t{offset} + header.headerSize + header.dataSize;
  if (next > size) return ErrCorrupted;
  // A block that does not move the walk forward (or hands a negative size to the transfer)
  // would make the walk stand still or go back for ever.
  if (header.dataSize < 0 || next <= offset) return ErrCorrupted;
  return 0;
}

uint16_t FirstBlock(ArchiveState* archive, BlockHeader& header) {
  archive->blockOffset = archive->startOffset + archive->header.headerSize;
  return ReadBlockAt(archive, archive->blockOffset, header);
}

uint16_t NextBlock(ArchiveState* archive, BlockHeader& header, ProgressCallback callback,
                   uint32_t user) {
  uint16_t code = ReadBlockAt(archive, archive->blockOffset, header);
  if (code != 0) return code;
  return NextBlockAfter(archive, header, callback, user);
}

uint16_t NextBlockAfter(ArchiveState* archive, BlockHeader& header, ProgressCallback callback,
                        uint32_t user) {
  archive->blockOffset += header.headerSize + header.dataSize;

  uint16_t code = ReadBlockAt(archive, archive->blockOffset, header);
  if (code != ErrEndOfArchive) return code;

  code = NextDisk(archive, callback, user);
  if (code != 0) return code;
  return ReadBlockAt(archive, archive->blockOffset, header);
}

uint16_t NextDisk(ArchiveState* archive, ProgressCallback callback, uint32_t user) {
  if (archive->handle == -1) return ErrDiskAccess;  // no volume, so no disk to follow
  if (IsFinalPosition(archive->header.flags)) return ErrEndOfArchive;

  char path[256];
  std::memcpy(path, archive->path, sizeof path);
  bool shared = archive->shared;
  uint16_t diskNumber = archive->header.diskNumber;
  uint16_t wanted = static_cast<uint16_t>(diskNumber + 1);

  FileClose(archive->handle);
  ResetState(archive);

  bool insert = callback != nullptr && callback(nullptr, ProgressRetry, path, wanted, user);
  if (!insert) return ErrDiskAccess;

  uint16_t code = OpenVolume(archive, path, shared, 0);
  if (archive->header.diskNumber != wanted) return ErrDiskAccess;
  return code;
}
