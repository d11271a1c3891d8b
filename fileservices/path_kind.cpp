// Full-path expansion, the existence test, directory creation and file stamps.
//
// On this host no drive can be without its medium, so PathKind needs no critical-error mode
// around the expansion.
#include "fileservices/path_kind.h"

#include <cstring>

#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "platform/dos.h"

namespace {

// Turns DOS paths into full upper-case paths and answers existence questions on them. ExpandPath
// builds its result in a Text, folding dots after each component, and copies at most 79 characters
// out. PathKind expands a path before searching for it and reports through LastError why nothing
// was found. MakePath leans on both, testing and creating one level at a time, while the two stamp
// functions take the caller's path unexpanded.
constexpr std::size_t kExpandedLimit = 79;
// Room for a drive, the longest current directory and a 255-character rest, so that ".." sees
// the same text as with unbounded room; longer input is cut here.
constexpr std::size_t kWorkRoom = 512;
constexpr uint8_t kSearchAllButLabels = 0x37;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Upper case in the Windows character set.
char AnsiUpperChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // 0xF7 is the division sign amid the lower-case letters, so it stays as it is.
  if ((byte >= 'a' && byte <= 'z') || (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7)) {
    return static_cast<char>(byte - 0x20);
  }
  if (byte == 0x9A || byte == 0x9C || byte == 0x9E) return static_cast<char>(byte - 0x10);
  if (byte == 0xFF) return static_cast<char>(0x9F);
  return c;
}

struct Text {
  char bytes[kWorkRoom];
  std::size_t length = 0;
  void Put(char c) {
    // Input past 511 bytes is dropped silently; the text carries no NUL, so readers must go by
    // length.
    if (length < kWorkRoom - 1) bytes[length++] = c;
  }
  bool EndsWith(const char* tail) const {
    std::size_t n = std::strlen(tail);
    return length >= n && std::memcmp(bytes + length - n, tail, n) == 0;
  }
};

// Drops "\." and resolves "\.." at the end of the text, as after each component.
void FoldDots(Text& text) {
  if (text.EndsWith("\\.")) {
    text.length -= 2;
  } else if (text.EndsWith("\\..")) {
    text.length -= 3;
    // At a drive root there is no parent to remove: "C:\.." becomes "C:" and stays there, whereas
    // "C:\A\B\.." loses "B" as well and becomes "C:\A".
    if (text.length > 0 && text.bytes[text.length - 1] != ':') {
      while (text.length > 0 && text.bytes[text.length - 1] != '\\') --text.length;
      if (text.length > 0) --text.length;
    }
  }
}

}  // namespace

char* ExpandPath(char* destination, const char* path) {
  if (path == nullptr) path = "";
  Text text;
  const char* rest = path;
  char letter;
  if (path[0] != '\0' && path[1] == ':') {
    letter = (path[0] >= 'a' && path[0] <= 'z') ? static_cast<char>(path[0] - 0x20) : path[0];
    rest = path + 2;
  } else {
    letter = static_cast<char>('A' + dos::GetCurrentDrive());
  }
  text.Put(letter);
  text.Put(':');
  if (!IsSeparator(rest[0])) {
    text.Put('\\');
    char current[64];
    // 'A' gives 1. DOS takes 0 as the default drive, so the letter '@', which gives 0, must not
    // reach the query.
    const auto driveNumber = static_cast<uint8_t>(static_cast<unsigned char>(letter) - 'A' + 1);
    if (driveNumber != 0 && dos::GetCurrentDirectory(driveNumber, current).ok &&
        current[0] != '\0') {
      for (const char* c = current; *c != '\0'; ++c) text.Put(*c);
      text.Put('\\');
    }
  }
  const char* p = rest;
  while (true) {
    // Trims each component to 8.3 form: "longfilename.text" becomes "longfile.tex". Every dot
    // starts a new count of 3.
    std::size_t kept = 0, limit = 8;
    for (; *p != '\0' && !IsSeparator(*p); ++p) {
      if (*p == '.') {
        text.Put('.');
        kept = 0;
        limit = 3;
      } else if (kept < limit) {
        text.Put(*p);
        ++kept;
      }
    }
    // Must run before the next separator is added, because it matches dots only at the very end of
    // the text.
    FoldDots(text);
    if (*p == '\0') break;
    text.Put('\\');
    ++p;
  }
  // A path folded back to the bare drive gets its root backslash again, so the result has at least
  // 3 characters.
  if (text.length > 0 && text.bytes[text.length - 1] == ':') text.Put('\\');
  std::size_t length = text.length < kExpandedLimit ? text.length : kExpandedLimit;
  for (std::size_t i = 0; i < length; ++i) destination[i] = AnsiUpperChar(text.bytes[i]);
  destination[length] = '\0';
  return destination;
}

int16_t PathKind(const char* path) {
  LastError = 0;
  char expanded[kExpandedLimit + 1];
  ExpandPath(expanded, path);
  if (!IsDriveValid(expanded[0])) {
    LastError = dos::kInvalidDrive;
    return kPathIsMissing;
  }
  // A drive root such as "C:\" has no directory entry that a search could find.
  if (std::strlen(expanded) == 3) return kPathIsDirectory;
  StripTrailingBackslash(expanded);
  SearchRecord record{};
  DosFindFirst(expanded, kSearchAllButLabels, &record);
  if (LastError == 0) {
    // A pattern counts as a file even when its first match is a directory.
    return (record.attribute & kAttrDirectory) != 0 && !HasWildcards(expanded) ? kPathIsDirectory
                                                                               : kPathIsFile;
  }
  if (LastError == dos::kNoMoreFiles) {
    // The caller's text is examined because the expanded copy has lost its trailing backslash: a
    // missing "C:\X\" gives path not found, "C:\X" file not found.
    const std::size_t length = path == nullptr ? 0 : std::strlen(path);
    const bool endsInSeparator = length > 0 && IsSeparator(path[length - 1]);
    LastError = endsInSeparator ? dos::kPathNotFound : dos::kFileNotFound;
  }
  return kPathIsMissing;
}

uint16_t MakePath(const char* path) {
  if (PathKind(path) == kPathIsDirectory) return 0;
  char expanded[kExpandedLimit + 1];
  ExpandPath(expanded, path);
  StripTrailingBackslash(expanded);
  if (std::strlen(expanded) <= 3) return dos::kPathNotFound;
  std::size_t position = 3;
  while (true) {
    char* backslash = std::strchr(expanded + position, '\\');
    // Cuts the text after the current level: "C:\A\B" is tested as "C:\A", then restored and
    // tested whole.
    if (backslash != nullptr) *backslash = '\0';
    if (PathKind(expanded) != kPathIsDirectory) {
      DosMakeDir(expanded);
      // PathKind has left LastError set for the missing level, so this test relies on DosMakeDir
      // resetting it. Levels made before a failure remain.
      if (LastError != 0) return static_cast<uint16_t>(LastError);
    }
    if (backslash == nullptr) return 0;
    *backslash = '\\';
    position = static_cast<std::size_t>(backslash - expanded) + 1;
  }
}

void SetEntryAttributes(const char* path, uint8_t attributes) {
  DosSetAttributes(path, attributes);
}

void SetEntryTime(const char* path, uint32_t dateTime) {
  char name[kExpandedLimit + 1] = {};
  // The zeroed buffer is one byte longer than the copy, so a cut name still ends in NUL.
  if (path != nullptr) std::strncpy(name, path, kExpandedLimit);
  const dos::Reply opened = dos::OpenFile(name, 2);
  if (!opened.ok) return;
  const auto handle = static_cast<int16_t>(opened.value);
  DosSetFileTime(handle, dateTime);
  dos::CloseFile(static_cast<uint16_t>(handle));
}
