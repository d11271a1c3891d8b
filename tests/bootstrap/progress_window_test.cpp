// The progress window's dialog procedure: centring, its brush's life, and how it colours the
// window and its controls. Run on the terminal backend (see progress_window_xvfb_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "bootstrap/progress_window.h"
#include "platform/windows/gdi.h"
#include "platform/windows/user.h"

namespace {

// Counts live brushes before and after each test, so the check is a difference and brushes held
// elsewhere do not upset it. The tests call ProgressDialogProc directly, which means each one that
// sends WM_INITDIALOG must also send WM_DESTROY before it ends.
class ProgressWindowLogic : public ::testing::Test {
 protected:
  void SetUp() override { brushesBefore = LiveBrushCount(); }
  void TearDown() override {
    // Undoes the centring test's last screen size; the terminal test below counts on 640 x 480.
    OverrideScreenSize(0, 0);
    EXPECT_EQ(LiveBrushCount(), brushesBefore) << "no brush outlives its window";
  }
  int brushesBefore = 0;
};

TEST_F(ProgressWindowLogic, CentresWithSixteenBitDivisionTowardZero) {
  // Each expected corner is (screen - size) / 2 per axis. For 251 x 61: 389 / 2 gives 194 and 419
  // / 2 gives 209. A height of 483 gives -3 / 2 = -1, where an arithmetic shift would give -2.
  struct Case {
    int screenX, screenY, width, height, x, y;
  } cases[] = {
      {640, 480, 250, 60, 195, 210},
      // Wider than the screen: -61 / 2 is -30, not -31.
      {640, 480, 701, 60, -30, 210},
      {640, 480, 251, 61, 194, 209},
      {640, 480, 100, 483, 270, -1},
      {640, 480, 640, 480, 0, 0},
      {1024, 768, 225, 64, 399, 352},
  };
  for (const Case& c : cases) {
    OverrideScreenSize(c.screenX, c.screenY);
    // No case expects 5, 7, so a window left where it was created fails.
    const HWND window = CreatePlainWindow(5, 7, c.width, c.height, ProgressDialogProc);
    ASSERT_NE(window, 0);
    EXPECT_EQ(ProgressDialogProc(window, WM_INITDIALOG, 0, 0), 0);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, c.x) << c.width << " on " << c.screenX;
    EXPECT_EQ(rect.top, c.y) << c.height << " on " << c.screenY;
    EXPECT_EQ(rect.right - rect.left, c.width) << "moved, not resized";
    EXPECT_EQ(rect.bottom - rect.top, c.height);
    // ProgressBrush is one global handle, so this round's brush has to go before the next
    // WM_INITDIALOG makes another.
    ProgressDialogProc(window, WM_DESTROY, 0, 0);
    DestroyWindow(window);
  }
}

TEST_F(ProgressWindowLogic, BrushMadeOnInitialisationAndDeletedOnDestruction) {
  const HWND window = CreatePlainWindow(0, 0, 100, 40, ProgressDialogProc);
  ProgressDialogProc(window, WM_INITDIALOG, 0, 0);
  EXPECT_EQ(LiveBrushCount(), brushesBefore + 1);
  COLORREF color = 0;
  ASSERT_TRUE(GetBrushColor(ProgressBrush, &color));
  EXPECT_EQ(color, GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(color, RGB(192, 192, 192));

  // WM_DESTROY zeroes ProgressBrush; the copy lets the old handle itself be shown to be dead.
  const HBRUSH used = ProgressBrush;
  EXPECT_EQ(ProgressDialogProc(window, WM_DESTROY, 0, 0), 0);
  EXPECT_EQ(LiveBrushCount(), brushesBefore);
  EXPECT_FALSE(GetBrushColor(used, &color));
  EXPECT_EQ(ProgressBrush, 0) << "no stale handle is kept";
  DestroyWindow(window);
}

TEST_F(ProgressWindowLogic, EveryControlKindGetsTransparentTextAndTheBrush) {
  const HWND window = CreatePlainWindow(0, 0, 100, 40, ProgressDialogProc);
  ProgressDialogProc(window, WM_INITDIALOG, 0, 0);
  const HDC dc = CreateMemoryDC(4, 4);
  ASSERT_NE(dc, 0);
  for (uint16_t kind = CTLCOLOR_MSGBOX; kind <= CTLCOLOR_STATIC; ++kind) {
    // Reset on each pass, or TRANSPARENT left by the previous kind would satisfy the check.
    SetBkMode(dc, OPAQUE);
    // The control kind travels in the high word: kind 1 gives 0x00011234. The low word is filler
    // that must not affect the result.
    const LPARAM lParam = static_cast<LPARAM>(static_cast<uint32_t>(kind) << 16 | 0x1234);
    EXPECT_EQ(ProgressDialogProc(window, WM_CTLCOLOR, dc, lParam), ProgressBrush) << kind;
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT) << kind;
  }
  DeleteDC(dc);
  ProgressDialogProc(window, WM_DESTROY, 0, 0);
  DestroyWindow(window);
}

TEST_F(ProgressWindowLogic, EraseFillsTheClientAreaWithButtonFace) {
  // The DC is larger than the 30 x 20 client area, so overfilling shows. A fill placed by the
  // window's screen position, 50, 60, would miss the DC altogether.
  const HWND window = CreatePlainWindow(50, 60, 30, 20, ProgressDialogProc);
  const HDC dc = CreateMemoryDC(40, 30);
  ASSERT_NE(dc, 0);
  // Sent without WM_INITDIALOG, so erasing must not depend on ProgressBrush.
  EXPECT_EQ(ProgressDialogProc(window, WM_ERASEBKGND, dc, 0), 1);
  EXPECT_EQ(GetBkColor(dc), RGB(192, 192, 192));
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool client = x < 30 && y < 20;
      ASSERT_EQ(GetPixel(dc, x, y), client ? RGB(192, 192, 192) : RGB(255, 255, 255))
          << x << "," << y;
    }
  }
  DeleteDC(dc);
  DestroyWindow(window);
}

TEST_F(ProgressWindowLogic, OtherMessagesAreLeftToTheDefault) {
  const HWND window = CreatePlainWindow(0, 0, 10, 10, ProgressDialogProc);
  for (uint16_t message : {0x000F, 0x0111, 0x0100, 0x0010, 0x0200}) {
    // Zero from a dialog procedure tells the caller that the message was not handled.
    EXPECT_EQ(ProgressDialogProc(window, message, 0, 0), 0) << message;
  }
  EXPECT_EQ(LiveBrushCount(), brushesBefore);
  DestroyWindow(window);
}

TEST_F(ProgressWindowLogic, ShownCentredOnTheTerminalAndClosedWithoutLeftovers) {
  // Capture has to start first, because the line is written while the window is being shown.
  testing::internal::CaptureStderr();
  const HWND window = ShowProgressWindow(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Starting setup, please wait.\n");
  ASSERT_NE(window, 0);
  RECT rect{};
  GetWindowRect(window, &rect);
  // 124 x 28 dialog units on the terminal's 640 x 480 screen, with a 4-pixel frame.
  EXPECT_EQ(rect.right - rect.left, 225);
  EXPECT_EQ(rect.bottom - rect.top, 64);
  EXPECT_EQ(rect.left, (640 - 225) / 2);
  EXPECT_EQ(rect.top, (480 - 64) / 2);
  EXPECT_EQ(LiveBrushCount(), brushesBefore + 1);
  // SetCursor returns the cursor it replaces, so this reads the current one and puts the arrow
  // back in one call.
  const HCURSOR shown = SetCursor(LoadCursor(0, IDC_ARROW));
  EXPECT_EQ(shown, LoadCursor(0, IDC_WAIT)) << "the hourglass is set";

  CloseProgressWindow(window);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ProgressBrush, 0);
  // A zero handle and one already closed must both be accepted.
  CloseProgressWindow(0);
  CloseProgressWindow(window);
}

}  // namespace
