#include "bootstrap/bootstrap_errors.h"

#include "fileservices/error_texts.h"

void RegisterBootstrapErrors() {
  RegisterErrorText(kErrCommandTooLong, "Command line longer than 255 characters");
  RegisterErrorText(kErrNoInterpreter, "Program interpreter not found");
  RegisterErrorText(kErrNoWine, "Windows program, and Wine is not installed");
  RegisterErrorText(kErrCannotRun, "Program cannot be run");
  RegisterErrorText(kErrNoFreshTempDir, "No new temporary directory could be made");
  RegisterErrorText(kErrNeedsWine32, "16-bit Windows program: needs Wine with 32-bit support");
}
