// Starting the installer from the temporary directory and waiting until it has ended.
#pragma once

#include <cstdint>

#include "platform/windows/kernel.h"

// What became of one start and wait, beyond RunAndWait's result.
struct LaunchOutcome {
  bool started = false;
  HINSTANCE instance = 0;
  ExecFailure failure = ExecFailure::kNone;  // why the start failed
  bool quit = false;                         // WM_QUIT ended the wait
  int quitCode = 0;                          // its wParam
  int quitSignal = 0;                        // the signal behind it, 0 for none
  InstanceExit exit;                         // how the installer ended, once it has
};

// Starts `commandLine` with `show` and services the message queue until the program's module has
// left memory. Returns WinExec's code (below 32) when the start failed, -1 when WM_QUIT arrived
// (the program keeps running), 0 when the program has ended. `outcome` (optional) gets the rest.
int16_t RunAndWait(const char* commandLine, uint16_t show, LaunchOutcome* outcome = nullptr);

// True when `module` is a readable selector whose first word is "NE".
bool IsModuleLoaded(uint16_t module);

// Starts SETUPMN.EXE from TempDir with the command line
//   <program> /F:<own file name> /S:<SelfOffset> <own argument text>
// and waits for it. The program file gets a fresh name first when a module SETUPMN is already
// loaded. Returns 0 when it ran (also when the wait ended with WM_QUIT); 2 when the program file
// is missing; kErrCommandTooLong when the command line would not fit in 255 characters (nothing is
// started); when the start failed, a code whose text says why; kErrNeedsWine32 when a 16-bit
// Windows installer ended in a failure under a Wine that cannot start 32-bit programs. The own
// file name after /F: has each blank turned into '_', so that it stays one argument.
uint16_t LaunchInstaller(LaunchOutcome* outcome = nullptr);

// The process exit status of a run: 128 + the signal when a signal ended the wait (a plain
// WM_QUIT gives its exit code); else 1 when an error message was shown (`errorCode` not 0); else
// the installer's own exit status (128 + the signal that killed it); 0 when nothing ran.
int RunExitStatus(uint16_t errorCode, const LaunchOutcome& outcome);
