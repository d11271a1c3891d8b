// Icons on screen: a registered 16-colour icon becomes an FLTK image with an alpha channel made
// from its mask, kept for as long as the icon stays registered.
#include <FL/Fl_RGB_Image.H>

#include <new>

#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

constexpr int kIconSize = 32;
constexpr int kCacheSize = 4;

struct CachedIcon {
  const IconImage* icon;
  Fl_RGB_Image* image;
  // The image reads its pixels straight from this array, since Fl_RGB_Image does not copy the data
  // it is given, so the array must stay in place and unaltered while the image lives.
  unsigned char rgba[kIconSize * kIconSize * 4];
};

CachedIcon cache[kCacheSize];
int nextVictim = 0;

Fl_RGB_Image* ImageOf(const IconImage* icon) {
  for (CachedIcon& entry : cache) {
    if (entry.icon == icon && entry.image != nullptr) return entry.image;
  }
  CachedIcon& entry = cache[nextVictim];
  // Slots are replaced in turn, 0, 1, 2, 3 and then 0 again, however recently one was used.
  nextVictim = (nextVictim + 1) % kCacheSize;
  // The old image goes before its pixels are overwritten. If the new allocation fails, the null
  // image makes the next lookup miss and try again.
  delete entry.image;
  entry.image = nullptr;
  entry.icon = icon;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      unsigned char* out = &entry.rgba[(y * kIconSize + x) * 4];
      const int index = IconPixel(*icon, x, y);
      const COLORREF color = index < 0 ? 0 : StandardPaletteColor(index);
      out[0] = static_cast<unsigned char>(color & 0xFF);
      out[1] = static_cast<unsigned char>(color >> 8 & 0xFF);
      out[2] = static_cast<unsigned char>(color >> 16 & 0xFF);
      out[3] = index < 0 ? 0 : 255;
    }
  }
  entry.image = new (std::nothrow) Fl_RGB_Image(entry.rgba, kIconSize, kIconSize, 4);
  return entry.image;
}

}  // namespace

void DrawIconOnScreen(uint16_t id, int x, int y) {
  const IconImage* icon = FindIcon(id);
  if (icon == nullptr) return;
  Fl_RGB_Image* image = ImageOf(icon);
  if (image != nullptr) image->draw(x, y);
}
