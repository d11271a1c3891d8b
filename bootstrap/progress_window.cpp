// The progress window's dialog procedure and template.
#include "bootstrap/progress_window.h"

#include "bootstrap/icon100.h"

namespace {

constexpr DialogItem kProgressItems[] = {
    {StaticKind::kText, 0x50020000, 0xFFFF, 29, 10, 94, 9, "Starting setup, please wait.", 0},
    {StaticKind::kIcon, 0x50000003, 0xFFFF, 9, 6, 16, 16, nullptr, kIcon100Id},
};

// Moves the window to the middle of the screen, without resizing, reordering or activating it.
void CentreOnScreen(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  const auto width = static_cast<int16_t>(rect.right - rect.left);
  const auto height = static_cast<int16_t>(rect.bottom - rect.top);
  // 16-bit signed division: a window larger than the screen gets a negative position, rounded
  // toward zero.
  const auto x =
      static_cast<int16_t>(static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const auto y =
      static_cast<int16_t>(static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

}  // namespace

// WS_POPUP | WS_VISIBLE | WS_BORDER | WS_THICKFRAME | DS_MODALFRAME | DS_SETFONT: no caption.
const DialogTemplate kProgressDialogTemplate = {
    0x908400C0, 18, 18, 124, 28, 10, "MS Sans Serif", kProgressItems, 2,
};

HBRUSH ProgressBrush = 0;

uint16_t ProgressDialogProc(HWND window, uint16_t message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CentreOnScreen(window);
      ProgressBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
      return 0;
    case WM_CTLCOLOR:
      // Text on the button face, whatever kind of control asks.
      SetBkMode(wParam, TRANSPARENT);
      return ProgressBrush;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window, &client);
      SetBkColor(wParam, GetSysColor(COLOR_BTNFACE));
      ExtTextOut(wParam, client.left, client.top, ETO_OPAQUE, &client, nullptr, 0, nullptr);
      return 1;
    }
    case WM_DESTROY:
      DeleteObject(ProgressBrush);
      // A stale handle could later name someone else's brush.
      ProgressBrush = 0;
      return 0;
    default:
      return 0;
  }
}

void RegisterProgressResources() {
  RegisterDialogTemplate(kProgressDialogId, &kProgressDialogTemplate);
  RegisterIcon(kIcon100Id, &kIcon100);
}

HWND ShowProgressWindow(uint16_t instance) {
  RegisterProgressResources();
  const HWND window = CreateDialog(instance, kProgressDialogId, 0, ProgressDialogProc);
  UpdateWindow(window);
  SetCursor(LoadCursor(0, IDC_WAIT));
  return window;
}

void CloseProgressWindow(HWND window) {
  DestroyWindow(window);
}
