// A fixed table of window records: handles are never reused soon, so a stale handle is dead.
#include "platform/windows/window_records.h"

namespace {

WindowRecord records[kMaxWindows];
// Handles run from 0x1000 to 0x1FFF; the first one given out is 0x1001, because the counter moves
// before it is used.
HWND lastHandle = 0x1000;

}  // namespace

WindowRecord* FindWindowRecord(HWND handle) {
  // Free slots carry handle 0, so without this test a search for 0 would return one of them.
  if (handle == 0) return nullptr;
  for (WindowRecord& record : records) {
    if (record.handle == handle) return &record;
  }
  return nullptr;
}

WindowRecord* NewWindowRecord() {
  for (WindowRecord& record : records) {
    if (record.handle != 0) continue;
    for (int tries = 0; tries < 0x1000; ++tries) {
      // After 0x1FFF the count wraps to 0x1000, and numbers still held by a live record are passed
      // over.
      lastHandle = lastHandle >= 0x1FFF ? 0x1000 : static_cast<HWND>(lastHandle + 1);
      if (FindWindowRecord(lastHandle) == nullptr) {
        record = WindowRecord{};
        record.handle = lastHandle;
        return &record;
      }
    }
    return nullptr;
  }
  return nullptr;
}

void FreeWindowRecord(WindowRecord* record) {
  if (record != nullptr) *record = WindowRecord{};
}

WindowRecord* WindowRecordAt(int index) {
  if (index < 0 || index >= kMaxWindows || records[index].handle == 0) return nullptr;
  return &records[index];
}

bool IsWindow(HWND window) {
  return FindWindowRecord(window) != nullptr;
}

int LiveWindowCount() {
  int count = 0;
  for (const WindowRecord& record : records) count += record.handle != 0;
  return count;
}
