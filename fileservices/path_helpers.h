// Text operations on DOS paths; none touches the disk or LastError.
// Helpers that return a position return a pointer into the text they were given.
#pragma once

#include <cstddef>

// The longest path, command line or counted name a buffer holds: 255 characters and a NUL.
inline constexpr std::size_t kPathLimit = 255;

char* AppendPath(char* path, const char* name);  // path has room for 256 bytes
char* StripTrailingBackslash(char* path);
const char* FileNamePart(const char* path);
const char* ExtensionPart(const char* path);
bool HasWildcards(const char* path);
char* DirectoryPart(char* destination, const char* path);  // at most 67 characters
char* NamePart(char* destination, const char* path);       // at most 8 characters
char* CopyExtension(char* destination, const char* path);
char* CopyFileNamePart(char* destination, const char* path);
bool MatchFileSpec(const char* name, const char* pattern);
bool MatchField(const char* nameField, const char* patternField);
