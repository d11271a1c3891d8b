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
};

// Registers the texts above (after ClearErrorTexts).
void RegisterBootstrapErrors();
// Makes the text of kErrNoArchive name `archivePath`; `noDisk` tells that its drive has no disk
// at all. Returns kErrNoArchive.
uint16_t NameMissingArchive(const char* archivePath, bool noDisk);
