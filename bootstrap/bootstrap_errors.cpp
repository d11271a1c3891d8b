/*
 * Supplies the texts shown for the bootstrap's error codes. Most are fixed, but two live in static
 * buffers that hold a general wording until a failure is named. The two naming functions then
 * write the path at fault into their buffer and return the matching code, so a caller can report
 * and return in one step.
 */
#include "bootstrap/bootstrap_errors.h"

#include <cstdio>

#include "fileservices/error_texts.h"

namespace {

char missingArchiveText[256] = "Archive not found";
char sourceDiskText[256] = "Source disk cannot be read";

}  // namespace

void RegisterBootstrapErrors() {
  RegisterErrorText(kErrCommandTooLong, "Command line longer than 255 characters");
  RegisterErrorText(kErrNoInterpreter, "Program interpreter not found");
  RegisterErrorText(kErrNoWine, "Windows program, and Wine is not installed");
  RegisterErrorText(kErrCannotRun, "Program cannot be run");
  RegisterErrorText(kErrNoFreshTempDir, "No new temporary directory could be made");
  RegisterErrorText(kErrNeedsWine32, "16-bit Windows program: needs Wine with 32-bit support");
  RegisterErrorText(kErrNoArchive, missingArchiveText);
  RegisterErrorText(kErrSourceDisk, sourceDiskText);
}

// The %.2s prints just the first two characters of the path, its drive: A:\X.ARC gives "no disk in
// A:". Longer texts are cut to 255 characters.
uint16_t NameMissingArchive(const char* archivePath, bool noDisk) {
  if (noDisk) {
    std::snprintf(missingArchiveText, sizeof missingArchiveText, "%s not found: no disk in %.2s",
                  archivePath, archivePath);
  } else {
    std::snprintf(missingArchiveText, sizeof missingArchiveText, "%s not found", archivePath);
  }
  return kErrNoArchive;
}

uint16_t NameSourceDiskFailure(int disk, const char* path, uint16_t code, const char* detail) {
  // A non-empty detail takes precedence over the general text of the code.
  const char* why = detail != nullptr && *detail != '\0' ? detail : ErrorText(code);
  if (disk > 0) {
    std::snprintf(sourceDiskText, sizeof sourceDiskText, "Disk %d (%s) cannot be read: %s", disk,
                  path, why);
  } else {
    std::snprintf(sourceDiskText, sizeof sourceDiskText, "%s could not be unpacked: %s", path, why);
  }
  return kErrSourceDisk;
}
