// The run's temporary directory under the Windows directory.
#pragma once

#include <cstdint>

#include "platform/windows/kernel.h"

// How many names MakeTempDir tries before it gives up.
constexpr int kTempDirTries = 16;

// Makes a new directory named by MakeUniqueName (extension TMP) under the Windows directory and
// leaves its path in `tempDir` (256 bytes); `scratch` (256 bytes) is used for the name. A name
// that is already taken is never used: another one is formed, up to kTempDirTries times.
// Returns 0 when this call made the directory; otherwise a DOS error number, or
// kErrNoFreshTempDir when every name was taken. Then nothing at `tempDir` belongs to the run.
// `made` (optional) gets the identity of the directory made.
uint16_t MakeTempDir(char* tempDir, char* scratch, DirectoryIdentity* made = nullptr);

// Deletes every file it can in `directory`, then removes the directory. Subdirectories and
// read-only files stay, and the directory with them. Reports nothing; LastError is left at the
// outcome of the final remove request. With `made`, only what lies in that very directory goes:
// once the path leads anywhere else (another directory, a symlink, nothing), the rest is left
// alone, since the installer may have put someone else's files there.
void RemoveTempDir(const char* directory, const DirectoryIdentity* made = nullptr);
