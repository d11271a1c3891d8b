// Which backend shows the windows, and the FLTK side of the window services.
#pragma once

#include "platform/windows/window_records.h"

// True when windows are shown with FLTK. Decided on first use: SETUP_UI=text or SETUP_UI=gui
// force either, otherwise the GUI is used when an X display can be opened. A GUI that is asked
// for but cannot open its display falls back to the terminal, since FLTK would end the process.
// After the display's connection broke it answers false: windows live on as records, as in
// terminal mode, and nothing touches the display again.
bool GuiActive();

// True once the connection to the X server has broken (the first call says so on stderr). The
// FLTK windows made before are then left as they are, never drawn or destroyed.
bool DisplayLost();

// Size of the screen in pixels.
int ScreenWidth();
int ScreenHeight();

// Text helpers for the terminal and for FLTK, which draws UTF-8: the Windows character set is
// converted, and a carriage return (alone or before a line feed) becomes a line feed. The result
// is cut to fit `size` (always terminated).
void WindowsTextToUtf8(const char* text, char* out, int size);

// The dialog font: 10 points at 96 dots per inch.
int DialogFontPixels(int pointSize);
// Dialog base units of the font: the average width of the 52 letters, and the line height.
void MeasureBaseUnits(int flFont, int pixelSize, int* baseX, int* baseY);

// The FLTK window of a top-level record: made hidden, shown, painted, moved, destroyed.
bool NativeCreate(WindowRecord& window);
void NativeShow(WindowRecord& window);
void NativePaintNow(WindowRecord& window);
void NativeMove(WindowRecord& window);
void NativeDestroy(WindowRecord& window);
void NativeSetCursor(WindowRecord& window, HCURSOR cursor);

// Runs the paint sequence of a dialog: WM_ERASEBKGND, the frame, then each control with
// WM_CTLCOLOR. On the terminal the same messages are sent to contexts that draw nothing.
void PaintDialog(WindowRecord& window, bool onScreen);

// The cursor set by SetCursor, for windows made after it.
HCURSOR CurrentCursor();

// The program's registered resources; nullptr when unknown.
const DialogTemplate* FindDialogTemplate(uint16_t id);
const IconImage* FindIcon(uint16_t id);
// Draws a registered icon with its transparency at (x, y) of the FLTK window being drawn.
void DrawIconOnScreen(uint16_t id, int x, int y);
