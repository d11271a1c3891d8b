// Icon 100: a computer, a monitor on a system unit with a drive slot, and an opened blue-and-
// white box in front of it. Drawn as rows of colour numbers of the standard palette ('.' is
// transparent) and packed at compile time into 4-bit pixels and a 1-bit mask.
#include "bootstrap/icon100.h"

namespace {

constexpr const char* kArt[32] = {
    ".........0000000000000000000000.", ".........0FFFFFFFFFFFFFFFFFFF80.",
    ".........0F77777777777777777780.", ".........0F70000000000000000780.",
    ".........0F704444444444444F0780.", ".........0F704EEEEEEEEE44440780.",
    ".........0F70444444444444440780.", ".........0F704EEEEEE44444440780.",
    ".........0F70444444444444440780.", ".........0F704EEEEEEEEEEE440780.",
    ".........0F70000000000000000780.", ".........0F77777777777777777780.",
    ".........0888888888888888888880.", "..00000000000000000000000000000.",
    "...0FFFFFFFFFFF0888888880.......", "....0FFFFFFFFFFF0000000000000000",
    "....00000000000000FFFFFFFFFFFF80", "00000777777777770077777777777780",
    "0FF08888888888804077000000000780", "0F088888888888044077888888888780",
    ".0000000000000444077777777777780", ".0CCCCCCCCCCC04470777777777AA780",
    ".0CCCCCCCCCCC0477088888888888880", ".0CCCCCCCCCCC0777000000000000000",
    ".0FFFFFFFFFFF07740..............", ".0FFFFFFFFFFF07440..............",
    ".0FFFFFFFFFFF04440..............", ".0CCCCCCCCCCC04440..............",
    ".0CCCCCCCCCCC0440...............", ".0CCCCCCCCCCC040................",
    ".0CCCCCCCCCCC00.................", ".0000000000000..................",
};

constexpr int ColourNumber(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr IconImage Pack() {
  IconImage icon{};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int colour = ColourNumber(kArt[y][x]);
      if (colour < 0) {
        icon.mask[y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        icon.pixels[y * 16 + x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? colour << 4 : colour);
      }
    }
  }
  return icon;
}

constexpr bool ArtIsWellFormed() {
  for (const char* row : kArt) {
    for (int x = 0; x < 32; ++x) {
      if (row[x] == '\0' || (row[x] != '.' && ColourNumber(row[x]) < 0)) return false;
    }
    if (row[32] != '\0') return false;
  }
  return true;
}
static_assert(ArtIsWellFormed(), "each row holds 32 colour numbers or dots");

}  // namespace

const IconImage kIcon100 = Pack();
