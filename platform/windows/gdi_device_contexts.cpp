// Device contexts: their state, and the few drawing operations the dialogs need.
#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

#include <cstring>

#include "platform/memory.h"
#include "platform/windows/gdi.h"
#include "platform/windows/gdi_surface.h"

namespace {

// Keeps drawing contexts in a fixed table and paints rectangles and text through them.
// OpenWindowDC and CreateMemoryDC claim a slot through Open; every later call finds it again by
// handle, so a deleted handle gives 0, false or 0xFFFFFFFF. Rectangles and text backgrounds go
// through Fill, which picks FLTK or the pixel array by surface. Window contexts draw into whatever
// FLTK window is current, so they are usable only while it is being painted. A slot stays taken
// until DeleteDC.
enum class Surface : uint8_t { kNothing, kWindow, kMemory };

struct DeviceContext {
  HDC handle;  // 0: slot free
  Surface surface;
  int originX, originY, width, height;
  int bkMode;
  COLORREF bkColor;
  COLORREF textColor;
  int flFont, fontSize;
  // Owned by the context and freed by DeleteDC; null for the other surfaces.
  COLORREF* pixels;  // Surface::kMemory, width x height
};

constexpr int kMaxContexts = 16;
DeviceContext contexts[kMaxContexts];
HDC lastHandle = 0x2000;

// Text in a memory bitmap has no glyphs; its cells are this size, like the terminal's.
constexpr int kMemoryCellWidth = 7;
constexpr int kMemoryCellHeight = 16;

DeviceContext* Find(HDC handle) {
  if (handle == 0) return nullptr;
  for (DeviceContext& dc : contexts) {
    if (dc.handle == handle) return &dc;
  }
  return nullptr;
}

// Claims the first free slot, or returns null when all 16 are live. The size is still 0 x 0 here,
// so Fill paints nothing until the caller sets it.
DeviceContext* Open(Surface surface) {
  for (DeviceContext& dc : contexts) {
    if (dc.handle != 0) continue;
    HDC handle = 0;
    for (int tries = 0; tries < 0x1000 && handle == 0; ++tries) {
      // Handles run from 0x2001 to 0x2FFF, then wrap to 0x2000; a deleted one comes round again
      // only after thousands of opens.
      lastHandle = lastHandle >= 0x2FFF ? 0x2000 : static_cast<HDC>(lastHandle + 1);
      if (Find(lastHandle) == nullptr) handle = lastHandle;
    }
    if (handle == 0) return nullptr;
    dc = DeviceContext{};
    dc.handle = handle;
    dc.surface = surface;
    dc.bkMode = OPAQUE;
    dc.bkColor = RGB(255, 255, 255);
    dc.textColor = RGB(0, 0, 0);
    dc.flFont = FL_HELVETICA;
    dc.fontSize = 13;
    return &dc;
  }
  return nullptr;
}

// Red is the low byte: 0x00FF8000 gives red 0, green 128, blue 255.
void UseColor(COLORREF color) {
  fl_color(static_cast<uchar>(color & 0xFF), static_cast<uchar>(color >> 8 & 0xFF),
           static_cast<uchar>(color >> 16 & 0xFF));
}

// Fills a rectangle given in the context's coordinates, clipped to its surface.
void Fill(DeviceContext& dc, int left, int top, int right, int bottom, COLORREF color) {
  // Clipping comes before the origin is added, and keeps the pixel index inside the array: on a
  // 100 x 50 context, (-5, 10, 120, 60) becomes (0, 10, 100, 50).
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > dc.width) right = dc.width;
  if (bottom > dc.height) bottom = dc.height;
  if (right <= left || bottom <= top) return;
  switch (dc.surface) {
    case Surface::kNothing:
      return;
    case Surface::kWindow:
      UseColor(color);
      fl_rectf(dc.originX + left, dc.originY + top, right - left, bottom - top);
      return;
    case Surface::kMemory:
      for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) dc.pixels[y * dc.width + x] = color & 0x00FFFFFF;
      }
      return;
  }
}

}  // namespace

HDC OpenWindowDC(int originX, int originY, int width, int height, bool onScreen) {
  DeviceContext* dc = Open(onScreen ? Surface::kWindow : Surface::kNothing);
  if (dc == nullptr) return 0;
  dc->originX = originX;
  dc->originY = originY;
  dc->width = width;
  dc->height = height;
  return dc->handle;
}

void SetDCFont(HDC handle, int flFont, int pixelSize) {
  DeviceContext* dc = Find(handle);
  if (dc == nullptr) return;
  dc->flFont = flFont;
  dc->fontSize = pixelSize;
}

HDC CreateMemoryDC(int cx, int cy) {
  // The limit keeps cx * cy at 16,777,216 or less, well within an int.
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) return 0;
  auto* pixels = static_cast<COLORREF*>(AllocBlock(sizeof(COLORREF) * cx * cy));
  if (pixels == nullptr) return 0;
  // The pixels are allocated first, so a failed allocation takes no slot; a full table must give
  // the block back.
  DeviceContext* dc = Open(Surface::kMemory);
  if (dc == nullptr) {
    FreeBlock(pixels);
    return 0;
  }
  dc->width = cx;
  dc->height = cy;
  dc->pixels = pixels;
  // AllocBlock leaves the memory uninitialised.
  for (int i = 0; i < cx * cy; ++i) pixels[i] = RGB(255, 255, 255);
  return dc->handle;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  const DeviceContext* dc = Find(handle);
  if (dc == nullptr || dc->surface != Surface::kMemory) return 0xFFFFFFFF;
  if (x < 0 || y < 0 || x >= dc->width || y >= dc->height) return 0xFFFFFFFF;
  return dc->pixels[y * dc->width + x];
}

bool DeleteDC(HDC handle) {
  DeviceContext* dc = Find(handle);
  if (dc == nullptr) return false;
  // Must precede the reset, which drops the pointer and frees the slot. Window contexts pass null,
  // which FreeBlock accepts.
  FreeBlock(dc->pixels);
  *dc = DeviceContext{};
  return true;
}

int SetBkMode(HDC handle, int mode) {
  DeviceContext* dc = Find(handle);
  // Both valid modes are nonzero, so 0 can only mean failure.
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

int GetBkMode(HDC handle) {
  const DeviceContext* dc = Find(handle);
  return dc == nullptr ? 0 : dc->bkMode;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
  DeviceContext* dc = Find(handle);
  if (dc == nullptr) return 0;
  const COLORREF previous = dc->bkColor;
  dc->bkColor = color & 0x00FFFFFF;
  return previous;
}

COLORREF GetBkColor(HDC handle) {
  const DeviceContext* dc = Find(handle);
  return dc == nullptr ? 0 : dc->bkColor;
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
  DeviceContext* dc = Find(handle);
  if (dc == nullptr) return 0;
  const COLORREF previous = dc->textColor;
  dc->textColor = color & 0x00FFFFFF;
  return previous;
}

COLORREF GetTextColor(HDC handle) {
  const DeviceContext* dc = Find(handle);
  return dc == nullptr ? 0 : dc->textColor;
}

bool ExtTextOut(HDC handle, int x, int y, uint16_t options, const RECT* rect, const char* text,
                uint16_t count, const int16_t* spacing) {
  DeviceContext* dc = Find(handle);
  if (dc == nullptr || spacing != nullptr) return false;
  if ((options & (ETO_OPAQUE | ETO_CLIPPED)) != 0 && rect == nullptr) return false;
  // Null text still allows a plain rectangle fill.
  if (text == nullptr) count = 0;
  if ((options & ETO_OPAQUE) != 0) {
    Fill(*dc, rect->left, rect->top, rect->right, rect->bottom, dc->bkColor);
  }
  if (count == 0 || dc->surface == Surface::kNothing) return true;

  if (dc->surface == Surface::kMemory) {
    if (dc->bkMode == OPAQUE) {
      // Three characters at (10, 5) fill from (10, 5) to (31, 21).
      Fill(*dc, x, y, x + count * kMemoryCellWidth, y + kMemoryCellHeight, dc->bkColor);
    }
    return true;
  }

  const bool clipped = (options & ETO_CLIPPED) != 0;
  fl_push_clip(dc->originX, dc->originY, dc->width, dc->height);
  if (clipped) {
    // FLTK intersects this with the clip already pushed, so text stays inside both.
    fl_push_clip(dc->originX + rect->left, dc->originY + rect->top, rect->right - rect->left,
                 rect->bottom - rect->top);
  }
  // The font must be set before the width, height and descent are measured.
  fl_font(dc->flFont, dc->fontSize);
  const int width = static_cast<int>(fl_width(text, count) + 0.5);
  if (dc->bkMode == OPAQUE) Fill(*dc, x, y, x + width, y + fl_height(), dc->bkColor);
  UseColor(dc->textColor);
  // fl_draw wants the baseline while y is the top of the text: with y 10, height 16 and descent 3,
  // it is 23 below the origin.
  fl_draw(text, count, dc->originX + x, dc->originY + y + fl_height() - fl_descent());
  // Each push needs its pop, or the clip would leak into later drawing.
  if (clipped) fl_pop_clip();
  fl_pop_clip();
  return true;
}
