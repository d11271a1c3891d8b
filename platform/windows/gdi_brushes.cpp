// Solid brushes. A fixed table: making a brush never allocates, and a deleted handle is not
// handed out again soon, so a stale handle is seen as dead rather than as someone else's brush.
#include "platform/windows/gdi.h"

namespace {

constexpr int kMaxBrushes = 64;

struct Brush {
  HBRUSH handle;  // 0: slot free
  COLORREF color;
};

Brush brushes[kMaxBrushes];
// Brush handles count up from 0x4000 so they never look like window or DC handles in a dump.
HBRUSH lastHandle = 0x4000;

Brush* FindBrush(HGDIOBJ handle) {
  if (handle == 0) return nullptr;
  for (Brush& brush : brushes) {
    if (brush.handle == handle) return &brush;
  }
  return nullptr;
}

HBRUSH NextFreeHandle() {
  for (int tries = 0; tries < 0x4000; ++tries) {
    lastHandle = lastHandle >= 0x7FFF ? 0x4000 : static_cast<HBRUSH>(lastHandle + 1);
    if (FindBrush(lastHandle) == nullptr) return lastHandle;
  }
  return 0;
}

}  // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
  for (Brush& brush : brushes) {
    if (brush.handle != 0) continue;
    brush.handle = NextFreeHandle();
    brush.color = color & 0x00FFFFFF;
    return brush.handle;
  }
  return 0;
}

bool DeleteObject(HGDIOBJ object) {
  Brush* brush = FindBrush(object);
  if (brush == nullptr) return false;
  brush->handle = 0;
  return true;
}

int LiveBrushCount() {
  int count = 0;
  for (const Brush& brush : brushes) count += brush.handle != 0;
  return count;
}

bool GetBrushColor(HBRUSH handle, COLORREF* color) {
  const Brush* brush = FindBrush(handle);
  if (brush == nullptr) return false;
  *color = brush->color;
  return true;
}
