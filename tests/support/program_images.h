// Program files laid out byte by byte: a tiny 16-bit Windows ("NE") program that ends with exit
// status 7, a DOS program, and the headers of 32- and 64-bit Windows ("PE") programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace program_images {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

inline void PutBytes(Bytes& b, size_t at, const std::string& text) {
  if (b.size() < at + text.size()) b.resize(at + text.size());
  for (size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<uint8_t>(text[i]);
}

// The MZ header of a program whose new header lies at `newHeader` (0: a plain DOS program), with
// a DOS stub at 40h that ends with status 1 ("mov ax,4C01h; int 21h").
inline Bytes MzHeader(uint32_t newHeader, size_t size) {
  Bytes b(size, 0);
  PutBytes(b, 0, "MZ");
  Put16(b, 0x02, static_cast<uint16_t>(size % 512));          // bytes in the last page
  Put16(b, 0x04, static_cast<uint16_t>((size + 511) / 512));  // pages
  Put16(b, 0x08, 4);                                          // header paragraphs (40h bytes)
  Put16(b, 0x0A, 0);                                          // minimum extra paragraphs
  Put16(b, 0x0C, 0xFFFF);                                     // maximum extra paragraphs
  Put16(b, 0x10, 0x100);                                      // SP
  Put16(b, 0x18, newHeader != 0 ? 0x40 : 0x1C);               // relocation table offset
  Put32(b, 0x3C, newHeader);
  const std::string stub = "\xB8\x01\x4C\xCD\x21";
  PutBytes(b, 0x40, stub);
  return b;
}

inline Bytes DosProgram() {
  return MzHeader(0, 0x60);
}

// A 16-bit Windows application SETUPMN: one code segment that ends the task with status 7
// ("mov ax,4C07h; int 21h"), an automatic data segment with a stack, no imports, no resources.
// Offsets in the NE header are from its start at 80h; segments lie in 16-byte units.
inline Bytes SixteenBitWindowsProgram() {
  constexpr size_t kNe = 0x80;
  constexpr size_t kSegmentTable = 0x40;  // from kNe
  constexpr size_t kResidentNames = kSegmentTable + 2 * 8;
  const std::string resident = std::string("\x07SETUPMN\x00\x00", 10) + std::string(1, '\0');
  const size_t moduleRefs = kResidentNames + resident.size();
  const size_t importedNames = moduleRefs;  // no module references
  const size_t entryTable = importedNames + 1;
  const size_t afterEntries = entryTable + 2;
  const size_t nonResident = kNe + afterEntries;
  const std::string description = std::string("\x05SETUP\x00\x00", 8) + std::string(1, '\0');
  const size_t code = (nonResident + description.size() + 15) / 16 * 16;
  const std::string codeBytes = "\xB8\x07\x4C\xCD\x21";
  const size_t data = (code + codeBytes.size() + 15) / 16 * 16;
  constexpr uint16_t kDataLength = 16;
  const size_t size = data + kDataLength;

  Bytes b = MzHeader(kNe, size);
  PutBytes(b, kNe, "NE");
  b[kNe + 0x02] = 5;  // linker version
  b[kNe + 0x03] = 10;
  Put16(b, kNe + 0x04, static_cast<uint16_t>(entryTable));
  Put16(b, kNe + 0x06, 2);
  Put16(b, kNe + 0x0C, 0x0302);  // multiple data, uses the Windows API
  Put16(b, kNe + 0x0E, 2);       // automatic data segment
  Put16(b, kNe + 0x10, 0x0400);  // local heap
  Put16(b, kNe + 0x12, 0x1000);  // stack
  Put16(b, kNe + 0x14, 0);       // IP
  Put16(b, kNe + 0x16, 1);       // CS: segment 1
  Put16(b, kNe + 0x18, 0);       // SP: at the end of the data segment and stack
  Put16(b, kNe + 0x1A, 2);       // SS: segment 2
  Put16(b, kNe + 0x1C, 2);       // segments
  Put16(b, kNe + 0x1E, 0);       // module references
  Put16(b, kNe + 0x20, static_cast<uint16_t>(description.size()));
  Put16(b, kNe + 0x22, kSegmentTable);
  Put16(b, kNe + 0x24, kResidentNames);  // resource table: empty, it ends where names begin
  Put16(b, kNe + 0x26, kResidentNames);
  Put16(b, kNe + 0x28, static_cast<uint16_t>(moduleRefs));
  Put16(b, kNe + 0x2A, static_cast<uint16_t>(importedNames));
  Put32(b, kNe + 0x2C, static_cast<uint32_t>(nonResident));
  Put16(b, kNe + 0x30, 0);       // movable entries
  Put16(b, kNe + 0x32, 4);       // segments lie in 16-byte units
  Put16(b, kNe + 0x34, 0);       // resource segments
  b[kNe + 0x36] = 2;             // for Windows
  Put16(b, kNe + 0x3E, 0x030A);  // Windows 3.10

  // Segment table: sector, length in the file, flags, size in memory.
  Put16(b, kNe + kSegmentTable + 0, static_cast<uint16_t>(code / 16));
  Put16(b, kNe + kSegmentTable + 2, static_cast<uint16_t>(codeBytes.size()));
  Put16(b, kNe + kSegmentTable + 4, 0x0050);  // code, movable, preload
  Put16(b, kNe + kSegmentTable + 6, static_cast<uint16_t>(codeBytes.size()));
  Put16(b, kNe + kSegmentTable + 8, static_cast<uint16_t>(data / 16));
  Put16(b, kNe + kSegmentTable + 10, kDataLength);
  Put16(b, kNe + kSegmentTable + 12, 0x0051);  // data, movable, preload
  Put16(b, kNe + kSegmentTable + 14, kDataLength);

  PutBytes(b, kNe + kResidentNames, resident);
  b[kNe + importedNames] = 0;
  Put16(b, kNe + entryTable, 0);  // no entry bundles
  PutBytes(b, nonResident, description);
  PutBytes(b, code, codeBytes);
  b.resize(size);
  return b;
}

// The headers of a PE program: "PE\0\0", a file header and the optional header's magic (10Bh for
// 32 bits, 20Bh for 64 bits).
inline Bytes PeProgram(uint16_t magic) {
  constexpr size_t kPe = 0x80;
  Bytes b = MzHeader(kPe, 0x200);
  PutBytes(b, kPe, std::string("PE\0\0", 4));
  Put16(b, kPe + 4, magic == 0x20B ? 0x8664 : 0x014C);  // machine
  Put16(b, kPe + 20, magic == 0x20B ? 0xF0 : 0xE0);     // optional header size
  Put16(b, kPe + 24, magic);
  return b;
}

inline std::string AsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace program_images
