// System cursors. Only the arrow and the hourglass exist; the one set applies to every window of
// the program, including those made later.
#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

HCURSOR current = 0;

}  // namespace

HCURSOR LoadCursor(uint16_t instance, uint16_t cursorId) {
  if (instance != 0) return 0;
  return cursorId == IDC_ARROW || cursorId == IDC_WAIT ? cursorId : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = current;
  current = cursor;
  for (int i = 0; i < kMaxWindows; ++i) {
    WindowRecord* window = WindowRecordAt(i);
    if (window != nullptr && window->native != nullptr) NativeSetCursor(*window, cursor);
  }
  return previous;
}

HCURSOR CurrentCursor() {
  return current;
}
