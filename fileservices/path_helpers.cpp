#include "fileservices/path_helpers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t kDirectoryLimit = 67;
constexpr std::size_t kNameLimit = 8;
constexpr std::size_t kNameFieldWidth = 8;
constexpr std::size_t kExtensionFieldWidth = 4;  // the dot counts
constexpr std::size_t kExtensionFieldRoom = 5;   // the dot and at most four more

char* CopyAtMost(char* destination, const char* source, std::size_t count) {
  std::size_t n = 0;
  while (n < count && source[n] != '\0') {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = '\0';
  return destination;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class FieldVerdict { kStar, kDiffers, kUndecided };

// Walks the positions both fields have; an asterisk in the pattern field settles the match.
FieldVerdict CompareCommonPositions(const char* a, const char* b) {
  std::size_t n = std::min(std::strlen(a), std::strlen(b));
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] == '*') return FieldVerdict::kStar;
    if (a[i] != b[i] && b[i] != '?') return FieldVerdict::kDiffers;
  }
  return FieldVerdict::kUndecided;
}

// A name or extension field of MatchFileSpec. An extension longer than the room of its field
// is held by its first five characters and marked as overlong.
struct MatchFields {
  char name[kNameFieldWidth + 1];
  char extension[kExtensionFieldRoom + 1];
  bool overlong;
};

void FillFields(MatchFields& fields, const char* path) {
  NamePart(fields.name, path);
  const char* extension = ExtensionPart(path);
  if (*extension == '\0') extension = ".";
  fields.overlong = std::strlen(extension) > kExtensionFieldRoom;
  CopyAtMost(fields.extension, extension, kExtensionFieldRoom);

  std::size_t length = std::strlen(fields.name);
  while (length < kNameFieldWidth) fields.name[length++] = ' ';
  fields.name[length] = '\0';
  length = std::strlen(fields.extension);
  while (length < kExtensionFieldWidth) fields.extension[length++] = ' ';
  fields.extension[length] = '\0';

  for (char* c = fields.name; *c != '\0'; ++c) *c = LowerAscii(*c);
  for (char* c = fields.extension; *c != '\0'; ++c) *c = LowerAscii(*c);
}

}  // namespace

char* AppendPath(char* path, const char* name) {
  if (*name == '\\') ++name;
  std::size_t length = std::strlen(path);
  // Whatever does not fit the 256-byte buffer is cut off.
  if (length > 0 && path[length - 1] != '\\' && length < kPathLimit) path[length++] = '\\';
  while (*name != '\0' && length < kPathLimit) path[length++] = *name++;
  path[length] = '\0';
  return path;
}

char* StripTrailingBackslash(char* path) {
  std::size_t length = std::strlen(path);
  if (length <= 1 || path[length - 1] != '\\') return path;
  if (length == 3 && path[1] == ':') return path;  // a drive root keeps its backslash
  path[length - 1] = '\0';
  return path;
}

const char* FileNamePart(const char* path) {
  const char* separator = std::strrchr(path, '\\');
  if (separator == nullptr) separator = std::strrchr(path, ':');
  return separator == nullptr ? path : separator + 1;
}

const char* ExtensionPart(const char* path) {
  const char* name = FileNamePart(path);
  const char* dot = std::strchr(name, '.');
  return dot == nullptr ? name + std::strlen(name) : dot;
}

bool HasWildcards(const char* path) {
  const char* name = FileNamePart(path);
  return std::strchr(name, '*') != nullptr || std::strchr(name, '?') != nullptr;
}

char* DirectoryPart(char* destination, const char* path) {
  std::size_t length = static_cast<std::size_t>(FileNamePart(path) - path);
  return CopyAtMost(destination, path, std::min(length, kDirectoryLimit));
}

char* NamePart(char* destination, const char* path) {
  const char* name = FileNamePart(path);
  std::size_t length = static_cast<std::size_t>(ExtensionPart(path) - name);
  return CopyAtMost(destination, name, std::min(length, kNameLimit));
}

char* CopyExtension(char* destination, const char* path) {
  return std::strcpy(destination, ExtensionPart(path));
}

char* CopyFileNamePart(char* destination, const char* path) {
  return std::strcpy(destination, FileNamePart(path));
}

bool MatchField(const char* nameField, const char* patternField) {
  switch (CompareCommonPositions(nameField, patternField)) {
    case FieldVerdict::kStar:
      return true;
    case FieldVerdict::kDiffers:
      return false;
    case FieldVerdict::kUndecided:
      break;
  }
  return std::strlen(nameField) == std::strlen(patternField);
}

// An extension longer than five characters (dot included) does not fit its field, so only its
// first five are compared: such a field matches only when the pattern field's asterisk stands
// within the positions compared. Two overlong extensions never match each other by their
// letters alone, and nothing is ever written past the fields.
bool MatchFileSpec(const char* name, const char* pattern) {
  MatchFields nameFields;
  MatchFields patternFields;
  FillFields(nameFields, name);
  FillFields(patternFields, pattern);
  if (!MatchField(nameFields.name, patternFields.name)) return false;
  if (nameFields.overlong || patternFields.overlong) {
    return CompareCommonPositions(nameFields.extension, patternFields.extension) ==
           FieldVerdict::kStar;
  }
  return MatchField(nameFields.extension, patternFields.extension);
}
