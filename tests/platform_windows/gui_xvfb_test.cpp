// Windows on a real X server: a private Xvfb, this test program re-run as the child that shows
// the windows, and the screen read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/dos.h"
#include "platform/windows/gdi.h"
#include "platform/windows/messages.h"
#include "platform/windows/user.h"
#include "platform_windows/kernel_test_support.h"
#include "support/xvfb.h"

namespace {

constexpr uint16_t kPaintedDialog = 7200;
constexpr uint16_t kHalfIcon = 7201;
constexpr COLORREF kErase = RGB(255, 0, 0);
constexpr COLORREF kControl = RGB(0, 255, 0);

// Yellow on the left half, transparent on the right.
IconImage MakeHalfIcon() {
  IconImage icon{};
  // Each row is 16 bytes of pixels, two to a byte, and 4 bytes of mask, one bit per pixel. The
  // inner loop writes bytes 0 to 7, which are columns 0 to 15; mask bytes 2 and 3 make columns 16
  // to 31 transparent.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 16; x += 2) icon.pixels[y * 16 + x / 2] = 0xBB;
    icon.mask[y * 4 + 2] = 0xFF;
    icon.mask[y * 4 + 3] = 0xFF;
  }
  return icon;
}
const IconImage kHalfIconImage = MakeHalfIcon();

constexpr DialogItem kPaintedItems[] = {
    {StaticKind::kText, 0x50020000, 0xFFFF, 29, 10, 94, 9, "Starting setup, please wait.", 0},
    {StaticKind::kIcon, 0x50000003, 0xFFFF, 9, 6, 16, 16, nullptr, kHalfIcon},
};
constexpr DialogTemplate kPainted = {0x908400C0,    18, 18, 124, 28, 10, "MS Sans Serif",
                                     kPaintedItems, 2};

HBRUSH eraseBrush = 0;
HBRUSH controlBrush = 0;

// The order of messages shows in what the parent reads back: WM_INITDIALOG moves the window and
// makes the control brush before anything is shown or painted, WM_CTLCOLOR hands that brush out
// during painting, and WM_DESTROY frees it, so the count reported at the end can be 0.
uint16_t PaintedProc(HWND window, uint16_t message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowPos(window, 0, 100, 50, 0, 0, 0x001D);
      controlBrush = CreateSolidBrush(kControl);
      return 0;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window, &client);
      // With ETO_OPAQUE and no text, ExtTextOut just fills the rectangle with the background
      // colour set here. Returning 1 tells the dialog that the erasing is done.
      SetBkColor(wParam, kErase);
      ExtTextOut(wParam, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
      return 1;
    }
    case WM_CTLCOLOR:
      SetBkMode(wParam, TRANSPARENT);
      return controlBrush;
    case WM_DESTROY:
      DeleteObject(controlBrush);
      DeleteObject(eraseBrush);
      return 0;
    default:
      return 0;
  }
}

// One line of the child's report. The gui: prefix sets it apart from other output, and the flush
// is needed because stdout to a pipe is buffered while the parent waits for the line.
void Say(const char* format, int a = 0, int b = 0, int c = 0, int d = 0) {
  std::printf("gui:");
  std::printf(format, a, b, c, d);
  std::printf("\n");
  std::fflush(stdout);
}

void SayRect(const char* what, HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  std::printf("gui:%s %d %d %d %d\n", what, rect.left, rect.top, rect.right, rect.bottom);
  std::fflush(stdout);
}

// Blocks until standard input reaches its end, which happens when the parent closes its side of
// the pipe. Whatever is read is thrown away.
void WaitForParent() {
  char buffer[16];
  while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
}

// Runs one role to its end and returns the child's exit code: 0 when done, 2 for an unknown role,
// 3 without a display, 4 or 5 when the drive for waiting-dialog cannot be mounted or its program
// cannot be started.
int PlayRole(const std::string& role) {
  if (CurrentUiMode() != UiMode::kGui) {
    Say("no display");
    return 3;
  }
  if (role == "message-box") {
    Say("ready");
    const int result = MessageBox(0, "Unable to start installer.\rError \"File not found\".",
                                  "Setup", MB_ICONHAND);
    Say("closed %d", result);
    return 0;
  }
  if (role == "painted-dialog") {
    RegisterDialogTemplate(kPaintedDialog, &kPainted);
    RegisterIcon(kHalfIcon, &kHalfIconImage);
    const HWND window = CreateDialog(1, kPaintedDialog, 0, PaintedProc);
    UpdateWindow(window);
    const HWND text = GetWindow(window, GW_CHILD);
    SayRect("window", window);
    SayRect("text", text);
    SayRect("icon", GetWindow(text, GW_HWNDNEXT));
    WaitForParent();
    DestroyWindow(window);
    Say("brushes %d", LiveBrushCount());
    return 0;
  }
  if (role == "waiting-dialog") {
    // Shows the dialog, starts a program that runs for a minute and waits on the queue, with no
    // idle limit, until a quit signal comes.
    RegisterDialogTemplate(kPaintedDialog, &kPainted);
    RegisterIcon(kHalfIcon, &kHalfIconImage);
    const HWND window = CreateDialog(1, kPaintedDialog, 0, PaintedProc);
    UpdateWindow(window);
    TempDir root;
    WriteProgram(root / "LONG.EXE", "#!/bin/sh\nexec sleep 60\n");
    if (!dos::MountDrive('C', root.str())) return 4;
    StartMessageQueue();
    const uint16_t instance = WinExec(R"(C:\LONG.EXE)", SW_SHOWNORMAL);
    if (instance < 32) return 5;
    SayRect("window", window);
    MSG message{};
    // PeekMessage must be tested first: message is worth reading only when it returns true.
    // Messages other than WM_QUIT are taken off the queue and dropped.
    while (!PeekMessage(&message, 0, 0, 0, PM_REMOVE) || message.message != WM_QUIT) {
    }
    InstanceExit exit{};
    GetInstanceExit(instance, &exit);
    Say("quit %d running %d", static_cast<int>(message.wParam), exit.ended ? 0 : 1);
    if (!exit.ended) kill(exit.processId, SIGKILL);
    DestroyWindow(window);
    return 0;
  }
  return 2;
}

// Plays a child's role when asked to; otherwise keeps this program on the terminal backend, so
// the logic tests do not depend on whether a display happens to be around.
class GuiChildEnvironment : public ::testing::Environment {
 public:
  // Runs before the first test. In a child it never returns, so no test runs there; _exit skips
  // the normal shutdown, stdio flushing included, hence the fflush first.
  void SetUp() override {
    const char* role = std::getenv("SETUP_GUI_CHILD");
    if (role == nullptr) {
      setenv("SETUP_UI", "text", 1);
      return;
    }
    const int code = PlayRole(role);
    std::fflush(nullptr);
    _exit(code);
  }
};
// Initialised before main, which is early enough for googletest to know of it when the run starts.
// Googletest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiChildEnvironment);

bool ParseRect(const std::string& line, const char* what, RECT* rect) {
  int l = 0, t = 0, r = 0, b = 0;
  // The name becomes literal text in the scan format, so a line for another window matches
  // nothing. The numbers go into ints, as %d demands, and rect is left alone unless all four were
  // read.
  const std::string format = std::string(what) + " %d %d %d %d";
  if (std::sscanf(line.c_str(), format.c_str(), &l, &t, &r, &b) != 4) return false;
  *rect = RECT{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
               static_cast<int16_t>(b)};
  return true;
}

// A COLORREF has red in the low byte and a screen pixel has it in bits 16 to 23, so red and blue
// trade places: RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000.
uint32_t Rgb(COLORREF color) {
  return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

class GuiOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!xvfb::Start(&server, &why)) GTEST_SKIP() << "no X server for window tests: " << why;
    display = XOpenDisplay(server.display.c_str());
    ASSERT_NE(display, nullptr) << "cannot connect to " << server.display;
  }
  // Also runs after a skip or a failed connection, so the child and the display are checked first.
  // The child and the connection go before the server they depend on.
  void TearDown() override {
    if (child.pid > 0) xvfb::FinishChild(&child, 5000);
    if (display != nullptr) XCloseDisplay(display);
    xvfb::Stop(&server);
  }
  xvfb::Server server;
  Display* display = nullptr;
  xvfb::Child child;
};

TEST_F(GuiOnXvfb, DialogIsPaintedWithTheColoursItsProcedureChose) {
  ASSERT_TRUE(xvfb::SpawnGuiChild("painted-dialog", server.display, &child));
  std::string line;
  RECT window{}, text{}, icon{};
  // The lines must be read in the order PlayRole prints them. The first gets a longer limit, since
  // the child has to start up before it can write.
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 20000));
  ASSERT_TRUE(ParseRect(line, "window", &window)) << line;
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 5000));
  ASSERT_TRUE(ParseRect(line, "text", &text)) << line;
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 5000));
  ASSERT_TRUE(ParseRect(line, "icon", &icon)) << line;

  const Window shown = xvfb::WaitForWindow(display, 5000);
  ASSERT_NE(shown, 0u);
  const xvfb::Geometry geometry = xvfb::ScreenGeometry(display, shown);
  EXPECT_EQ(geometry.x, 100) << "moved by WM_INITDIALOG before it was shown";
  EXPECT_EQ(geometry.y, 50);
  EXPECT_EQ(geometry.x, window.left);
  EXPECT_EQ(geometry.width, window.right - window.left);
  EXPECT_EQ(geometry.height, window.bottom - window.top);
  EXPECT_TRUE(xvfb::AsksForNoDecorations(display, shown));

  xvfb::Image screen;
  ASSERT_TRUE(xvfb::GrabScreen(display, &screen));
  // The frame's outline, then the erased client area away from the controls.
  EXPECT_EQ(screen.At(window.left, window.top), 0x000000u);
  EXPECT_EQ(screen.At(window.right - 8, window.bottom - 8), Rgb(kErase));
  // The text control: its brush, and dark text drawn over it with no background of its own.
  int dark = 0, brush = 0, other = 0;
  for (int y = text.top; y < text.bottom; ++y) {
    for (int x = text.left; x < text.right; ++x) {
      const uint32_t pixel = screen.At(x, y);
      // The exact brush colour is tested first because pure green has no red or blue and would
      // count as dark too. Smoothed glyph edges blend dark text with green, so they fall under
      // dark whatever their green.
      if (pixel == Rgb(kControl))
        ++brush;
      else if ((pixel >> 16 & 0xFF) < 100 && (pixel & 0xFF) < 100)
        ++dark;
      else if ((pixel >> 8 & 0xFF) < 0xC0)
        ++other;
    }
  }
  EXPECT_GT(dark, 50) << "text is drawn";
  EXPECT_GT(brush, dark) << "on the control's brush";
  EXPECT_EQ(other, 0) << "with nothing of the white default background";
  // The icon: opaque yellow on its left half, the control's brush through its transparent half.
  EXPECT_EQ(screen.At(icon.left + 4, icon.top + 16), 0xFFFF00u);
  EXPECT_EQ(screen.At(icon.left + 28, icon.top + 16), Rgb(kControl));

  EXPECT_TRUE(xvfb::ReadChildLine(child, &line, 100) == false) << "nothing more before the end";
  close(child.in);
  child.in = -1;
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 10000));
  EXPECT_EQ(line, "brushes 0");
  const int status = xvfb::FinishChild(&child, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(xvfb::ViewableWindows(display).empty()) << "the window is gone";
}

TEST_F(GuiOnXvfb, MessageBoxShowsTheStopIconAndTwoLinesAndClosesWithReturn) {
  if (!xvfb::ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(xvfb::SpawnGuiChild("message-box", server.display, &child));
  std::string line;
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 20000));
  ASSERT_EQ(line, "ready");
  const Window box = xvfb::WaitForWindow(display, 5000);
  ASSERT_NE(box, 0u);
  usleep(300000);  // let it finish drawing
  EXPECT_EQ(xvfb::WindowName(display, box), "Setup");
  const xvfb::Geometry geometry = xvfb::ScreenGeometry(display, box);
  EXPECT_NEAR(geometry.x, (640 - geometry.width) / 2, 1);
  EXPECT_NEAR(geometry.y, (480 - geometry.height) / 2, 1);

  xvfb::Image screen;
  ASSERT_TRUE(xvfb::GrabScreen(display, &screen));
  const std::string saved = xvfb::SaveScreenshot(screen, "message_box");
  if (!saved.empty()) std::printf("screenshot: %s\n", saved.c_str());
  int red = 0;
  for (int y = geometry.y; y < geometry.y + 60; ++y) {
    for (int x = geometry.x; x < geometry.x + 60; ++x) red += screen.At(x, y) == 0xFF0000u;
  }
  EXPECT_GT(red, 200) << "the stop icon, top left";
  // Rows with dark text right of the icon: two separate bands, one per line.
  int bands = 0;
  // A band starts at a dark row that follows a light one, so rows light, dark, dark, light, dark
  // count as 2. The scan starts 56 pixels in, past the icon, and leaves out the bottom 40 rows.
  bool inBand = false;
  for (int y = geometry.y; y < geometry.y + geometry.height - 40; ++y) {
    bool dark = false;
    for (int x = geometry.x + 56; x < geometry.x + geometry.width - 8 && !dark; ++x) {
      dark = (screen.At(x, y) & 0xFF) < 80;
    }
    if (dark && !inBand) ++bands;
    inBand = dark;
  }
  EXPECT_EQ(bands, 2) << "the carriage return breaks the line";

  ASSERT_TRUE(xvfb::PressKey(server.display, "Return"));
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 10000)) << "Return closes the box";
  EXPECT_EQ(line, "closed 1");
  const int status = xvfb::FinishChild(&child, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(GuiOnXvfb, AWindowIsRepaintedWhileTheQueueWaitsForAProgram) {
  ASSERT_TRUE(xvfb::SpawnGuiChild("waiting-dialog", server.display, &child));
  std::string line;
  RECT window{};
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 20000));
  ASSERT_TRUE(ParseRect(line, "window", &window)) << line;
  const Window shown = xvfb::WaitForWindow(display, 5000);
  ASSERT_NE(shown, 0u);
  const int probeX = window.right - 8;
  const int probeY = window.bottom - 8;
  // Reads one pixel afresh from the screen. A failed grab gives 0xFFFFFFFF, which no 24-bit colour
  // equals, so it never passes for a match.
  const auto probe = [&] {
    xvfb::Image screen;
    return xvfb::GrabScreen(display, &screen) ? screen.At(probeX, probeY) : 0xFFFFFFFFu;
  };
  ASSERT_EQ(probe(), Rgb(kErase));

  // Another client paints over the window and tells it to redraw: only its own repaint, made
  // while it waits for the program, brings the colour back.
  const GC gc = XCreateGC(display, shown, 0, nullptr);
  XSetForeground(display, gc, BlackPixel(display, DefaultScreen(display)));
  // The rectangle is far larger than the window and is clipped to it. Drawing like this sends the
  // child no expose event, so the black stays until the next step.
  XFillRectangle(display, shown, gc, 0, 0, 4096, 4096);
  XFreeGC(display, gc);
  XSync(display, False);
  ASSERT_EQ(probe(), 0x000000u);
  // Width and height 0 mean the whole window, and True asks the server to send the child an expose
  // event.
  XClearArea(display, shown, 0, 0, 0, 0, True);
  XSync(display, False);
  uint32_t seen = probe();
  for (int tries = 0; tries < 200 && seen != Rgb(kErase); ++tries) {
    usleep(50000);
    seen = probe();
  }
  EXPECT_EQ(seen, Rgb(kErase)) << "the window was not repainted";

  // A quit signal ends the wait while the program still runs.
  ASSERT_EQ(kill(child.pid, SIGTERM), 0);
  ASSERT_TRUE(xvfb::ReadChildLine(child, &line, 20000)) << "the quit signal did not end the wait";
  // 143 is 128 + 15, the number of SIGTERM; running 1 says that the program started by the child
  // had not ended when the wait did.
  EXPECT_EQ(line, "quit 143 running 1");
  const int status = xvfb::FinishChild(&child, 10000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
