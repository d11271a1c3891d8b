// Window services (the USER library): dialogs made from the program's templates, the message
// box, window geometry, the cursor, system colours and metrics, and two text helpers.
//
// Windows are shown with FLTK when an X display can be opened, and on the terminal otherwise
// (SETUP_UI=text or SETUP_UI=gui forces either). In terminal mode windows still exist as records
// with rectangles, so the window logic behaves the same; only nothing is drawn.
//
// Handles are small integers; 0 means "none".
#pragma once

#include <cstdint>

using HWND = uint16_t;
using HDC = uint16_t;
using HCURSOR = uint16_t;
using WPARAM = uint16_t;
using LPARAM = int32_t;

// A 16-bit dialog procedure: a boolean for most messages, a brush handle for WM_CTLCOLOR.
using DLGPROC = uint16_t (*)(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam);

struct RECT {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
};

// Messages sent to a dialog procedure.
constexpr uint16_t WM_DESTROY = 0x0002;
constexpr uint16_t WM_ERASEBKGND = 0x0014;
constexpr uint16_t WM_CTLCOLOR = 0x0019;
constexpr uint16_t WM_INITDIALOG = 0x0110;

// Control kinds in the high word of WM_CTLCOLOR's lParam (the low word is the control).
constexpr uint16_t CTLCOLOR_MSGBOX = 0;
constexpr uint16_t CTLCOLOR_EDIT = 1;
constexpr uint16_t CTLCOLOR_LISTBOX = 2;
constexpr uint16_t CTLCOLOR_BTN = 3;
constexpr uint16_t CTLCOLOR_DLG = 4;
constexpr uint16_t CTLCOLOR_SCROLLBAR = 5;
constexpr uint16_t CTLCOLOR_STATIC = 6;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

constexpr int COLOR_BTNFACE = 15;

constexpr uint16_t SWP_NOSIZE = 0x0001;
constexpr uint16_t SWP_NOMOVE = 0x0002;
constexpr uint16_t SWP_NOZORDER = 0x0004;
constexpr uint16_t SWP_NOREDRAW = 0x0008;
constexpr uint16_t SWP_NOACTIVATE = 0x0010;

constexpr uint16_t IDC_ARROW = 32512;
constexpr uint16_t IDC_WAIT = 32514;

constexpr uint16_t MB_OK = 0x0000;
constexpr uint16_t MB_ICONHAND = 0x0010;
constexpr int IDOK = 1;

// Colours are 0x00BBGGRR.
using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 |
         static_cast<COLORREF>(blue) << 16;
}

// --- Dialog templates -------------------------------------------------------------------------

// What a static control shows: its text, or an icon resource given by number.
enum class StaticKind : uint8_t { kText, kIcon };

struct DialogItem {
  StaticKind kind;
  uint32_t style;
  uint16_t id;
  int16_t x, y, cx, cy;  // dialog units
  const char* text;      // StaticKind::kText
  uint16_t icon;         // StaticKind::kIcon: the icon resource's number
};

struct DialogTemplate {
  uint32_t style;
  int16_t x, y, cx, cy;  // dialog units
  uint16_t pointSize;
  const char* faceName;
  const DialogItem* items;
  uint16_t itemCount;
};

// A 32 x 32, 16-colour icon: 4 bits per pixel, rows top-down, two pixels a byte (high nibble
// first), colour numbers of the standard 16-colour palette; and a 1-bit mask, 1 = transparent.
struct IconImage {
  uint8_t pixels[32 * 16];
  uint8_t mask[32 * 4];
};

// The standard 16-colour palette: 0 black, 1-6 dark red, green, yellow, blue, magenta, cyan,
// 7 light grey, 8 dark grey, 9-14 the bright shades in the same order, 15 white.
COLORREF StandardPaletteColor(int index);
// Colour number of an icon pixel, or -1 where the mask makes it transparent.
int IconPixel(const IconImage& icon, int x, int y);

// The program registers its resources once before its first CreateDialog; an unknown id makes
// CreateDialog fail (0) and leaves an icon control empty.
void RegisterDialogTemplate(uint16_t id, const DialogTemplate* dialog);
void RegisterIcon(uint16_t id, const IconImage* icon);

// --- Windows ----------------------------------------------------------------------------------

// Makes a modeless dialog from template `templateId`, sends WM_INITDIALOG to `proc`, and shows it
// when the template says WS_VISIBLE. Returns 0 when it cannot be made.
HWND CreateDialog(uint16_t instance, uint16_t templateId, HWND owner, DLGPROC proc);
// Paints the window at once (erase, then the controls) and pushes it to the screen.
void UpdateWindow(HWND window);
// Sends WM_DESTROY, then removes the window. False for an unknown handle.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);

// A dialog's first control (GW_CHILD) and the control after a given one (GW_HWNDNEXT), in the
// template's order; 0 when there is none.
constexpr uint16_t GW_HWNDNEXT = 2;
constexpr uint16_t GW_CHILD = 5;
HWND GetWindow(HWND window, uint16_t relation);

// Screen coordinates of the whole window, frame included.
bool GetWindowRect(HWND window, RECT* rect);
// The area inside the frame, at (0, 0).
bool GetClientRect(HWND window, RECT* rect);
// Moves and/or resizes the window as `flags` allow; `insertAfter` is ignored (no z-order).
bool SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, uint16_t flags);

int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);

// A system cursor (instance 0) by number; 0 when unknown.
HCURSOR LoadCursor(uint16_t instance, uint16_t cursorId);
// Makes `cursor` the one shown over the program's windows; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);

// A modal message box with an OK button; a carriage return in `text` breaks the line. Returns
// IDOK when closed (Return, Escape, the button or the window's close).
int MessageBox(HWND owner, const char* text, const char* caption, uint16_t style);

// Formats `format` into `out`, a buffer of 256 characters, taking %s arguments from `args` in
// turn; %% is a percent sign. The result is cut at 255 characters and always terminated.
// Returns the number of characters written, without the terminator.
int wvsprintf(char* out, const char* format, const char* const* args);

// Upper-cases a text in the Windows character set in place; returns `text`.
char* AnsiUpper(char* text);

// --- The window system, for the message queue -------------------------------------------------

// Handles the window system's pending events without blocking; true when any were handled.
bool PumpWindowEvents();
// The window system's connection, to wait on with poll(); -1 in terminal mode.
int WindowSystemFd();
// Draws what is damaged and sends every buffered request to the server, before a wait on
// WindowSystemFd(). False when events already read from the connection wait to be handled: the
// connection would not wake that wait for them.
bool FlushWindowSystem();

// --- Backend and test hooks -------------------------------------------------------------------

enum class UiMode : uint8_t { kText, kGui };
// The backend in use (decided on first use: SETUP_UI, else whether a display opens).
UiMode CurrentUiMode();
// Makes GetSystemMetrics report this screen size; 0, 0 gives back the real one (the display's,
// or 640 x 480 in terminal mode).
void OverrideScreenSize(int cx, int cy);
// A plain window with no content and a frame-less client area, for exercising window logic.
HWND CreatePlainWindow(int x, int y, int cx, int cy, DLGPROC proc);
// Number of live windows.
int LiveWindowCount();
