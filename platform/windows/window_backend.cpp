// Choice of backend and the X display that FLTK draws on.
#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>
#include <cstring>

#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

enum class Decision : uint8_t { Undecided, Text, Gui };
Decision decision = Decision::Undecided;

int overrideWidth = 0;
int overrideHeight = 0;

constexpr int kTextScreenWidth = 640;
constexpr int kTextScreenHeight = 480;

// A failed request (a window gone before we touched it, say) is not worth ending the run for.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

bool OpenDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XSetErrorHandler(IgnoreXError);
  fl_open_display(display);
  return true;
}

}  // namespace

bool GuiActive() {
  if (decision == Decision::Undecided) {
    const char* ui = std::getenv("SETUP_UI");
    const bool textForced = ui != nullptr && std::strcmp(ui, "text") == 0;
    decision = !textForced && OpenDisplay() ? Decision::Gui : Decision::Text;
  }
  return decision == Decision::Gui;
}

UiMode CurrentUiMode() {
  return GuiActive() ? UiMode::Gui : UiMode::Text;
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
  Fl::wait(0.0);
  return pending;
}

int WindowSystemFd() {
  return GuiActive() ? ConnectionNumber(fl_display) : -1;
}
