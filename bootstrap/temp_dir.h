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

// Removes the directory with everything in it at any depth: files of every kind, links (never
// followed), read-only entries and subdirectories. Nothing is entered through a link or on
// another device, and only what lies in the directory `made` (or, without it, the one the path
// leads to now) goes: once the path leads anywhere else, the rest is left alone, since the
// installer may have put someone else's files there. Each entry left behind is named on stderr.
// LastError is left at 0 when the directory is gone, else at a DOS error number.
void RemoveTempDir(const char* directory, const DirectoryIdentity* made = nullptr);
