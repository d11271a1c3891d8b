#include "bootstrap/bootstrap_errors.h"

#include <cstdio>

#include "fileservices/error_texts.h"

namespace {

char missingArchiveText[256] = "Archive not found";

}  // namespace

void RegisterBootstrapErrors() {
  RegisterErrorText(kErrCommandTooLong, "Command line longer than 255 characters");
  RegisterErrorText(kErrNoInterpreter, "Program interpreter not found");
  RegisterErrorText(kErrNoWine, "Windows program, and Wine is not installed");
  RegisterErrorText(kErrCannotRun, "Program cannot be run");
  RegisterErrorText(kErrNoFreshTempDir, "No new temporary directory could be made");
  RegisterErrorText(kErrNeedsWine32, "16-bit Windows program: needs Wine with 32-bit support");
  RegisterErrorText(kErrNoArchive, missingArchiveText);
}

uint16_t NameMissingArchive(const char* archivePath, bool noDisk) {
  if (noDisk) {
    std::snprintf(missingArchiveText, sizeof missingArchiveText, "%s not found: no disk in %.2s",
                  archivePath, archivePath);
  } else {
    std::snprintf(missingArchiveText, sizeof missingArchiveText, "%s not found", archivePath);
  }
  return kErrNoArchive;
}
