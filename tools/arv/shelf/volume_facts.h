// What one volume of an archive holds, read from its headers alone: its disk number and place in
// the set, the entries that begin on it, the entries it shares with the disks beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace arv {

struct VolumeFacts {
  int64_t offset = 0;  // where its volume header stands in the file
  uint16_t disk = 0;
  uint32_t position = 0;  // the volume header's position bits (PosOnly, PosFirst, ...)
  long entries = 0;       // entries whose first piece is on it
  long pieces = 0;        // blocks
  std::optional<std::string> continuedFrom;  // the entry begun on an earlier disk that opens it
  std::optional<std::string> continues;      // the entry left open at its end
  std::string damage;  // why the chain of blocks broke off before the end; empty when whole
  std::optional<std::string> cutEntry;  // the entry the volume ends inside (damage names it last)
};

// Reads the volume whose header stands at `offset` of the open DOS handle: 0, or the code of a
// header that is no volume header (ErrNotArchive, ...). A broken chain after a sound volume header
// is told in `damage`.
uint16_t ReadVolumeFacts(int16_t handle, int64_t offset, VolumeFacts& out);

// "only", "first", "middle", "last", or "unknown" for position bits that name none.
const char* PositionWord(uint32_t position);

}  // namespace arv
