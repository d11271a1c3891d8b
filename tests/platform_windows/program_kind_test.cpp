/*
 * Feeds ClassifyProgram small images built in memory and compares the kind it finds. The cases go
 * from bytes that are no program at all, through DOS headers whose new header is absent, out of
 * reach or of an unsupported type, to the Windows formats.
 */
#include "platform/windows/program_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_images.h"

namespace {

using program_images::Bytes;

// Works on its own copy, so the caller's image stays as it was.
Bytes With(Bytes bytes, size_t at, const std::string& text) {
  program_images::PutBytes(bytes, at, text);
  return bytes;
}

TEST(ClassifyProgram, ReadsTheHeaders) {
  const Bytes ne = program_images::SixteenBitWindowsProgram();
  Bytes oldDos = program_images::MzHeader(0x80, 0x100);  // relocations at 1Ch: no new header
  program_images::Put16(oldDos, 0x18, 0x1C);
  oldDos = With(oldDos, 0x80, "NE");
  Bytes farAway = program_images::MzHeader(0x200, 0x100);  // new header beyond the file
  const struct {
    const char* what;
    Bytes bytes;
    size_t size;  // 0: all
    ProgramKind kind;
  } cases[] = {
      {"nothing", {}, 0, ProgramKind::NotAProgram},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, 0, ProgramKind::NotAProgram},
      {"ELF", Bytes{0x7F, 'E', 'L', 'F', 2, 1, 1, 0}, 0, ProgramKind::NotAProgram},
      {"MZ alone", Bytes{'M', 'Z'}, 0, ProgramKind::Dos},
      {"DOS program", program_images::DosProgram(), 0, ProgramKind::Dos},
      {"NE behind an old relocation offset", oldDos, 0, ProgramKind::Dos},
      {"new header past the end", farAway, 0, ProgramKind::Dos},
      {"NE", ne, 0, ProgramKind::Windows16},
      {"NE cut inside its header", ne, 0x80 + 0x20, ProgramKind::Dos},
      {"PE32", program_images::PeProgram(0x10B), 0, ProgramKind::Windows32},
      {"PE32+", program_images::PeProgram(0x20B), 0, ProgramKind::Windows64},
      {"PE of another magic", program_images::PeProgram(0x107), 0, ProgramKind::Dos},
      {"LE", With(program_images::MzHeader(0x80, 0x100), 0x80, "LE"), 0, ProgramKind::Dos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A cut case passes fewer bytes than the image holds: 0x80 + 0x20 ends the NE image 32 bytes
    // into its new header, and what remains counts as a DOS program.
    const size_t size = c.size == 0 ? c.bytes.size() : c.size;
    EXPECT_EQ(ClassifyProgram(c.bytes.data(), size), c.kind);
  }
}

}  // namespace
