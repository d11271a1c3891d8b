#include "bootstrap/temp_dir.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/unique_name.h"
#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "fileservices/path_kind.h"
#include "platform/dos.h"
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

// Each entry the wipe leaves is named on stderr, one line each, so that nothing stays unsaid.
void NameLeftBehind(const char* hostPath, const char* why, void*) {
  std::string shown;
  for (const char* c = hostPath; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : *c;  // no terminal controls from a name
  }
  std::fprintf(stderr, "Setup: \"%s\" %s.\n", shown.c_str(), why);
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
  // Without the identity taken when it was made, the directory its path leads to now.
  const DirectoryIdentity identity = made != nullptr ? *made : IdentifyDirectory(directory);
  if (!identity.known) {
    LastError = dos::kPathNotFound;
    return;
  }
  const bool removed = RemoveDirectoryTree(directory, identity, NameLeftBehind, nullptr);
  LastError = removed ? 0 : dos::kAccessDenied;
}
