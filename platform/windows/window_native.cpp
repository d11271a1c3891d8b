// The FLTK windows behind top-level dialogs. A dialog's window draws nothing by itself: its box
// type hands the drawing to PaintDialog, so the dialog procedure's answers decide the colours.
// Fl_X tells whether a window still waits for its first exposure.
#define FL_INTERNALS
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdint>
#include <new>

#include "platform/windows/window_backend.h"

namespace {

constexpr Fl_Boxtype kDialogBox = FL_FREE_BOXTYPE;
// How long UpdateWindow waits for a new window to be mapped before it paints anyway.
constexpr int kMapWaitSteps = 200;
constexpr double kMapWaitStep = 0.01;

HWND HandleOf(const Fl_Window* native) {
  return static_cast<HWND>(reinterpret_cast<uintptr_t>(native->user_data()));
}

void PaintDialogBox(int, int, int, int, Fl_Color) {
  Fl_Window* native = Fl_Window::current();
  if (native == nullptr) return;
  WindowRecord* dialog = FindWindowRecord(HandleOf(native));
  if (dialog != nullptr && dialog->native == native) PaintDialog(*dialog, true);
}

// The window takes no input: neither Escape nor the window manager's close removes it.
void IgnoreClose(Fl_Widget*, void*) {}

Fl_Cursor CursorOf(HCURSOR cursor) {
  switch (cursor) {
    case IDC_WAIT:
      return FL_CURSOR_WAIT;
    case 0:
      return FL_CURSOR_NONE;
    default:
      return FL_CURSOR_DEFAULT;
  }
}

// Windows let go when the display was lost: never deleted, since that would speak to the dead
// server, and kept here so that they stay reachable.
Fl_Window* abandoned[kMaxWindows];
int abandonedCount = 0;

// False once the display is lost; the record then keeps no FLTK window.
bool StillOnScreen(WindowRecord& dialog) {
  if (!DisplayLost()) return dialog.native != nullptr;
  if (dialog.native != nullptr && abandonedCount < kMaxWindows) {
    abandoned[abandonedCount++] = dialog.native;
  }
  dialog.native = nullptr;
  return false;
}

// FLTK draws a new window only after the server has exposed it.
bool AwaitsExpose(Fl_Window* native) {
  const Fl_X* x = Fl_X::i(native);
  return x == nullptr || x->wait_for_expose != 0;
}

}  // namespace

void MeasureBaseUnits(int flFont, int pixelSize, int* baseX, int* baseY) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  fl_font(flFont, pixelSize);
  const int width = static_cast<int>(fl_width(kLetters, 52));
  *baseX = (width / 26 + 1) / 2;
  *baseY = fl_height();
  if (*baseX < 1) *baseX = 1;
  if (*baseY < 1) *baseY = 1;
}

bool NativeCreate(WindowRecord& dialog) {
  if (DisplayLost()) return false;
  static bool boxRegistered = false;
  if (!boxRegistered) {
    Fl::set_boxtype(kDialogBox, PaintDialogBox, 0, 0, 0, 0);
    boxRegistered = true;
  }
  auto* native = new (std::nothrow)
      Fl_Window(dialog.rect.left, dialog.rect.top, RectWidth(dialog.rect), RectHeight(dialog.rect));
  if (native == nullptr) return false;
  native->end();
  native->box(kDialogBox);
  native->clear_border();
  native->user_data(reinterpret_cast<void*>(static_cast<uintptr_t>(dialog.handle)));
  native->callback(IgnoreClose);
  dialog.native = native;
  return true;
}

void NativeShow(WindowRecord& dialog) {
  if (!StillOnScreen(dialog)) return;
  Fl_Window* native = dialog.native;
  native->resize(dialog.rect.left, dialog.rect.top, RectWidth(dialog.rect),
                 RectHeight(dialog.rect));
  native->show();
  NativeSetCursor(dialog, CurrentCursor());
  if (StillOnScreen(dialog)) XFlush(fl_display);
}

void NativePaintNow(WindowRecord& dialog) {
  if (!StillOnScreen(dialog)) return;
  Fl_Window* native = dialog.native;
  if (!native->shown()) return;
  // Drawing before the server maps the window would be lost.
  for (int step = 0; step < kMapWaitSteps && AwaitsExpose(native) && !DisplayLost(); ++step) {
    Fl::wait(kMapWaitStep);
  }
  if (FindWindowRecord(HandleOf(native)) != &dialog || !StillOnScreen(dialog)) return;
  native->redraw();
  Fl::flush();
  if (StillOnScreen(dialog)) XSync(fl_display, False);
}

void NativeMove(WindowRecord& dialog) {
  if (!StillOnScreen(dialog)) return;
  dialog.native->resize(dialog.rect.left, dialog.rect.top, RectWidth(dialog.rect),
                        RectHeight(dialog.rect));
}

void NativeDestroy(WindowRecord& dialog) {
  if (!StillOnScreen(dialog)) return;
  Fl_Window* native = dialog.native;
  dialog.native = nullptr;
  native->hide();
  // A window already hidden is deleted without a word to the server.
  delete native;
  if (!DisplayLost()) XFlush(fl_display);
}

void NativeSetCursor(WindowRecord& dialog, HCURSOR cursor) {
  if (StillOnScreen(dialog) && dialog.native->shown()) dialog.native->cursor(CursorOf(cursor));
}
