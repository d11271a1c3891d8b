// The bootstrap's own error codes, with texts that say why a run could not go on.
#pragma once

#include <cstdint>

enum BootstrapError : uint16_t {
  kErrCommandTooLong = 520,  // the installer's command line would exceed 255 characters
  kErrNoInterpreter = 521,   // the installer's #! interpreter or loader is missing
  kErrNoWine = 522,          // the installer is a Windows program and there is no Wine
  kErrCannotRun = 523,       // the installer could not be started for another reason
  kErrNoFreshTempDir = 524,  // every name tried for the temporary directory was taken
  kErrNeedsWine32 = 525,     // a 16-bit installer, and Wine here runs only 64-bit programs
  kErrNoArchive = 526,       // the archive is not on the source disk (its text names it)
  kErrSourceDisk = 527,      // a source disk image could not be unpacked (its text names it)
};

// Registers the texts above (after ClearErrorTexts).
void RegisterBootstrapErrors();
// Makes the text of kErrNoArchive name `archivePath`; `noDisk` tells that its drive has no disk
// at all. Returns kErrNoArchive.
uint16_t NameMissingArchive(const char* archivePath, bool noDisk);
// Makes the text of kErrSourceDisk name the disk `disk` (0: the host directory refused the file
// `path`), its image `path` and why: `detail`, else the text of the DOS error `code`. Returns
// kErrSourceDisk.
uint16_t NameSourceDiskFailure(int disk, const char* path, uint16_t code, const char* detail);
