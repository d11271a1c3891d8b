#include "bootstrap/temp_dir.h"

#include <cstdio>
#include <cstring>

#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/unique_name.h"
#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "fileservices/path_kind.h"
#include "platform/windows/kernel.h"

namespace {

void CopyPath(char* destination, const char* source) {
  std::snprintf(destination, 256, "%s", source);
}

// Moves the 8-digit value of a unique name by `step` steps, so that a retry made within the same
// tick still gets a name of its own.
void ShiftUniqueName(char* name, uint32_t step) {
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = name[i];
    value = value << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  value += step * 0x9E3779B1u;  // odd, so the steps visit distinct values
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i, value >>= 4) name[i] = kDigits[value & 0xF];
}

}  // namespace

uint16_t MakeTempDir(char* tempDir, char* scratch, DirectoryIdentity* made) {
  char windowsDir[256];
  GetWindowsDirectory(windowsDir, sizeof windowsDir);
  for (int attempt = 0; attempt < kTempDirTries; ++attempt) {
    MakeUniqueName(scratch, "TMP");
    if (attempt > 0) ShiftUniqueName(scratch, static_cast<uint32_t>(attempt));
    CopyPath(tempDir, windowsDir);
    AppendPath(tempDir, scratch);
    DosMakeDir(tempDir);
    if (LastError == 0) {
      if (made != nullptr) *made = IdentifyDirectory(tempDir);
      return 0;
    }
    const uint16_t error = static_cast<uint16_t>(LastError);
    // A name that is taken gets another try; a directory that cannot be made at all does not.
    if (PathKind(tempDir) == kPathIsMissing) return error;
  }
  return kErrNoFreshTempDir;
}

void RemoveTempDir(const char* directory, const DirectoryIdentity* made) {
  // Asked again before every request: the installer may still be running.
  const auto stillOurs = [&] {
    return made == nullptr || SameDirectory(IdentifyDirectory(directory), *made);
  };
  if (!stillOurs()) return;
  char path[256];
  SearchRecord record;
  CopyPath(path, directory);
  AppendPath(path, "*.*");
  DosFindFirst(path, 0x3F, &record);
  while (LastError == 0) {
    CopyPath(path, directory);
    AppendPath(path, record.name);
    if (!stillOurs()) return;
    DosDelete(path);
    DosFindNext(&record);
  }
  if (stillOurs()) DosRemoveDir(directory);
}
