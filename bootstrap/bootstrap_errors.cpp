#include "bootstrap/bootstrap_errors.h"

#include "fileservices/error_texts.h"

void RegisterBootstrapErrors() {
  RegisterErrorText(ErrCommandTooLong, "Command line longer than 255 characters");
  RegisterErrorText(ErrNoInterpreter, "Program interpreter not found");
  RegisterErrorText(ErrNoWine, "Windows program, and Wine is not installed");
  RegisterErrorText(ErrCannotRun, "Program cannot be run");
  RegisterErrorText(ErrNoFreshTempDir, "No new temporary directory could be made");
  RegisterErrorText(ErrNeedsWine32, "16-bit Windows program: needs Wine with 32-bit support");
}
