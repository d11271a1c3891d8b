// Whether an entry is a program, and for which system: read from the headers at the start of its
// data, without writing anything.
#pragma once

#include "archive/archive_access.h"
#include "platform/windows/program_kind.h"

namespace arv {

// The kind of program the entry whose block the archive stands on (as FirstBlock and NextBlock
// leave it) holds, from the first bytes of that piece's data. An entry that cannot be read, or
// whose data is no program, gives NotAProgram. Only the data moves the volume's position; the
// walk goes on from the archive state as before.
ProgramKind EntryProgramKind(ArchiveState* archive);

}  // namespace arv
