// Existence test, directory creation, full-path expansion and file stamps.
#pragma once

#include <cstdint>

enum PathKindResult : int16_t { kPathIsMissing = -1, kPathIsFile = 0, kPathIsDirectory = 1 };

char* ExpandPath(char* destination, const char* path);  // destination has room for 80 bytes
int16_t PathKind(const char* path);
uint16_t MakePath(const char* path);
void SetEntryAttributes(const char* path, uint8_t attributes);
void SetEntryTime(const char* path, uint32_t dateTime);
