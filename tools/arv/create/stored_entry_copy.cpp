/*
 * Copies an entry's stored bytes from an archive into a temporary file and hands them out again as
 * an EntryReader. Take walks the pieces from the first to the final one, and TakePiece appends the
 * data of each. Read and Rewind work on that file, so they need a Take that succeeded.
 */
#include "tools/arv/create/stored_entry_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/archive_codes.h"
#include "archive/headers.h"
#include "fileservices/file_primitives.h"

namespace arv {
namespace {

// Stays below 65535, the count that marks a failed read, so a full step cannot be mistaken for
// one.
constexpr uint32_t kStep = 32 * 1024;
constexpr uint16_t kWriteFault = 29;  // the DOS code for a write that failed
constexpr uint16_t kReadFault = 30;

// The compressed flag wins if both are set; 0 means neither.
uint32_t MethodOf(uint32_t flags) {
  if ((flags & MethodCompressed) != 0) return MethodCompressed;
  return flags & MethodStored;
}

}  // namespace

StoredEntryCopy::~StoredEntryCopy() {
  if (file_ != nullptr) std::fclose(file_);
}

uint16_t StoredEntryCopy::TakePiece(ArchiveState* archive, const BlockHeader& piece) {
  // The name has no fixed length and sits between the fixed part of the header and the data, so
  // its length is added.
  const int32_t data =
      archive->blockOffset + kBlockHeaderFixedSize + static_cast<int32_t>(std::strlen(piece.name));
  if (FileSeek(archive->handle, data, 0) != data) return LastError != 0 ? LastError : kReadFault;
  std::vector<uint8_t> buffer(kStep);
  for (int32_t left = piece.dataSize; left > 0;) {
    const uint32_t want = std::min<uint32_t>(kStep, static_cast<uint32_t>(left));
    const uint32_t got = FileRead(archive->handle, buffer.data(), want);
    // A short read without a DOS error means the data ends before the size in the header says, so
    // the archive is corrupt.
    if (got != want)
      return got == 65535 && LastError != 0 ? static_cast<uint16_t>(LastError)
                                            : uint16_t{ErrCorrupted};
    if (std::fwrite(buffer.data(), 1, got, file_) != got) return kWriteFault;
    left -= static_cast<int32_t>(got);
  }
  entry_.codedSize += piece.dataSize;
  return 0;
}

uint16_t StoredEntryCopy::Take(ArchiveState* archive, const BlockHeader& first,
                               ProgressCallback callback, uint32_t user) {
  // A second Take drops the data of the one before.
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::tmpfile();
  if (file_ == nullptr) return kWriteFault;
  entry_ = CodedEntry{};
  const uint32_t method = MethodOf(first.flags);
  BlockHeader piece = first;
  for (;;) {
    // The pieces are joined into one stream under one method, so a piece of another method cannot
    // be added.
    if (MethodOf(piece.flags) != method || method == 0) return ErrUnknownMethod;
    if (const uint16_t code = TakePiece(archive, piece); code != 0) return code;
    if (IsFinalPosition(piece.flags)) break;
    const uint16_t code = NextBlock(archive, piece, callback, user);
    // The final piece has not been seen yet, so an archive that ends here is damaged rather than
    // finished.
    if (code != 0) return code == ErrEndOfArchive ? uint16_t{ErrCorrupted} : code;
  }
  // What counts is what the last piece says.
  entry_.entry = {first.name, piece.attributes, piece.dateTime, EntryMethod::Default};
  entry_.compressed = method == MethodCompressed;
  entry_.unpackedSize = piece.unpackedSize;
  entry_.crc = piece.crc;
  // Back to the start, so that the first Read gets the first byte.
  return std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 ? 0 : kWriteFault;
}

bool StoredEntryCopy::Read(uint8_t* into, std::size_t room, std::size_t& got, std::string& why) {
  // Zero bytes with a true return means the end of the data; only a stream error makes it false.
  got = std::fread(into, 1, room, file_);
  if (got == 0 && std::ferror(file_)) {
    why = std::string("cannot read a temporary file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool StoredEntryCopy::Rewind(std::string& why) {
  if (std::fseek(file_, 0, SEEK_SET) == 0) return true;
  why = std::string("cannot read a temporary file: ") + std::strerror(errno);
  return false;
}

}  // namespace arv
