// Dialogs on the terminal backend: the messages a dialog procedure receives and when, geometry
// from dialog units, and the message box's text. (This test program forces the terminal; the
// same windows on a real X server are in gui_xvfb_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/gdi.h"
#include "platform/windows/user.h"

namespace {

constexpr uint16_t kTestDialog = 7100;
constexpr uint16_t kTestIcon = 7101;

struct Received {
  HWND window;
  uint16_t message;
  WPARAM wParam;
  LPARAM lParam;
  bool visibleRectKnown;
};

// Everything RecordingProc was sent, in order. Tests clear it between steps so that index 0 is the
// first message of the step being checked.
std::vector<Received> received;
uint16_t eraseAnswer = 1;
HBRUSH ctlBrush = 0;

// Logs a message before answering it, so the log shows what was sent whatever the answer. The
// answers to WM_ERASEBKGND and WM_CTLCOLOR come from globals that a test may set beforehand.
uint16_t RecordingProc(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  received.push_back({window, message, wParam, lParam, false});
  switch (message) {
    case WM_ERASEBKGND:
      return eraseAnswer;
    case WM_CTLCOLOR:
      return ctlBrush;
    default:
      return 0;
  }
}

// The order matters: the text comes first, so GW_CHILD returns it and GW_HWNDNEXT then leads to
// the icon. Positions and sizes are in dialog units, not pixels.
constexpr DialogItem kItems[] = {
    {StaticKind::kText, 0x50020000, 0xFFFF, 29, 10, 94, 9, "Hello there.", 0},
    {StaticKind::kIcon, 0x50000003, 0xFFFF, 9, 6, 16, 16, nullptr, kTestIcon},
};
constexpr DialogTemplate kVisible = {0x908400C0, 18, 18, 124, 28, 10, "MS Sans Serif", kItems, 2};
// Same as kVisible but for bit 0x10000000 of the style, which decides whether CreateDialog shows
// the dialog.
constexpr DialogTemplate kHidden = {0x808400C0, 18, 18, 124, 28, 10, "MS Sans Serif", kItems, 2};
constexpr uint16_t kHiddenDialog = 7102;

class GuiDialog : public ::testing::Test {
 protected:
  // The log and the two answers are globals and outlive a test, so they are reset here. The
  // expected numbers hold for the terminal backend, hence the fatal check first.
  void SetUp() override {
    ASSERT_EQ(CurrentUiMode(), UiMode::kText);
    RegisterDialogTemplate(kTestDialog, &kVisible);
    RegisterDialogTemplate(kHiddenDialog, &kHidden);
    received.clear();
    eraseAnswer = 1;
    ctlBrush = 0;
    OverrideScreenSize(0, 0);
  }
  void TearDown() override {
    for (HWND window : made) DestroyWindow(window);
    EXPECT_EQ(LiveWindowCount(), 0);
  }
  HWND Make(uint16_t id) {
    const HWND window = CreateDialog(1, id, 0, RecordingProc);
    if (window != 0) made.push_back(window);
    return window;
  }
  std::vector<uint16_t> Messages() const {
    std::vector<uint16_t> messages;
    for (const Received& r : received) messages.push_back(r.message);
    return messages;
  }
  std::vector<HWND> made;
};

// A unit is a quarter of the base width across and an eighth of the base height down, rounded to
// the nearest pixel with halves going up: 29 units across are 29 * 7 / 4 = 50.75, so 51, 94 are
// 164.5, so 165, and 10 down are 10 * 16 / 8 = 20. The frame adds 4 pixels on each side, which
// makes 217 + 8 = 225.
TEST_F(GuiDialog, SizedFromDialogUnitsWithTheTerminalBaseUnits) {
  const HWND window = Make(kTestDialog);
  ASSERT_NE(window, 0);
  RECT rect{};
  RECT client{};
  ASSERT_TRUE(GetWindowRect(window, &rect));
  ASSERT_TRUE(GetClientRect(window, &client));
  // Base units 7 x 16: 124 x 28 units are 217 x 56 pixels inside a 4-pixel frame.
  EXPECT_EQ(client.right, 217);
  EXPECT_EQ(client.bottom, 56);
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(rect.right - rect.left, 225);
  EXPECT_EQ(rect.bottom - rect.top, 64);
  EXPECT_EQ(rect.left, 32);  // 18 units across, 18 down, where nothing moved it
  EXPECT_EQ(rect.top, 36);

  const HWND text = GetWindow(window, GW_CHILD);
  const HWND icon = GetWindow(text, GW_HWNDNEXT);
  ASSERT_NE(text, 0);
  ASSERT_NE(icon, 0);
  EXPECT_EQ(GetWindow(icon, GW_HWNDNEXT), 0);
  RECT item{};
  ASSERT_TRUE(GetWindowRect(text, &item));
  EXPECT_EQ(item.left, rect.left + 4 + 51);  // 29 units
  EXPECT_EQ(item.top, rect.top + 4 + 20);    // 10 units
  EXPECT_EQ(item.right - item.left, 165);    // 94 units
  EXPECT_EQ(item.bottom - item.top, 18);     // 9 units
  ASSERT_TRUE(GetWindowRect(icon, &item));
  EXPECT_EQ(item.left, rect.left + 4 + 16);  // 9 units
  EXPECT_EQ(item.top, rect.top + 4 + 12);    // 6 units
  // By its 16 units the control would be only 28 pixels wide.
  EXPECT_EQ(item.right - item.left, 32) << "an icon control takes the icon's size";
}

TEST_F(GuiDialog, InitialisedBeforeShownAndPaintedOnUpdate) {
  testing::internal::CaptureStderr();
  const HWND window = Make(kTestDialog);
  const std::string shown = testing::internal::GetCapturedStderr();
  ASSERT_NE(window, 0);
  EXPECT_EQ(shown, "Hello there.\n") << "shown once, as one line of its texts";
  // No paint message is in the log yet: creating the dialog sends only WM_INITDIALOG, and painting
  // waits for UpdateWindow.
  ASSERT_EQ(Messages(), std::vector<uint16_t>{WM_INITDIALOG});
  EXPECT_EQ(received[0].wParam, GetWindow(window, GW_CHILD)) << "focus goes to the first control";

  received.clear();
  UpdateWindow(window);
  const HWND text = GetWindow(window, GW_CHILD);
  const HWND icon = GetWindow(text, GW_HWNDNEXT);
  ASSERT_EQ(Messages(), (std::vector<uint16_t>{WM_ERASEBKGND, WM_CTLCOLOR, WM_CTLCOLOR}));
  EXPECT_NE(received[0].wParam, 0) << "a device context to erase with";
  // The shift binds tighter than the or, so the kind of control is in the high word and its handle
  // in the low word.
  EXPECT_EQ(received[1].lParam, static_cast<LPARAM>(CTLCOLOR_STATIC << 16 | text));
  EXPECT_EQ(received[2].lParam, static_cast<LPARAM>(CTLCOLOR_STATIC << 16 | icon));

  received.clear();
  ASSERT_TRUE(DestroyWindow(window));
  made.clear();
  EXPECT_EQ(Messages(), std::vector<uint16_t>{WM_DESTROY});
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(text));
  EXPECT_FALSE(DestroyWindow(window));
  RECT rect{};
  EXPECT_FALSE(GetWindowRect(window, &rect));
}

// An answer of 0 to WM_ERASEBKGND means the procedure left the background alone, so the dialog
// sends WM_CTLCOLOR with CTLCOLOR_DLG and its own handle to get a brush before it turns to the
// controls.
TEST_F(GuiDialog, ADialogThatDoesNotEraseIsAskedForItsOwnBrush) {
  eraseAnswer = 0;
  const HWND window = Make(kTestDialog);
  received.clear();
  UpdateWindow(window);
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0].message, WM_ERASEBKGND);
  EXPECT_EQ(received[1].message, WM_CTLCOLOR);
  EXPECT_EQ(received[1].lParam, static_cast<LPARAM>(CTLCOLOR_DLG << 16 | window));
}

TEST_F(GuiDialog, AHiddenDialogIsNeitherShownNorPainted) {
  testing::internal::CaptureStderr();
  const HWND window = Make(kHiddenDialog);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  received.clear();
  UpdateWindow(window);
  EXPECT_TRUE(received.empty());
}

TEST_F(GuiDialog, UnknownTemplateOrHandleDoesNothing) {
  EXPECT_EQ(Make(9999), 0);
  EXPECT_TRUE(received.empty());
  UpdateWindow(0);
  UpdateWindow(0x1FFF);
  EXPECT_FALSE(DestroyWindow(0));
  EXPECT_FALSE(SetWindowPos(0, 0, 1, 1, 1, 1, 0));
}

// Each window starts at 10, 20 with size 100 x 50 and is asked to go to -30, 7 with size 5 x 6.
// SWP_NOSIZE keeps the size, giving right = -30 + 100 = 70; SWP_NOMOVE keeps the corner, giving
// right = 10 + 5 = 15.
TEST(GuiWindowPos, FlagsChooseBetweenMovingAndSizing) {
  struct Case {
    uint16_t flags;
    RECT expected;
  } cases[] = {
      {SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE, {-30, 7, 70, 57}},
      {SWP_NOMOVE, {10, 20, 15, 26}},
      {0, {-30, 7, -25, 13}},
      {SWP_NOMOVE | SWP_NOSIZE, {10, 20, 110, 70}},
  };
  for (const Case& c : cases) {
    const HWND window = CreatePlainWindow(10, 20, 100, 50, nullptr);
    ASSERT_NE(window, 0);
    ASSERT_TRUE(SetWindowPos(window, 0, -30, 7, 5, 6, c.flags));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, c.expected.left) << c.flags;
    EXPECT_EQ(rect.top, c.expected.top) << c.flags;
    EXPECT_EQ(rect.right, c.expected.right) << c.flags;
    EXPECT_EQ(rect.bottom, c.expected.bottom) << c.flags;
    DestroyWindow(window);
  }
}

TEST(GuiSystem, ScreenColoursAndCursors) {
  OverrideScreenSize(0, 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640) << "the terminal's screen";
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  OverrideScreenSize(800, 600);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  // A size of 0, 0 ends the override, which would otherwise carry over into later tests.
  OverrideScreenSize(0, 0);
  EXPECT_EQ(GetSystemMetrics(99), 0);

  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(-1), 0u);
  EXPECT_EQ(GetSysColor(1000), 0u);
  EXPECT_EQ(StandardPaletteColor(4), RGB(0, 0, 128));
  EXPECT_EQ(StandardPaletteColor(12), RGB(0, 0, 255));

  const HCURSOR wait = LoadCursor(0, IDC_WAIT);
  EXPECT_NE(wait, 0);
  EXPECT_EQ(LoadCursor(0, 1234), 0);
  EXPECT_EQ(LoadCursor(5, IDC_WAIT), 0) << "the program has no cursors of its own";
  // SetCursor returns the cursor it replaces, so the second call both proves that wait was set and
  // puts the old one back.
  const HCURSOR before = SetCursor(wait);
  EXPECT_EQ(SetCursor(before), wait);
}

// The terminal has no button to press, so MessageBox writes its text and returns IDOK without
// waiting.
TEST(GuiMessageBox, OnTheTerminalShowsCaptionAndTextWithLineBreaks) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(
      MessageBox(0, "Unable to start installer.\rError \"File not found\".", "Setup", MB_ICONHAND),
      IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Setup: Unable to start installer.\nError \"File not found\".\n");
}

TEST(GuiEvents, NothingToPumpOnTheTerminal) {
  EXPECT_FALSE(PumpWindowEvents());
  EXPECT_EQ(WindowSystemFd(), -1);
}

}  // namespace
