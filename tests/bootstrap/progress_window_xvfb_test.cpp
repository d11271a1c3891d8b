// The progress window on a real X server: centred, undecorated, button-face grey, with its icon
// and text, and gone without leftovers when closed. The window is shown by this test program
// re-run as a child; the screen is read back here.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bootstrap/icon100.h"
#include "bootstrap/progress_window.h"
#include "platform/windows/gdi.h"
#include "platform/windows/user.h"
#include "support/xvfb.h"

namespace {

void SayRect(const char* what, HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("gui:%s %d %d %d %d\n", what, rect.left, rect.top, rect.right, rect.bottom);
  std::fflush(stdout);
}

int ShowProgressUntilStdinCloses() {
  if (CurrentUiMode() != UiMode::kGui) {
    std::printf("gui:no display\n");
    return 3;
  }
  const HWND window = ShowProgressWindow(1);
  const HWND text = GetWindow(window, GW_CHILD);
  SayRect("window", window);
  SayRect("text", text);
  SayRect("icon", GetWindow(text, GW_HWNDNEXT));
  char buffer[16];
  while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  CloseProgressWindow(window);
  std::printf("gui:brushes %d windows %d\n", LiveBrushCount(), LiveWindowCount());
  return 0;
}

// Plays the child when asked to; otherwise keeps this program on the terminal backend, so the
// other tests do not depend on whether a display happens to be around.
class ProgressChildEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* role = std::getenv("SETUP_GUI_CHILD");
    if (role == nullptr) {
      setenv("SETUP_UI", "text", 1);
      return;
    }
    const int code = std::string(role) == "progress" ? ShowProgressUntilStdinCloses() : 2;
    std::fflush(nullptr);
    _exit(code);
  }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProgressChildEnvironment);

bool ParseRect(const std::string& line, const char* what, RECT* rect) {
  int l = 0, t = 0, r = 0, b = 0;
  const std::string format = std::string(what) + " %d %d %d %d";
  if (std::sscanf(line.c_str(), format.c_str(), &l, &t, &r, &b) != 4) return false;
  *rect = RECT{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
               static_cast<int16_t>(b)};
  return true;
}

uint32_t Rgb(COLORREF color) {
  return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

constexpr uint32_t kGrey = 0xC0C0C0;

TEST(ProgressWindowOnXvfb, CentredUndecoratedGreyWithIconAndText) {
  xvfb::Server server;
  std::string why;
  if (!xvfb::Start(&server, &why)) GTEST_SKIP() << "no X server for window tests: " << why;
  Display* display = XOpenDisplay(server.display.c_str());
  ASSERT_NE(display, nullptr);
  xvfb::Child child;
  ASSERT_TRUE(xvfb::SpawnGuiChild("progress", server.display, &child));

  std::string line;
  RECT window{}, text{}, icon{};
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 20000));
  ASSERT_TRUE(ParseRect(line, "window", &window)) << line;
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 5000));
  ASSERT_TRUE(ParseRect(line, "text", &text)) << line;
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 5000));
  ASSERT_TRUE(ParseRect(line, "icon", &icon)) << line;

  // Painted before the child reported, with no messages dispatched since: what is on the
  // screen now is what UpdateWindow drew.
  const Window shown = xvfb::WaitForWindow(display, 5000);
  ASSERT_NE(shown, 0u);
  const xvfb::Geometry geometry = xvfb::ScreenGeometry(display, shown);
  EXPECT_EQ(geometry.x, (640 - geometry.width) / 2);
  EXPECT_EQ(geometry.y, (480 - geometry.height) / 2);
  EXPECT_EQ(geometry.x, window.left);
  EXPECT_EQ(geometry.y, window.top);
  EXPECT_EQ(geometry.width, window.right - window.left);
  EXPECT_EQ(geometry.height, window.bottom - window.top);
  EXPECT_TRUE(xvfb::AsksForNoDecorations(display, shown)) << "no title bar";

  xvfb::Image screen;
  ASSERT_TRUE(xvfb::GrabScreen(display, &screen));
  const std::string saved = xvfb::SaveScreenshot(screen, "progress_window");
  if (!saved.empty()) std::printf("screenshot: %s\n", saved.c_str());

  // The frame's outline, and button face away from the controls.
  EXPECT_EQ(screen.At(window.left, window.top), 0x000000u);
  EXPECT_EQ(screen.At(window.left + 6, window.bottom - 6), kGrey);
  EXPECT_EQ(screen.At(window.right - 6, window.top + 6), kGrey);

  // Every pixel of the icon: its colour where opaque, the grey through its mask.
  int mismatches = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int index = IconPixel(kIcon100, x, y);
      const uint32_t expected = index < 0 ? kGrey : Rgb(StandardPaletteColor(index));
      mismatches += screen.At(icon.left + x, icon.top + y) != expected;
    }
  }
  EXPECT_EQ(mismatches, 0);

  // The text: dark glyphs straight on the grey, no white background behind them.
  int dark = 0, white = 0, grey = 0;
  for (int y = text.top; y < text.bottom; ++y) {
    for (int x = text.left; x < text.right; ++x) {
      const uint32_t pixel = screen.At(x, y);
      dark += (pixel & 0xFF) < 80;
      white += pixel == 0xFFFFFFu;
      grey += pixel == kGrey;
    }
  }
  EXPECT_GT(dark, 100) << "the text is drawn";
  EXPECT_EQ(white, 0);
  EXPECT_GT(grey, dark);
  // The whole text fits on its line: the glyphs end inside the control, short of its edge.
  int lastDarkColumn = -1;
  for (int x = text.left; x < text.right; ++x) {
    for (int y = text.top; y < text.bottom; ++y) {
      if ((screen.At(x, y) & 0xFF) < 80) lastDarkColumn = x;
    }
  }
  EXPECT_LT(lastDarkColumn, text.right - 2) << "the text is not cut at the control's edge";

  close(child.in);
  child.in = -1;
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 10000));
  EXPECT_EQ(line, "brushes 0 windows 0");
  const int status = xvfb::FinishChild(&child, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(xvfb::ViewableWindows(display).empty()) << "the window is gone";

  XCloseDisplay(display);
  xvfb::Stop(&server);
}

}  // namespace
