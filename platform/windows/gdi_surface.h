// Device contexts that the window code opens while it paints a window.
#pragma once

#include "platform/windows/gdi.h"

// A context that draws into the FLTK window being drawn, with (0, 0) at (originX, originY) of
// that window and everything clipped to width x height; or, when `onScreen` is false (terminal
// mode), one that keeps its state but draws nothing. 0 when no context is free.
HDC OpenWindowDC(int originX, int originY, int width, int height, bool onScreen);
// The FLTK font that text on a window context is drawn in.
void SetDCFont(HDC dc, int flFont, int pixelSize);
