// The path and name helpers on any two texts of up to 255 characters (the input split at its
// first NUL). Every destination is a block of exactly the room the helper is allowed, so a
// write past it shows at once; the results are checked against what each helper promises.
// ExpandPath and PathKind run against drive C, mounted on a temporary directory whose current
// directory is as deep as DOS allows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "fileservices/path_kind.h"
#include "fuzz/fuzz_drive.h"
#include "platform/dos.h"

namespace {

// Room for 255 characters and the closing NUL.
constexpr std::size_t kPathRoom = 256;

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "path helpers: %s\n  first:  \"%s\"\n  second: \"%s\"\n", what, a.c_str(),
               b.c_str());
  std::abort();
}

// A NUL-terminated copy in a block of exactly its own size.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

// The position of the closing NUL counts as inside, because an empty part points there: the name
// part of "C:\TMP\" is at offset 7, the end of the text.
bool IsWithin(const char* position, const char* text) {
  return position >= text && position <= text + std::strlen(text);
}

// The second text takes no part in the checks; it is passed along so that a failure prints the
// complete input.
void CheckTakingApart(const std::string& text, const std::string& other) {
  auto path = ExactCopy(text);
  const char* name = FileNamePart(path.get());
  const char* extension = ExtensionPart(path.get());
  // The extension is measured from the name, not from the path, so a dot in a directory, as in
  // "A.B\C", must not be taken for one.
  if (!IsWithin(name, path.get()) || !IsWithin(extension, name)) {
    Fail("position outside the text", text, other);
  }
  if (std::strchr(name, '\\') != nullptr) Fail("file-name part holds a backslash", text, other);
  if (*extension != '\0' && *extension != '.') Fail("extension without its dot", text, other);
  // Wildcards count in the file-name part alone; a star in a directory must not make HasWildcards
  // true.
  const bool wild = std::strpbrk(name, "*?") != nullptr;
  if (HasWildcards(path.get()) != wild) Fail("HasWildcards disagrees", text, other);

  // Exactly 67 characters and the NUL, so a directory that is copied without the limit runs over
  // the block.
  auto directory = std::make_unique<char[]>(67 + 1);
  DirectoryPart(directory.get(), path.get());
  const std::size_t directoryLength = std::strlen(directory.get());
  if (directoryLength > 67 || std::strncmp(directory.get(), path.get(), directoryLength) != 0) {
    Fail("DirectoryPart is no prefix of at most 67 characters", text, other);
  }

  auto base = std::make_unique<char[]>(8 + 1);
  NamePart(base.get(), path.get());
  const std::size_t baseLength = std::strlen(base.get());
  // The result may be shorter than the name but not altered: "LONGFILENAME.TXT" can give
  // "LONGFILE", which has 8 characters, starts the name and holds no dot.
  if (baseLength > 8 || std::strncmp(base.get(), name, baseLength) != 0 ||
      std::strchr(base.get(), '.') != nullptr) {
    Fail("NamePart is not the start of the name", text, other);
  }

  // The block has just the room of the name found above, so the copy has to be complete and may
  // write nothing more.
  auto whole = std::make_unique<char[]>(std::strlen(name) + 1);
  CopyFileNamePart(whole.get(), path.get());
  if (std::strcmp(whole.get(), name) != 0) Fail("CopyFileNamePart differs", text, other);
  auto copiedExtension = std::make_unique<char[]>(std::strlen(extension) + 1);
  CopyExtension(copiedExtension.get(), path.get());
  if (std::strcmp(copiedExtension.get(), extension) != 0) {
    Fail("CopyExtension differs", text, other);
  }

  auto stripped = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(stripped.get(), text.c_str(), text.size() + 1);
  StripTrailingBackslash(stripped.get());
  const std::size_t strippedLength = std::strlen(stripped.get());
  // For a text of 3 characters a result of 3 or 2 passes and one of 1 fails. Adding 1 on the left,
  // instead of subtracting on the right, keeps an empty text from wrapping round.
  if (strippedLength + 1 < text.size() || strippedLength > text.size() ||
      std::strncmp(stripped.get(), text.c_str(), strippedLength) != 0) {
    Fail("StripTrailingBackslash did more than drop one backslash", text, other);
  }
}

void CheckAppend(const std::string& path, const std::string& name) {
  auto buffer = std::make_unique<char[]>(kPathRoom);
  // Fits because the entry point cuts both texts to 255 characters, which leaves a place for the
  // NUL.
  std::memcpy(buffer.get(), path.c_str(), path.size() + 1);
  AppendPath(buffer.get(), name.c_str());
  const std::size_t length = std::strlen(buffer.get());
  if (length > kPathRoom - 1) Fail("AppendPath overran its 255 characters", path, name);
  if (std::strncmp(buffer.get(), path.c_str(), path.size()) != 0) {
    Fail("AppendPath changed the path it was given", path, name);
  }
  // What was joined: the name without one leading backslash, as far as it fits.
  const char* joined = name.c_str() + (name.empty() || name[0] != '\\' ? 0 : 1);
  // The expected result is built without a limit: "C:\TMP" and "\X" give "C:\TMP\X". An empty path
  // gets no backslash in front of the name.
  std::string full = path;
  if (!full.empty() && full.back() != '\\') full += '\\';
  full += joined;
  // The result must be the start of the full text, cut at 255 and nowhere earlier. A path of 254
  // letters and a backslash leaves no room, so a name "X" is dropped and the length stays 255.
  if (full.compare(0, length, buffer.get()) != 0 ||
      length != std::min(full.size(), kPathRoom - 1)) {
    Fail("AppendPath joined something else", path, name);
  }
}

std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    // Bytes outside a to z stay as they are, whatever the locale; an umlaut such as 0xE4 must not
    // change, or the comparison in CheckMatch would test more than ASCII.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void CheckMatch(const std::string& name, const std::string& pattern) {
  auto n = ExactCopy(name);
  auto p = ExactCopy(pattern);
  const bool matched = MatchFileSpec(n.get(), p.get());
  // Only the case of ASCII letters is ignored.
  if (MatchFileSpec(ExactCopy(AsciiUpper(name)).get(), ExactCopy(AsciiUpper(pattern)).get()) !=
      matched) {
    Fail("MatchFileSpec depends on the case of ASCII letters", name, pattern);
  }
  if (!MatchFileSpec(n.get(), "*.*")) Fail("*.* refused a name", name, pattern);
  // A name meets itself, unless its extension is too long for the field.
  const char* extension = ExtensionPart(n.get());
  // The length includes the dot, so "INDEX.HTML" with ".HTML" is still checked, while an extension
  // of five letters is left out.
  if (std::strlen(extension) <= 5 && !MatchFileSpec(n.get(), n.get())) {
    Fail("a name does not meet itself", name, pattern);
  }
  // The result is not judged. The call is there to run the field comparison on arbitrary texts in
  // blocks without spare room.
  MatchField(n.get(), p.get());
}

void CheckExpand(const std::string& path, const std::string& other) {
  auto input = ExactCopy(path);
  auto expanded = std::make_unique<char[]>(80);
  ExpandPath(expanded.get(), input.get());
  const std::size_t length = std::strlen(expanded.get());
  // The length is tested first, so the characters at 1 and 2 are looked at only when the text has
  // them.
  if (length > 79 || length < 3 || expanded[1] != ':' || expanded[2] != '\\') {
    Fail("ExpandPath gave no drive, colon and backslash within 79 characters", path, other);
  }
  for (const char* c = expanded.get(); *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') Fail("ExpandPath left a lower-case letter", path, other);
  }
  // Expanding again changes nothing, unless the cut at 79 characters left a dot component.
  if (length < 79) {
    auto again = std::make_unique<char[]>(80);
    ExpandPath(again.get(), expanded.get());
    if (std::strcmp(again.get(), expanded.get()) != 0) {
      Fail("ExpandPath of its own result differs", path, other);
    }
  }

  const int16_t kind = PathKind(input.get());
  if (kind < -1 || kind > 1) Fail("PathKind out of range", path, other);
  // The two signs of an error must agree both ways. LastError is shared with the other helpers, so
  // a value left from an earlier call would show up here beside a good result.
  if ((kind == -1) != (LastError != 0)) Fail("PathKind and LastError disagree", path, other);
}

// Drive C with some files and directories, current directory 63 characters deep.
void MountDrive() {
  namespace fs = std::filesystem;
  const fs::path root = fuzzdrive::Root();
  // The same names as in the list below, in the same order: the list makes the host directories
  // and this path enters them, so a change to one needs the other.
  const std::string deep = "ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\YZABCDEF\\GHIJKLMN\\OPQRSTUV\\WXYZABC";
  fs::path host = root;
  for (const char* level :
       {"ABCDEFGH", "IJKLMNOP", "QRSTUVWX", "YZABCDEF", "GHIJKLMN", "OPQRSTUV", "WXYZABC"}) {
    host /= level;
  }
  fs::create_directories(host);
  fs::create_directories(root / "TMP" / "SUB");
  for (const char* file : {"SETUP.EXE", "TMP/README.TXT", "TMP/SUB/A.B", "ABCDEFGH/X.DAT"}) {
    std::FILE* f = std::fopen((root / file).c_str(), "w");
    if (f != nullptr) std::fclose(f);
  }
  if (!dos::MountDrive('C', root.string())) {
    std::fprintf(stderr, "path helpers: cannot mount drive C\n");
    std::abort();
  }
  // Drives count from 0 for A, so 2 is C. This comes before the change of directory, whose path
  // names no drive.
  dos::SelectDrive(2);
  if (!dos::ChangeDirectory(("\\" + deep).c_str()).ok) {
    std::fprintf(stderr, "path helpers: cannot enter the deep directory\n");
    std::abort();
  }
}

}  // namespace

// The drive is mounted once, before the first input, and serves all later ones.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MountDrive();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  // The input need not hold a NUL, so the search is bounded by its size.
  const std::size_t firstLength = strnlen(text, size);
  // A first text over 255 characters is cut; what is cut off is dropped and does not move into the
  // second.
  std::string first(text, std::min<std::size_t>(firstLength, kPathRoom - 1));
  std::string second;
  if (firstLength < size) {
    const char* rest = text + firstLength + 1;
    // With 10 bytes and the NUL at 4, the second text starts at 5 and may have 5 bytes. A NUL at
    // the very end leaves 0, and an input without one leaves the second text empty.
    second.assign(rest, std::min(strnlen(rest, size - firstLength - 1), kPathRoom - 1));
  }

  CheckTakingApart(first, second);
  CheckTakingApart(second, first);
  CheckAppend(first, second);
  CheckAppend(second, first);
  CheckMatch(first, second);
  CheckMatch(second, first);
  CheckExpand(first, second);
  CheckExpand(second, first);
  return 0;
}
