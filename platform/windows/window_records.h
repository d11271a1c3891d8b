// The records behind window handles, shared by the window services.
#pragma once

#include <cstdint>

#include "platform/windows/user.h"

class Fl_Window;

constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_THICKFRAME = 0x00040000;
constexpr uint32_t DS_SETFONT = 0x0040;
constexpr uint32_t DS_MODALFRAME = 0x0080;
constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t SS_ICON = 0x0003;

struct WindowRecord {
  HWND handle;  // 0: slot free
  HWND parent;  // 0 for a top-level window; a control's dialog otherwise
  uint32_t style;
  DLGPROC proc;
  // Top-level: the whole window in screen coordinates. Control: its place in the parent's
  // client area.
  RECT rect;
  int frame;  // thickness of the frame on each side
  bool visible;
  bool destroying;
  // Dialog font and the base units derived from it (pixels per 4 dialog units across and per
  // 8 dialog units down).
  int flFont, fontSize;
  int baseX, baseY;
  // Controls.
  StaticKind kind;
  const char* text;
  uint16_t icon;
  // GUI: the FLTK window of a top-level window once it has been made.
  Fl_Window* native;
};

constexpr int kMaxWindows = 32;

WindowRecord* FindWindowRecord(HWND handle);
// A cleared record with a fresh handle, or nullptr when the table is full.
WindowRecord* NewWindowRecord();
void FreeWindowRecord(WindowRecord* record);
// Every record in use, for walking (a null entry is a free slot).
WindowRecord* WindowRecordAt(int index);

inline int RectWidth(const RECT& rect) {
  return rect.right - rect.left;
}
inline int RectHeight(const RECT& rect) {
  return rect.bottom - rect.top;
}
