// What kind of program a file holds, read from its headers: a DOS program, or a Windows program
// for 16 bits ("NE"), 32 or 64 bits ("PE").
#pragma once

#include <cstddef>
#include <cstdint>

enum class ProgramKind : uint8_t { NotAProgram, Dos, Windows16, Windows32, Windows64 };

// How many bytes from the start of a file ClassifyProgram looks at, at most: a new header
// further in is not looked for.
inline constexpr size_t kProgramHeadBytes = 64 * 1024;

// The kind the first `size` bytes of a file tell. A file that begins with "MZ" is a DOS program
// unless its relocation offset (at 18h) is 40h or more and the offset at 3Ch leads to a new
// header that is there in full: "NE" for 16-bit Windows, "PE\0\0" with the optional header's
// magic 10Bh for 32-bit and 20Bh for 64-bit Windows. A file that does not begin with "MZ" is not
// a program of these kinds.
ProgramKind ClassifyProgram(const uint8_t* bytes, size_t size);

// "dos", "win16", "win32", "win64"; null for NotAProgram.
const char* ProgramKindName(ProgramKind kind);
// "DOS program", "16-bit Windows program", "32-bit Windows program", "64-bit Windows program";
// null for NotAProgram.
const char* ProgramKindText(ProgramKind kind);
