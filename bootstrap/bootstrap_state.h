// The process-wide state of the main sequence: its path buffers, the first error of the run, and
// the configuration block stored inside the program file.
#pragma once

#include <cstdint>

#include "archive/config_block_layout.h"
#include "fileservices/path_helpers.h"
#include "platform/windows/kernel.h"

// In a namespace of their own, so that no name of a test or another layer can hide them.
namespace bootstrap {

extern char ScratchPath[kPathLimit + 1];
extern char LaunchCommand[kPathLimit + 1];
extern char SystemDir[kPathLimit + 1];
extern char ArchivePath[kPathLimit + 1];
extern char TempDir[kPathLimit + 1];

// 0, or the code of the first failure that ends the run.
extern uint16_t ErrorCode;
// Whether this run made TempDir; only then is it wiped at the end.
extern bool TempDirMade;
// The directory made at TempDir, so that the wipe never reaches another one put at its path.
extern DirectoryIdentity TempDirIdentity;
// Where the files of source disk images are unpacked for the installer, beside TempDir; wiped with
// it when SourceDirMade.
extern char SourceDir[kPathLimit + 1];
extern bool SourceDirMade;
extern DirectoryIdentity SourceDirIdentity;

// The configuration block that `arv bind` finds in the program file and fills with the block's
// own offset and that of an appended archive.
extern ConfigBlockLayout Config;

}  // namespace bootstrap
