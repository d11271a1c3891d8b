// Choice of backend and the X display that FLTK draws on.
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

enum class Decision : uint8_t { kUndecided, kText, kGui };
Decision decision = Decision::kUndecided;

int overrideWidth = 0;
int overrideHeight = 0;

constexpr int kTextScreenWidth = 640;
constexpr int kTextScreenHeight = 480;

// Set from inside Xlib when the connection to the server breaks; nothing may touch the display
// after that, so the windows go on as records and their texts go to the terminal.
bool displayLost = false;
bool lossAnnounced = false;

// A failed request (a window gone before we touched it, say) is not worth ending the run for.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Xlib calls this first when the connection breaks, and then the exit handler below; the default
// ones end the process. Returning from both hands control back to the Xlib call in progress,
// which then returns, and every later call on the display does nothing. No longjmp out of Xlib
// and the toolkit: that would leave both in the middle of their work.
int NoteLostConnection(Display*) {
  displayLost = true;
  return 0;
}

void CarryOnWithoutDisplay(Display*, void*) {
  displayLost = true;
}

bool OpenDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XSetErrorHandler(IgnoreXError);
  XSetIOErrorHandler(NoteLostConnection);
  XSetIOErrorExitHandler(display, CarryOnWithoutDisplay, nullptr);
  fl_open_display(display);
  return true;
}

}  // namespace

bool DisplayLost() {
  if (!displayLost) return false;
  if (!lossAnnounced) {
    lossAnnounced = true;
    std::fputs("The connection to the display was lost; going on without windows.\n", stderr);
  }
  return true;
}

bool GuiActive() {
  if (decision == Decision::kUndecided) {
    const char* ui = std::getenv("SETUP_UI");
    const bool textForced = ui != nullptr && std::strcmp(ui, "text") == 0;
    decision = !textForced && OpenDisplay() ? Decision::kGui : Decision::kText;
  }
  return decision == Decision::kGui && !DisplayLost();
}

UiMode CurrentUiMode() {
  return GuiActive() ? UiMode::kGui : UiMode::kText;
}

void OverrideScreenSize(int cx, int cy) {
  overrideWidth = cx > 0 && cy > 0 ? cx : 0;
  overrideHeight = cx > 0 && cy > 0 ? cy : 0;
}

int ScreenWidth() {
  if (overrideWidth != 0) return overrideWidth;
  return GuiActive() ? DisplayWidth(fl_display, fl_screen) : kTextScreenWidth;
}

int ScreenHeight() {
  if (overrideHeight != 0) return overrideHeight;
  return GuiActive() ? DisplayHeight(fl_display, fl_screen) : kTextScreenHeight;
}

bool PumpWindowEvents() {
  if (!GuiActive()) return false;
  const bool pending = XPending(fl_display) > 0;
  if (DisplayLost()) return false;
  Fl::wait(0.0);
  return pending;
}

int WindowSystemFd() {
  return GuiActive() ? ConnectionNumber(fl_display) : -1;
}

bool FlushWindowSystem() {
  if (!GuiActive()) return true;
  Fl::flush();
  if (DisplayLost()) return true;
  return XEventsQueued(fl_display, QueuedAlready) == 0;
}
