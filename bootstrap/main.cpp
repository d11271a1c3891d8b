// setup: unpacks the installer beside it (or bound into it) into a fresh temporary directory,
// runs it, waits for it and wipes the directory again.
#include "bootstrap/main_sequence.h"

int main(int argc, char** argv) {
  if (!StartUp(argc, argv)) return kTaskStartFailed;
  return RunMainSequence();
}
