// The whole life of the bootstrap: start-up, then one straight run from the progress window to
// the end of the installer, the wiping of the temporary directory and at most one message.
#pragma once

#include <cstdint>

#include "bootstrap/launch.h"

// The extraction patterns, and the library looked for in the system directory.
inline constexpr const char* kInstallerPattern = "SETUP*.*";
inline constexpr const char* kBillboardPattern = "BBRD*.BMP";
inline constexpr const char* kControlsLibrary = "CTL3DV2.DLL";
inline constexpr const char* kSeparateArchive = "SETUPMN.ARV";
inline constexpr const char* kErrorFormat = "Unable to start installer.\rError \"%s\".";
inline constexpr const char* kErrorCaption = "Setup";

// The exit status of a process whose task could not be started.
inline constexpr int kTaskStartFailed = 255;

// Starts the task (instance, command-line text, drives, quit signals), then makes the error
// texts known and resets the decoder. False when the task cannot be started.
bool StartUp(int argc, const char* const* argv);
// The same for a given host program file (tests).
bool StartUpAs(const char* programHostPath, int argc, const char* const* argv);

// Where the main sequence reads the DOS path of its own program file: GetModuleFileName of the
// running instance, unless another source is installed (a test's network path, say).
struct ModulePathSource {
  int (*read)(char* buffer, int size, void* context);
  void* context;
};
// Installs `source` (a null read means GetModuleFileName) and returns the one in use before.
ModulePathSource SetModulePathSource(ModulePathSource source);

// Runs the main sequence after StartUp and returns the process exit status: the installer's own
// status when it ran to its end, 1 when the error message was shown, 128 + the signal when a
// quit signal stopped the run. `outcome` (optional) gets what became of the launch.
int RunMainSequence(LaunchOutcome* outcome = nullptr);
