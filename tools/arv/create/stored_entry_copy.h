// An entry of an archive taken over by a rewritten one: the data of its pieces as they are
// stored, gathered into an unnamed temporary file, never decoded and coded again.
#pragma once

#include <cstdio>
#include <string>

#include "archive/archive_access.h"
#include "producer/archive_writer.h"

namespace arv {

class StoredEntryCopy : public EntryReader {
 public:
  StoredEntryCopy() = default;
  ~StoredEntryCopy() override;
  StoredEntryCopy(const StoredEntryCopy&) = delete;
  StoredEntryCopy& operator=(const StoredEntryCopy&) = delete;

  // Reads the entry whose first piece the archive stands on (`first`), following its pieces onto
  // further disks through `callback`. 0, or the archive's code (ErrUnknownMethod for a piece of
  // neither method, a DOS code when the temporary file cannot be written).
  uint16_t Take(ArchiveState* archive, const BlockHeader& first, ProgressCallback callback,
                uint32_t user);
  // What the entry is, once taken.
  const CodedEntry& entry() const { return entry_; }

  bool Read(uint8_t* into, std::size_t room, std::size_t& got, std::string& why) override;
  bool Rewind(std::string& why) override;

 private:
  uint16_t TakePiece(ArchiveState* archive, const BlockHeader& piece);
  std::FILE* file_ = nullptr;
  CodedEntry entry_;
};

}  // namespace arv
