// Dialogs made from templates: their records, geometry, showing, painting and destruction.
//
// Dialog units become pixels through the dialog font's base units: across, a unit is a quarter
// of the average width of the 52 letters A-Z and a-z (rounded as (width / 26 + 1) / 2); down,
// an eighth of the font's line height. On the terminal a 13-pixel font is assumed, whose base
// units are 7 x 16, as for the 10-point dialog font on a 96-dot-per-inch screen.
#include <FL/Enumerations.H>

#include <cstdio>

#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"
#include "platform/windows/window_records.h"

namespace {

// Thickness of a dialog frame and of a plain border.
constexpr int kDialogFrame = 4;
constexpr int kBorder = 1;
constexpr int kIconSize = 32;

// The thick frame wins when a style has both kinds. The result is the distance from a window's
// corner to its client area, on each side.
int FrameOf(uint32_t style) {
  if ((style & (DS_MODALFRAME | WS_THICKFRAME)) != 0) return kDialogFrame;
  if ((style & WS_BORDER) != 0) return kBorder;
  return 0;
}

// Rounds to the nearest pixel, halves upward for sizes of zero or more: 10 units across with a
// base of 7 are (70 + 2) / 4 = 18, where the exact value is 17.5.
int ToPixels(int units, int base, int perBase) {
  return (units * base + perBase / 2) / perBase;
}

// Saturates instead of wrapping, so 40000 becomes 32767 and not a negative coordinate.
int16_t Clamp16(int value) {
  if (value < -32768) return -32768;
  if (value > 32767) return 32767;
  return static_cast<int16_t>(value);
}

// Controls are found only by their parent handle, so this must run while that handle still belongs
// to the dialog. The dialog's own record is left to the caller.
void FreeControls(HWND dialog) {
  for (int i = 0; i < kMaxWindows; ++i) {
    WindowRecord* record = WindowRecordAt(i);
    if (record != nullptr && record->parent == dialog) FreeWindowRecord(record);
  }
}

// On the terminal a dialog shows as one line of its texts.
void ShowOnTerminal(const WindowRecord& dialog) {
  char line[512];
  int length = 0;
  for (int i = 0; i < kMaxWindows; ++i) {
    const WindowRecord* control = WindowRecordAt(i);
    if (control == nullptr || control->parent != dialog.handle) continue;
    if (control->kind != StaticKind::kText || control->text == nullptr) continue;
    char text[256];
    WindowsTextToUtf8(control->text, text, sizeof text);
    const int written =
        std::snprintf(line + length, sizeof line - length, "%s%s", length == 0 ? "" : " ", text);
    if (written < 0) break;
    // When a text is cut, snprintf returns the length it wanted, not what it wrote. With length
    // 500 there is room for 12; a result of 20 sets length to 511, and later texts then add
    // nothing but the terminator.
    length = written >= static_cast<int>(sizeof line) - length ? sizeof line - 1 : length + written;
  }
  if (length > 0) std::fprintf(stderr, "%s\n", line);
}

// The record is marked visible on either path, since UpdateWindow ignores one that is not.
void Show(WindowRecord& dialog) {
  dialog.visible = true;
  if (dialog.native != nullptr)
    NativeShow(dialog);
  else
    ShowOnTerminal(dialog);
}

// On failure the controls made so far stay in the table; the caller frees them through their
// parent handle.
bool AddControls(const WindowRecord& dialog, const DialogTemplate& dialogTemplate) {
  for (uint16_t i = 0; i < dialogTemplate.itemCount; ++i) {
    const DialogItem& item = dialogTemplate.items[i];
    WindowRecord* control = NewWindowRecord();
    if (control == nullptr) return false;
    control->parent = dialog.handle;
    control->style = item.style;
    control->kind = item.kind;
    control->text = item.text;
    control->icon = item.icon;
    // A control's rectangle is relative to the dialog's client area, without the frame;
    // GetWindowRect adds the parent's position when asked.
    const int x = ToPixels(item.x, dialog.baseX, 4);
    const int y = ToPixels(item.y, dialog.baseY, 8);
    // An icon control takes the size of its icon.
    const int cx = item.kind == StaticKind::kIcon ? kIconSize : ToPixels(item.cx, dialog.baseX, 4);
    const int cy = item.kind == StaticKind::kIcon ? kIconSize : ToPixels(item.cy, dialog.baseY, 8);
    control->rect = RECT{Clamp16(x), Clamp16(y), Clamp16(x + cx), Clamp16(y + cy)};
  }
  return true;
}

}  // namespace

// A point is 1/72 inch, and adding 36 rounds to the nearest pixel: 10 points give 996 / 72 = 13.
int DialogFontPixels(int pointSize) {
  return (pointSize * 96 + 36) / 72;
}

// Returns 0 when the template is unknown, no record is free, the native window cannot be made, or
// proc destroys the dialog during WM_INITDIALOG.
HWND CreateDialog(uint16_t, uint16_t templateId, HWND owner, DLGPROC proc) {
  const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
  if (dialogTemplate == nullptr) return 0;
  const bool gui = GuiActive();
  WindowRecord* dialog = NewWindowRecord();
  if (dialog == nullptr) return 0;
  // The handle is kept apart from the pointer because the record has to be looked up afresh after
  // proc has run.
  const HWND handle = dialog->handle;
  dialog->style = dialogTemplate->style;
  dialog->proc = proc;
  dialog->frame = FrameOf(dialogTemplate->style);
  dialog->flFont = FL_HELVETICA;
  // The template's point size counts only with DS_SETFONT and when it is positive; otherwise 10
  // points are used.
  const bool ownFont = (dialogTemplate->style & DS_SETFONT) != 0 && dialogTemplate->pointSize > 0;
  dialog->fontSize = DialogFontPixels(ownFont ? dialogTemplate->pointSize : 10);
  if (gui) {
    MeasureBaseUnits(dialog->flFont, dialog->fontSize, &dialog->baseX, &dialog->baseY);
  } else {
    // These follow from the font size so that 13 pixels give 7 and 16.
    dialog->baseX = (dialog->fontSize + 1) / 2;
    dialog->baseY = dialog->fontSize + 3;
  }

  // The template's position is relative to the owner's client area, or to the screen.
  int originX = 0;
  int originY = 0;
  // With no owner, or one that has no record, the origin stays at the screen's corner.
  if (const WindowRecord* ownerRecord = FindWindowRecord(owner); ownerRecord != nullptr) {
    originX = ownerRecord->rect.left + ownerRecord->frame;
    originY = ownerRecord->rect.top + ownerRecord->frame;
  }
  const int left = originX + ToPixels(dialogTemplate->x, dialog->baseX, 4);
  const int top = originY + ToPixels(dialogTemplate->y, dialog->baseY, 8);
  // The template gives the client size, so the frame is added on both sides: 100 units with a base
  // of 7 are 175 pixels, and a frame of 4 makes the window 183 wide.
  const int width = ToPixels(dialogTemplate->cx, dialog->baseX, 4) + 2 * dialog->frame;
  const int height = ToPixels(dialogTemplate->cy, dialog->baseY, 8) + 2 * dialog->frame;
  dialog->rect = RECT{Clamp16(left), Clamp16(top), Clamp16(left + width), Clamp16(top + height)};

  // The controls come first, and the native window is tried only once all of them exist. Either
  // failure undoes everything through the same path.
  if (!AddControls(*dialog, *dialogTemplate) || (gui && !NativeCreate(*dialog))) {
    FreeControls(handle);
    FreeWindowRecord(dialog);
    return 0;
  }

  // The first control in the table goes to proc with WM_INITDIALOG, or 0 when the dialog has none.
  HWND firstControl = 0;
  for (int i = 0; i < kMaxWindows && firstControl == 0; ++i) {
    const WindowRecord* control = WindowRecordAt(i);
    if (control != nullptr && control->parent == handle) firstControl = control->handle;
  }
  if (proc != nullptr) proc(handle, WM_INITDIALOG, firstControl, 0);
  // proc may have called DestroyWindow, so the earlier pointer must not be used again. Showing
  // comes after this, so what proc changed is in place when the dialog first appears.
  dialog = FindWindowRecord(handle);
  if (dialog == nullptr) return 0;  // destroyed while it was being initialised
  if ((dialogTemplate->style & WS_VISIBLE) != 0) Show(*dialog);
  return handle;
}

// Makes a record only: no native window is created and proc gets no message here.
HWND CreatePlainWindow(int x, int y, int cx, int cy, DLGPROC proc) {
  WindowRecord* window = NewWindowRecord();
  if (window == nullptr) return 0;
  window->style = WS_POPUP;
  window->proc = proc;
  window->rect = RECT{Clamp16(x), Clamp16(y), Clamp16(x + cx), Clamp16(y + cy)};
  return window->handle;
}

// Controls are not painted by themselves; a call for one, or for a window not yet shown, does
// nothing.
void UpdateWindow(HWND handle) {
  WindowRecord* window = FindWindowRecord(handle);
  if (window == nullptr || window->parent != 0 || !window->visible) return;
  if (window->native != nullptr)
    NativePaintNow(*window);
  else
    PaintDialog(*window, false);
}

bool DestroyWindow(HWND handle) {
  WindowRecord* window = FindWindowRecord(handle);
  if (window == nullptr || window->destroying) return false;
  if (window->parent != 0) {
    FreeWindowRecord(window);
    return true;
  }
  // Set before proc runs, so a DestroyWindow call for the same window from its WM_DESTROY handler
  // returns false instead of recursing. The controls still exist during that message.
  window->destroying = true;
  if (window->proc != nullptr) window->proc(handle, WM_DESTROY, 0, 0);
  window = FindWindowRecord(handle);
  if (window == nullptr) return true;
  // The dialog's record goes last, because both the search for its controls and NativeDestroy
  // depend on it.
  FreeControls(handle);
  if (window->native != nullptr) NativeDestroy(*window);
  FreeWindowRecord(window);
  return true;
}

HWND GetWindow(HWND handle, uint16_t relation) {
  const WindowRecord* window = FindWindowRecord(handle);
  if (window == nullptr) return 0;
  // Controls are made in template order into a table that is filled from the front, so table
  // order is template order among one dialog's controls.
  HWND parent = 0;
  // True once the next matching control is the answer. For GW_CHILD that holds from the start; for
  // GW_HWNDNEXT only after the scan has passed the given control, so the last one yields 0.
  bool after = false;
  if (relation == GW_CHILD) {
    parent = handle;
    after = true;
  } else if (relation == GW_HWNDNEXT && window->parent != 0) {
    parent = window->parent;
  } else {
    return 0;
  }
  for (int i = 0; i < kMaxWindows; ++i) {
    const WindowRecord* control = WindowRecordAt(i);
    if (control == nullptr || control->parent != parent) continue;
    if (after) return control->handle;
    after = control->handle == handle;
  }
  return 0;
}

bool GetWindowRect(HWND handle, RECT* rect) {
  const WindowRecord* window = FindWindowRecord(handle);
  if (window == nullptr || rect == nullptr) return false;
  *rect = window->rect;
  // Only a control has a parent record; its stored rectangle is moved by the parent's client
  // origin to give screen coordinates.
  if (const WindowRecord* parent = FindWindowRecord(window->parent); parent != nullptr) {
    const int dx = parent->rect.left + parent->frame;
    const int dy = parent->rect.top + parent->frame;
    *rect = RECT{Clamp16(rect->left + dx), Clamp16(rect->top + dy), Clamp16(rect->right + dx),
                 Clamp16(rect->bottom + dy)};
  }
  return true;
}

// Takes off the frame that CreateDialog added: 183 wide with a frame of 4 gives 175. A window
// smaller than its frame gets an empty area, not a negative one.
bool GetClientRect(HWND handle, RECT* rect) {
  const WindowRecord* window = FindWindowRecord(handle);
  if (window == nullptr || rect == nullptr) return false;
  const int width = RectWidth(window->rect) - 2 * window->frame;
  const int height = RectHeight(window->rect) - 2 * window->frame;
  *rect = RECT{0, 0, Clamp16(width < 0 ? 0 : width), Clamp16(height < 0 ? 0 : height)};
  return true;
}

// Coordinates are stored as given, so for a control they are relative to the parent's client area.
// The insert-after handle is ignored.
bool SetWindowPos(HWND handle, HWND, int x, int y, int cx, int cy, uint16_t flags) {
  WindowRecord* window = FindWindowRecord(handle);
  if (window == nullptr) return false;
  RECT& rect = window->rect;
  if ((flags & SWP_NOSIZE) == 0) {
    rect.right = Clamp16(rect.left + (cx < 0 ? 0 : cx));
    rect.bottom = Clamp16(rect.top + (cy < 0 ? 0 : cy));
  }
  // Moving comes after sizing and carries the current width and height along: with SWP_NOSIZE, a
  // window from 10 to 110 moved to 50 ends at 150.
  if ((flags & SWP_NOMOVE) == 0) {
    const int width = RectWidth(rect);
    const int height = RectHeight(rect);
    rect = RECT{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
  }
  if (window->native != nullptr) NativeMove(*window);
  return true;
}
