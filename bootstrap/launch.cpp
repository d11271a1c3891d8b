#include "bootstrap/launch.h"

#include <charconv>
#include <cstring>

#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/bootstrap_state.h"
#include "bootstrap/unique_name.h"
#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "fileservices/path_kind.h"
#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "platform/windows/messages.h"

using bootstrap::Config;
using bootstrap::LaunchCommand;
using bootstrap::ScratchPath;
using bootstrap::TempDir;

namespace {

// Appends `text` to the command being built in `buffer` (256 bytes); false, leaving the buffer
// as it was, when the result would exceed 255 characters.
bool AppendChecked(char* buffer, const char* text) {
  const size_t length = std::strlen(buffer);
  const size_t more = std::strlen(text);
  if (length + more > kPathLimit) return false;
  std::memcpy(buffer + length, text, more + 1);
  return true;
}

uint16_t CodeOfStartFailure(ExecFailure failure, int16_t execCode) {
  switch (failure) {
    case ExecFailure::kFileNotFound:
      return dos::kFileNotFound;
    case ExecFailure::kPathNotFound:
      return dos::kPathNotFound;
    case ExecFailure::kAccessDenied:
      return dos::kAccessDenied;
    case ExecFailure::kOutOfMemory:
      return dos::kNotEnoughMemory;
    case ExecFailure::kBadFormat:
      return dos::kInvalidFormat;
    case ExecFailure::kNoWine:
      return kErrNoWine;
    case ExecFailure::kNoInterpreter:
      return kErrNoInterpreter;
    case ExecFailure::kOther:
      return kErrCannotRun;
    case ExecFailure::kNone:
      break;
  }
  return execCode == kExecFileNotFound || execCode == kExecPathNotFound ||
                 execCode == kExecAccessDenied || execCode == kExecNoMemory ||
                 execCode == kExecBadFormat
             ? static_cast<uint16_t>(execCode)
             : static_cast<uint16_t>(kErrCannotRun);
}

// The own file name as one argument: a blank (or tab, or quote) would split it, so each becomes
// '_', as the name's 8.3 form shows other characters DOS cannot hold ("SETUP (1.EXE" gives
// "SETUP_(1.EXE").
void MapArgumentBreakers(char* name) {
  for (char* c = name; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '\t' || *c == '"') *c = '_';
  }
}

}  // namespace

bool IsModuleLoaded(uint16_t module) {
  if (!IsSelectorReadable(module)) return false;
  return ReadSelectorWord(module, 0) == 0x454E;
}

int16_t RunAndWait(const char* commandLine, uint16_t show, LaunchOutcome* outcome) {
  LaunchOutcome local;
  LaunchOutcome& result = outcome ? *outcome : local;
  result = LaunchOutcome{};
  const uint16_t instance = WinExec(commandLine, show);
  if (instance < 32) {
    result.failure = LastExecFailure();
    return static_cast<int16_t>(instance);
  }
  result.started = true;
  result.instance = instance;
  MSG message;
  for (;;) {
    if (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        result.quit = true;
        result.quitCode = message.wParam;
        result.quitSignal = QuitSignal();
        GetInstanceExit(instance, &result.exit);
        return -1;
      }
      TranslateMessage(&message);
      DispatchMessage(&message);
      continue;
    }
    if (!IsModuleLoaded(GetModuleHandle(static_cast<HINSTANCE>(instance)))) {
      GetInstanceExit(instance, &result.exit);
      return 0;
    }
  }
}

uint16_t LaunchInstaller(LaunchOutcome* outcome) {
  LaunchOutcome local;
  LaunchOutcome& result = outcome ? *outcome : local;
  result = LaunchOutcome{};

  // Room for a backslash and a fresh 12-character name as well as for SETUPMN.EXE.
  if (std::strlen(TempDir) + 13 > kPathLimit) return kErrCommandTooLong;
  std::strcpy(LaunchCommand, TempDir);
  AppendPath(LaunchCommand, "SETUPMN.EXE");
  if (PathKind(LaunchCommand) != kPathIsFile) return dos::kFileNotFound;

  if (GetModuleHandle("SETUPMN") != 0) {
    // A program of the installer's name is loaded; this one must be told apart from it.
    std::strcpy(ScratchPath, LaunchCommand);
    char* name = ScratchPath + (FileNamePart(ScratchPath) - ScratchPath);
    MakeUniqueName(name, "EXE");
    DosRename(LaunchCommand, ScratchPath);
    std::strcpy(LaunchCommand, ScratchPath);
  }

  char program[256];
  std::strcpy(program, LaunchCommand);
  GetModuleFileName(CurrentInstance(), ScratchPath, 255);
  MapArgumentBreakers(ScratchPath + (FileNamePart(ScratchPath) - ScratchPath));
  char offset[16] = {};
  std::to_chars(offset, offset + sizeof offset - 1, static_cast<int32_t>(Config.SelfOffset));
  if (!AppendChecked(LaunchCommand, " /F:") ||
      !AppendChecked(LaunchCommand, FileNamePart(ScratchPath)) ||
      !AppendChecked(LaunchCommand, " /S:") || !AppendChecked(LaunchCommand, offset) ||
      !AppendChecked(LaunchCommand, " ") || !AppendChecked(LaunchCommand, CommandLineText())) {
    return kErrCommandTooLong;
  }

  // Read before the start: the installer may remove its own file.
  const bool sixteenBit = ProgramKindOf(program) == ProgramKind::Windows16;
  const int16_t waited = RunAndWait(LaunchCommand, SW_SHOWNORMAL, &result);
  if (!result.started) return CodeOfStartFailure(result.failure, waited);
  // Wine without its 32-bit part starts, fails on a 16-bit program and ends with a status like
  // any installer's; only then is the reason worth telling.
  if (sixteenBit && result.exit.ended && result.exit.exited && result.exit.exitCode != 0 &&
      !WineRuns32BitPrograms()) {
    return kErrNeedsWine32;
  }
  return 0;
}

int RunExitStatus(uint16_t errorCode, const LaunchOutcome& outcome) {
  if (outcome.quit) return outcome.quitSignal ? 128 + outcome.quitSignal : outcome.quitCode;
  if (errorCode != 0) return 1;
  if (outcome.exit.ended && outcome.exit.exited) return outcome.exit.exitCode;
  if (outcome.exit.ended && outcome.exit.termSignal) return 128 + outcome.exit.termSignal;
  return 0;
}
