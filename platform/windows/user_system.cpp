// System metrics and the system colours of the default colour scheme.
#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

constexpr COLORREF kSystemColors[] = {
    RGB(192, 192, 192),  // 0 scroll bar
    RGB(192, 192, 192),  // 1 desktop
    RGB(0, 0, 128),      // 2 active caption
    RGB(255, 255, 255),  // 3 inactive caption
    RGB(255, 255, 255),  // 4 menu
    RGB(255, 255, 255),  // 5 window
    RGB(0, 0, 0),        // 6 window frame
    RGB(0, 0, 0),        // 7 menu text
    RGB(0, 0, 0),        // 8 window text
    RGB(255, 255, 255),  // 9 caption text
    RGB(192, 192, 192),  // 10 active border
    RGB(192, 192, 192),  // 11 inactive border
    RGB(255, 255, 255),  // 12 application workspace
    RGB(0, 0, 128),      // 13 highlight
    RGB(255, 255, 255),  // 14 highlight text
    RGB(192, 192, 192),  // 15 button face
    RGB(128, 128, 128),  // 16 button shadow
    RGB(128, 128, 128),  // 17 grey text
    RGB(0, 0, 0),        // 18 button text
    RGB(0, 0, 0),        // 19 inactive caption text
    RGB(255, 255, 255),  // 20 button highlight
};

constexpr COLORREF kPalette[16] = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
};

}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return ScreenWidth();
    case SM_CYSCREEN:
      return ScreenHeight();
    default:
      return 0;
  }
}

COLORREF GetSysColor(int index) {
  if (index < 0 || index >= static_cast<int>(sizeof kSystemColors / sizeof kSystemColors[0])) {
    return 0;
  }
  return kSystemColors[index];
}

COLORREF StandardPaletteColor(int index) {
  return kPalette[index & 15];
}

int IconPixel(const IconImage& icon, int x, int y) {
  if (x < 0 || y < 0 || x >= 32 || y >= 32) return -1;
  if ((icon.mask[y * 4 + x / 8] >> (7 - x % 8) & 1) != 0) return -1;
  const uint8_t pair = icon.pixels[y * 16 + x / 2];
  return x % 2 == 0 ? pair >> 4 : pair & 15;
}
