// The message box: modal, with the stop icon, the text and an OK button; on the terminal the
// caption and text go to stderr and the box counts as closed at once. A quit signal closes the
// box; a display lost while it is up sends its text to the terminal.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <new>

#include "platform/windows/messages.h"
#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

constexpr Fl_Boxtype kStopIconBox = static_cast<Fl_Boxtype>(FL_FREE_BOXTYPE + 1);
constexpr int kIconSize = 32;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 26;
constexpr int kFontPixels = 13;
constexpr int kMapWaitSteps = 200;

void UseColor(COLORREF color) {
  fl_color(static_cast<uchar>(color & 0xFF), static_cast<uchar>(color >> 8 & 0xFF),
           static_cast<uchar>(color >> 16 & 0xFF));
}

// A red octagon with a white rim and "STOP" across it.
void DrawStopIcon(int x, int y, int, int, Fl_Color) {
  constexpr int kCorner = 9;
  const auto octagon = [&](int inset) {
    const int s = kIconSize - 1 - inset;
    const int c = kCorner;
    fl_vertex(x + inset + c, y + inset);
    fl_vertex(x + s - c, y + inset);
    fl_vertex(x + s, y + inset + c);
    fl_vertex(x + s, y + s - c);
    fl_vertex(x + s - c, y + s);
    fl_vertex(x + inset + c, y + s);
    fl_vertex(x + inset, y + s - c);
    fl_vertex(x + inset, y + inset + c);
  };
  UseColor(RGB(0, 0, 0));
  fl_begin_polygon();
  octagon(0);
  fl_end_polygon();
  UseColor(RGB(255, 255, 255));
  fl_begin_polygon();
  octagon(1);
  fl_end_polygon();
  UseColor(RGB(255, 0, 0));
  fl_begin_polygon();
  octagon(3);
  fl_end_polygon();
  UseColor(RGB(255, 255, 255));
  fl_font(FL_HELVETICA_BOLD, 9);
  fl_draw("STOP", x, y, kIconSize, kIconSize, FL_ALIGN_CENTER, nullptr, 0);
}

void CloseBox(Fl_Widget*, void* window) {
  static_cast<Fl_Window*>(window)->hide();
}

// FLTK reads '@' in labels as a symbol; doubled, it is drawn as itself.
void EscapeLabel(const char* text, char* out, int size) {
  int length = 0;
  for (const char* p = text; *p != '\0' && length < size - 2; ++p) {
    if (*p == '@') out[length++] = '@';
    out[length++] = *p;
  }
  out[length] = '\0';
}

// Wakes the box's wait when a quit signal comes; the loop then sees the request.
void OnQuitSignal(int, void*) {}

// The box ended without being closed: its window is kept, never deleted, once the display is gone.
Fl_Window* abandonedBox = nullptr;

// Shows the box until it is closed, a quit signal comes or the display is lost. False when the
// message did not reach the screen to the end (the display was lost).
bool ShowOnScreen(const char* text, const char* caption) {
  static bool boxRegistered = false;
  if (!boxRegistered) {
    Fl::set_boxtype(kStopIconBox, DrawStopIcon, 0, 0, 0, 0);
    boxRegistered = true;
  }
  char utf8[1024];
  char label[2048];
  char title[256];
  WindowsTextToUtf8(text, utf8, sizeof utf8);
  EscapeLabel(utf8, label, sizeof label);
  WindowsTextToUtf8(caption, title, sizeof title);

  fl_font(FL_HELVETICA, kFontPixels);
  int textWidth = 0;
  int textHeight = 0;
  fl_measure(utf8, textWidth, textHeight, 0);
  const int maxTextWidth = ScreenWidth() * 3 / 4;
  const bool wrap = textWidth > maxTextWidth;
  if (wrap) {
    textWidth = maxTextWidth;
    textHeight = 0;
    fl_measure(utf8, textWidth, textHeight, 0);
  }
  // FLTK keeps a left-aligned label 3 pixels off each side.
  textWidth += 6;
  const int contentHeight = textHeight > kIconSize ? textHeight : kIconSize;
  int width = kMargin + kIconSize + kMargin / 2 + textWidth + kMargin;
  if (width < kButtonWidth + 2 * kMargin) width = kButtonWidth + 2 * kMargin;
  const int height = kMargin + contentHeight + kMargin + kButtonHeight + kMargin * 3 / 4;

  auto* window = new (std::nothrow) Fl_Window(width, height);
  if (window == nullptr) return true;
  window->copy_label(title);
  window->color(fl_rgb_color(255, 255, 255));
  // The widgets belong to the window, which deletes them with itself.
  new (std::nothrow) Fl_Box(kStopIconBox, kMargin, kMargin, kIconSize, kIconSize, nullptr);
  auto* message =
      new (std::nothrow) Fl_Box(kMargin + kIconSize + kMargin / 2,
                                kMargin + (contentHeight - textHeight) / 2, textWidth, textHeight);
  if (message != nullptr) {
    message->copy_label(label);
    message->labelfont(FL_HELVETICA);
    message->labelsize(kFontPixels);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | (wrap ? FL_ALIGN_WRAP : 0));
  }
  auto* ok = new (std::nothrow)
      Fl_Return_Button((width - kButtonWidth) / 2, height - kMargin * 3 / 4 - kButtonHeight,
                       kButtonWidth, kButtonHeight, "OK");
  if (ok != nullptr) {
    ok->labelsize(kFontPixels);
    ok->callback(CloseBox, window);
  }
  window->end();
  window->set_modal();
  window->position((ScreenWidth() - width) / 2, (ScreenHeight() - height) / 2);
  window->show();

  const auto goOn = [window] { return window->shown() && !DisplayLost() && !QuitPending(); };
  // Like any new active window, the box takes the keyboard, so Return reaches its button.
  for (int step = 0; step < kMapWaitSteps && goOn(); ++step) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(fl_display, fl_xid(window), &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      XSetInputFocus(fl_display, fl_xid(window), RevertToParent, CurrentTime);
      break;
    }
    Fl::wait(0.01);
  }
  // A quit signal closes the box as the button would.
  const int quitFd = QuitSignalFd();
  if (quitFd >= 0) Fl::add_fd(quitFd, FL_READ, OnQuitSignal);
  while (goOn()) Fl::wait();
  if (quitFd >= 0) Fl::remove_fd(quitFd);
  if (DisplayLost()) {
    abandonedBox = window;
    return false;
  }
  window->hide();
  delete window;
  XFlush(fl_display);
  return true;
}

}  // namespace

int MessageBox(HWND, const char* text, const char* caption, uint16_t) {
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "Error";
  // A display lost while the box was up: the message still reaches the terminal.
  if (GuiActive() && ShowOnScreen(text, caption)) return IDOK;
  char utf8[1024];
  char title[256];
  WindowsTextToUtf8(text, utf8, sizeof utf8);
  WindowsTextToUtf8(caption, title, sizeof title);
  std::fprintf(stderr, "%s: %s\n", title, utf8);
  return IDOK;
}
