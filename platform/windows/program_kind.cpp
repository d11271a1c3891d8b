/*
 * Tells a program's kind from its leading bytes, narrowing from the MZ mark to the new header and
 * settling for DOS when a later step fails, and maps each kind to fixed texts.
 */
#include "platform/windows/program_kind.h"
#include "platform/little_endian.h"

namespace {

constexpr size_t kRelocationOffsetAt = 0x18;
constexpr size_t kNewHeaderOffsetAt = 0x3C;
constexpr uint32_t kFirstNewHeaderLayout = 0x40;
constexpr size_t kNeHeaderSize = 0x40;
constexpr size_t kPeMagicAt = 24;  // behind the signature and the file header

}  // namespace

ProgramKind ClassifyProgram(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
    return ProgramKind::NotAProgram;
  }
  // The size test comes first: 40h bytes cover both the offset at 3Ch and the earlier read at 18h.
  if (size < kNewHeaderOffsetAt + 4 ||
      little_endian::Read16(bytes + kRelocationOffsetAt) < kFirstNewHeaderLayout) {
    return ProgramKind::Dos;
  }
  const uint32_t at = little_endian::Read32(bytes + kNewHeaderOffsetAt);
  // Keeps the subtraction below from wrapping: with size 100h and an offset of 80h, 80h bytes are
  // left.
  if (at < kFirstNewHeaderLayout || at >= size) return ProgramKind::Dos;
  const uint8_t* header = bytes + at;
  const size_t left = size - at;
  if (left >= kNeHeaderSize && header[0] == 'N' && header[1] == 'E') {
    return ProgramKind::Windows16;
  }
  // Needs 26 bytes: 24 up to the optional header, then its two-byte magic.
  if (left >= kPeMagicAt + 2 && header[0] == 'P' && header[1] == 'E' && header[2] == 0 &&
      header[3] == 0) {
    const uint32_t magic = little_endian::Read16(header + kPeMagicAt);
    if (magic == 0x10B) return ProgramKind::Windows32;
    if (magic == 0x20B) return ProgramKind::Windows64;
  }
  // A PE header with another magic ends here too, as does one cut short.
  return ProgramKind::Dos;
}

const char* ProgramKindName(ProgramKind kind) {
  switch (kind) {
    case ProgramKind::Dos:
      return "dos";
    case ProgramKind::Windows16:
      return "win16";
    case ProgramKind::Windows32:
      return "win32";
    case ProgramKind::Windows64:
      return "win64";
    // Leaves the switch for the null return, so callers must check before printing.
    case ProgramKind::NotAProgram:
      break;
  }
  return nullptr;
}

const char* ProgramKindText(ProgramKind kind) {
  switch (kind) {
    case ProgramKind::Dos:
      return "DOS program";
    case ProgramKind::Windows16:
      return "16-bit Windows program";
    case ProgramKind::Windows32:
      return "32-bit Windows program";
    case ProgramKind::Windows64:
      return "64-bit Windows program";
    case ProgramKind::NotAProgram:
      break;
  }
  return nullptr;
}
