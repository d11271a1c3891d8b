// Drawing services (the GDI library): solid brushes, device contexts with their background mode
// and colours, and the rectangle fill of ExtTextOut.
//
// A device context draws on one of three surfaces: a window being painted (FLTK), a memory
// bitmap (pixels that can be read back), or nothing (a window in terminal mode). Handles are
// small integers; 0 means "none".
#pragma once

#include <cstdint>

#include "platform/windows/user.h"

using HGDIOBJ = uint16_t;
using HBRUSH = uint16_t;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr uint16_t ETO_OPAQUE = 0x0002;
constexpr uint16_t ETO_CLIPPED = 0x0004;

// A brush of one colour; 0 when no more brushes can be made.
HBRUSH CreateSolidBrush(COLORREF color);
// Deletes a brush; false for a handle that is not a live brush.
bool DeleteObject(HGDIOBJ object);

// Background mode (TRANSPARENT or OPAQUE) and colours; each returns the previous value, or 0
// for an unknown device context.
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);

// With ETO_OPAQUE, fills `rect` with the background colour; then draws `count` characters of
// `text` at (x, y) in the text colour (with ETO_CLIPPED, inside `rect`). `spacing` must be null.
bool ExtTextOut(HDC dc, int x, int y, uint16_t options, const RECT* rect, const char* text,
                uint16_t count, const int16_t* spacing);

// A memory bitmap of cx x cy pixels, white at first; 0 when it cannot be made.
HDC CreateMemoryDC(int cx, int cy);
// A pixel of a memory bitmap; 0xFFFFFFFF outside it or for another kind of context.
COLORREF GetPixel(HDC dc, int x, int y);
bool DeleteDC(HDC dc);

// Test hooks: the number of live brushes, and the colour a brush was made with.
int LiveBrushCount();
bool GetBrushColor(HBRUSH brush, COLORREF* color);
