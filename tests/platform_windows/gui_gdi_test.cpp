// Brushes and device contexts, drawing into memory bitmaps.
#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/gdi.h"

namespace {

// Exercises brush handles and memory device contexts through the GDI calls, judging drawing by
// reading pixels back. Brushes are counted across the process, so the checks compare with a count
// taken beforehand and give back what they create. A new memory context starts white, opaque, and
// with black text, which the drawing checks build on.
TEST(GuiBrushes, LiveFromCreationToDeletion) {
  const int before = LiveBrushCount();
  const HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  ASSERT_NE(grey, 0);
  EXPECT_EQ(LiveBrushCount(), before + 1);
  COLORREF color = 0;
  ASSERT_TRUE(GetBrushColor(grey, &color));
  EXPECT_EQ(color, RGB(192, 192, 192));

  EXPECT_TRUE(DeleteObject(grey));
  EXPECT_EQ(LiveBrushCount(), before);
  EXPECT_FALSE(DeleteObject(grey)) << "a deleted brush is gone";
  EXPECT_FALSE(GetBrushColor(grey, &color));
  EXPECT_FALSE(DeleteObject(0));

  // A new brush does not take the handle just freed, so a stale handle stays dead.
  const HBRUSH next = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_NE(next, grey);
  EXPECT_TRUE(DeleteObject(next));
}

TEST(GuiBrushes, RunningOutGivesNoBrushAndRecovers) {
  std::vector<HBRUSH> made;
  // The bound of 1000 only ends the loop if creation never fails; the check below then reports it.
  for (HBRUSH brush; (brush = CreateSolidBrush(RGB(0, 0, 0))) != 0 && made.size() < 1000;) {
    made.push_back(brush);
  }
  EXPECT_LT(made.size(), 1000u);
  EXPECT_EQ(CreateSolidBrush(RGB(0, 0, 0)), 0);
  for (HBRUSH brush : made) EXPECT_TRUE(DeleteObject(brush));
  const HBRUSH again = CreateSolidBrush(RGB(0, 0, 0));
  EXPECT_NE(again, 0);
  DeleteObject(again);
}

// Owns its context and deletes it at the end of the scope, so a test that deletes `dc` itself must
// set it to 0.
struct MemoryDC {
  HDC dc;
  MemoryDC(int cx, int cy) : dc(CreateMemoryDC(cx, cy)) {}
  ~MemoryDC() { DeleteDC(dc); }
};

int CountPixels(HDC dc, int cx, int cy, COLORREF color) {
  int count = 0;
  for (int y = 0; y < cy; ++y) {
    for (int x = 0; x < cx; ++x) count += GetPixel(dc, x, y) == color;
  }
  return count;
}

TEST(GuiDeviceContext, ModesAndColoursReturnThePreviousValue) {
  MemoryDC memory(4, 4);
  ASSERT_NE(memory.dc, 0);
  EXPECT_EQ(GetBkMode(memory.dc), OPAQUE);
  EXPECT_EQ(SetBkMode(memory.dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(memory.dc, 7), 0) << "no such mode";
  EXPECT_EQ(GetBkMode(memory.dc), TRANSPARENT);
  EXPECT_EQ(SetBkColor(memory.dc, RGB(1, 2, 3)), RGB(255, 255, 255));
  EXPECT_EQ(GetBkColor(memory.dc), RGB(1, 2, 3));
  EXPECT_EQ(SetTextColor(memory.dc, RGB(9, 9, 9)), RGB(0, 0, 0));
  EXPECT_EQ(SetBkMode(0, TRANSPARENT), 0);
  EXPECT_EQ(GetBkMode(0x7777), 0);
}

TEST(GuiDeviceContext, OpaqueExtTextOutFillsExactlyTheRectangle) {
  MemoryDC memory(20, 10);
  SetBkColor(memory.dc, RGB(192, 192, 192));
  const RECT rect{2, 3, 12, 8};
  // The right and bottom edges are outside: columns 2 to 11 and rows 3 to 7 are filled. No text is
  // needed for that.
  EXPECT_TRUE(ExtTextOut(memory.dc, 2, 3, ETO_OPAQUE, &rect, nullptr, 0, nullptr));
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 2 && x < 12 && y >= 3 && y < 8;
      EXPECT_EQ(GetPixel(memory.dc, x, y), inside ? RGB(192, 192, 192) : RGB(255, 255, 255))
          << x << "," << y;
    }
  }
  // Beyond the bitmap: clipped, nothing written out of bounds.
  const RECT huge{-50, -50, 500, 500};
  SetBkColor(memory.dc, RGB(0, 0, 128));
  EXPECT_TRUE(ExtTextOut(memory.dc, 0, 0, ETO_OPAQUE, &huge, "", 0, nullptr));
  // All 20 * 10 pixels take the colour.
  EXPECT_EQ(CountPixels(memory.dc, 20, 10, RGB(0, 0, 128)), 200);
  EXPECT_EQ(GetPixel(memory.dc, 20, 0), 0xFFFFFFFFu);
}

TEST(GuiDeviceContext, TextBackgroundFollowsTheMode) {
  MemoryDC memory(40, 20);
  SetBkColor(memory.dc, RGB(0, 0, 0));
  SetBkMode(memory.dc, TRANSPARENT);
  EXPECT_TRUE(ExtTextOut(memory.dc, 0, 0, 0, nullptr, "abc", 3, nullptr));
  // The text colour is still the default black, so this also requires that no black glyph pixels
  // are drawn.
  EXPECT_EQ(CountPixels(memory.dc, 40, 20, RGB(0, 0, 0)), 0);
  SetBkMode(memory.dc, OPAQUE);
  EXPECT_TRUE(ExtTextOut(memory.dc, 0, 0, 0, nullptr, "abc", 3, nullptr));
  EXPECT_GT(CountPixels(memory.dc, 40, 20, RGB(0, 0, 0)), 0);
}

TEST(GuiDeviceContext, RefusesWhatItCannotDo) {
  MemoryDC memory(4, 4);
  const int16_t spacing[1] = {1};
  // Character spacing is refused, and so is an opaque fill without a rectangle.
  EXPECT_FALSE(ExtTextOut(memory.dc, 0, 0, 0, nullptr, "a", 1, spacing));
  EXPECT_FALSE(ExtTextOut(memory.dc, 0, 0, ETO_OPAQUE, nullptr, nullptr, 0, nullptr));
  EXPECT_FALSE(ExtTextOut(0, 0, 0, 0, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(CreateMemoryDC(0, 5), 0);
  // The product is 10,000,000,000 pixels, more than 32 bits can hold.
  EXPECT_EQ(CreateMemoryDC(100000, 100000), 0);
  EXPECT_TRUE(DeleteDC(memory.dc));
  EXPECT_FALSE(DeleteDC(memory.dc));
  // Keeps the destructor from deleting the old handle once more.
  memory.dc = 0;
}

}  // namespace
