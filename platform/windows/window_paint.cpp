// The paint sequence of a dialog. The dialog procedure decides the background (WM_ERASEBKGND)
// and the brush and text background of each control (WM_CTLCOLOR); the platform draws the rest.
#include <FL/fl_draw.H>

#include "platform/windows/gdi.h"
#include "platform/windows/gdi_surface.h"
#include "platform/windows/window_backend.h"

namespace {

LPARAM ControlColorParam(HWND control, uint16_t kind) {
  return static_cast<LPARAM>(static_cast<uint32_t>(kind) << 16 | control);
}

COLORREF BrushColorOr(HBRUSH brush, COLORREF fallback) {
  COLORREF color = fallback;
  GetBrushColor(brush, &color);
  return color;
}

void FillWithColor(HDC dc, const RECT& rect, COLORREF color) {
  const COLORREF saved = SetBkColor(dc, color);
  ExtTextOut(dc, rect.left, rect.top, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  SetBkColor(dc, saved);
}

// Sends a message to the dialog's procedure; false when the dialog went away meanwhile.
bool Send(const WindowRecord& dialog, HWND handle, uint16_t message, WPARAM wParam, LPARAM lParam,
          uint16_t* result) {
  *result = dialog.proc != nullptr ? dialog.proc(handle, message, wParam, lParam) : 0;
  return FindWindowRecord(handle) == &dialog;
}

void UseColor(COLORREF color) {
  fl_color(static_cast<uchar>(color & 0xFF), static_cast<uchar>(color >> 8 & 0xFF),
           static_cast<uchar>(color >> 16 & 0xFF));
}

// A raised frame: a black outline, a white and dark-grey edge, then button face.
void DrawFrame(const WindowRecord& dialog) {
  const int width = RectWidth(dialog.rect);
  const int height = RectHeight(dialog.rect);
  if (dialog.frame <= 0) return;
  UseColor(GetSysColor(6));
  fl_rect(0, 0, width, height);
  if (dialog.frame < 2) return;
  UseColor(GetSysColor(COLOR_BTNFACE));
  for (int inset = 1; inset < dialog.frame; ++inset) {
    fl_rect(inset, inset, width - 2 * inset, height - 2 * inset);
  }
  UseColor(GetSysColor(20));
  fl_xyline(1, 1, width - 2);
  fl_yxline(1, 1, height - 2);
  UseColor(GetSysColor(16));
  fl_xyline(1, height - 2, width - 2);
  fl_yxline(width - 2, 1, height - 2);
}

// Left-aligned text broken at blanks to the control's width, clipped to the control.
void DrawWrappedText(HDC dc, const WindowRecord& dialog, const char* text, const RECT& rect) {
  char utf8[512];
  WindowsTextToUtf8(text, utf8, sizeof utf8);
  fl_font(dialog.flFont, dialog.fontSize);
  const int width = RectWidth(rect);
  const int lineHeight = fl_height();
  int y = 0;
  const char* line = utf8;
  while (*line != '\0' && y < RectHeight(rect)) {
    int length = 0;    // bytes of the line as drawn
    int breakAt = -1;  // end of the last whole word that fits
    while (line[length] != '\0' && line[length] != '\n') {
      int next = length + 1;
      while ((static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
      if (fl_width(line, next) > width && length > 0) break;
      if (line[next] == ' ' || line[next] == '\0' || line[next] == '\n') breakAt = next;
      length = next;
    }
    const bool wrapped = line[length] != '\0' && line[length] != '\n';
    if (wrapped && breakAt > 0) length = breakAt;
    ExtTextOut(dc, 0, y, ETO_CLIPPED, &rect, line, static_cast<uint16_t>(length), nullptr);
    line += length;
    while (*line == ' ') ++line;
    if (*line == '\n') ++line;
    y += lineHeight;
  }
}

void PaintControl(const WindowRecord& dialog, const WindowRecord& control, bool onScreen) {
  const RECT area{0, 0, static_cast<int16_t>(RectWidth(control.rect)),
                  static_cast<int16_t>(RectHeight(control.rect))};
  const int x = dialog.frame + control.rect.left;
  const int y = dialog.frame + control.rect.top;
  const HDC dc = OpenWindowDC(x, y, area.right, area.bottom, onScreen);
  if (dc == 0) return;
  SetDCFont(dc, dialog.flFont, dialog.fontSize);
  SetBkColor(dc, GetSysColor(5));
  SetTextColor(dc, GetSysColor(8));
  uint16_t brush = 0;
  if (Send(dialog, dialog.handle, WM_CTLCOLOR, dc,
           ControlColorParam(control.handle, CTLCOLOR_STATIC), &brush)) {
    FillWithColor(dc, area, BrushColorOr(brush, GetSysColor(5)));
    if (onScreen && control.kind == StaticKind::kText && control.text != nullptr) {
      DrawWrappedText(dc, dialog, control.text, area);
    } else if (onScreen && control.kind == StaticKind::kIcon) {
      DrawIconOnScreen(control.icon, x, y);
    }
  }
  DeleteDC(dc);
}

}  // namespace

void PaintDialog(WindowRecord& dialog, bool onScreen) {
  const HWND handle = dialog.handle;
  if (onScreen) DrawFrame(dialog);
  RECT client{};
  GetClientRect(handle, &client);
  const HDC dc = OpenWindowDC(dialog.frame, dialog.frame, client.right, client.bottom, onScreen);
  if (dc == 0) return;
  SetDCFont(dc, dialog.flFont, dialog.fontSize);
  uint16_t erased = 0;
  bool alive = Send(dialog, handle, WM_ERASEBKGND, dc, 0, &erased);
  if (alive && erased == 0) {
    // Not erased by the dialog: the brush it gives for itself, else the window colour.
    SetBkColor(dc, GetSysColor(5));
    uint16_t brush = 0;
    alive = Send(dialog, handle, WM_CTLCOLOR, dc, ControlColorParam(handle, CTLCOLOR_DLG), &brush);
    if (alive) FillWithColor(dc, client, BrushColorOr(brush, GetSysColor(5)));
  }
  DeleteDC(dc);
  for (int i = 0; i < kMaxWindows && alive; ++i) {
    const WindowRecord* control = WindowRecordAt(i);
    if (control == nullptr || control->parent != handle) continue;
    PaintControl(dialog, *control, onScreen);
    alive = FindWindowRecord(handle) == &dialog;
  }
}
