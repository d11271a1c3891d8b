// Message formatting, upper case and the text conversion for screen and terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

// wvsprintf is not told how big its buffer is, so the array carries 16 spare bytes behind the 256
// it may use, and the whole is filled with 'X' first. An overrun then shows up as a changed guard
// byte, and a wrong return value as a mismatch with the length of the terminated text.
std::string Format(const char* format, std::initializer_list<const char*> args) {
  const std::vector<const char*> list(args);
  char out[256 + 16];
  std::memset(out, 'X', sizeof out);
  const int length = wvsprintf(out, format, list.data());
  EXPECT_EQ(length, static_cast<int>(std::strlen(out)));
  // Nothing past the 256-character buffer is touched.
  for (size_t i = 256; i < sizeof out; ++i) EXPECT_EQ(out[i], 'X') << "byte " << i;
  return out;
}

TEST(GuiFormat, SubstitutesTextArgumentsInOrder) {
  EXPECT_EQ(Format("Unable to start installer.\rError \"%s\".", {"File not found"}),
            "Unable to start installer.\rError \"File not found\".");
  EXPECT_EQ(Format("%s and %s", {"one", "two"}), "one and two");
  EXPECT_EQ(Format("100%% %s", {"done"}), "100% done");
  EXPECT_EQ(Format("[%s]", {""}), "[]");
  EXPECT_EQ(Format("%s", {nullptr}), "(null)");
  EXPECT_EQ(Format("%d stays", {"unused"}), "%d stays");
}

// The result holds at most 255 characters, as the terminator takes the last of the 256 bytes. Here
// 7 leading characters leave room for 248 of the 400 a's, and the closing quote and full stop are
// lost.
TEST(GuiFormat, CutsAtTheBufferWithoutOverflowing) {
  const std::string longText(400, 'a');
  const std::string result = Format("Error \"%s\".", {longText.c_str()});
  EXPECT_EQ(result.size(), 255u);
  EXPECT_EQ(result.substr(0, 7), "Error \"");

  // 253 b's and the two brackets make exactly 255, so nothing is lost; the second closing bracket
  // of the next format would be character 256 and is dropped.
  const std::string exact(255 - 2, 'b');
  EXPECT_EQ(Format("<%s>", {exact.c_str()}), "<" + exact + ">");
  EXPECT_EQ(Format("<%s>>", {exact.c_str()}), "<" + exact + ">");
}

TEST(GuiAnsiUpper, UpperCasesTheWindowsCharacterSet) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"setupmn.exe", "SETUPMN.EXE"},
      {"a1-z_", "A1-Z_"},
      {"\xE9t\xE9", "\xC9T\xC9"},        // e acute
      {"\xF7\xDF", "\xF7\xDF"},          // division sign and sharp s have no capital here
      {"\xFF\x9A\x9C", "\x9F\x8A\x8C"},  // y diaeresis, s caron, oe
      {"", ""},
  };
  for (const Case& c : cases) {
    // AnsiUpper changes the text in place and returns the pointer it was given, so it needs a
    // writable copy and not the literal.
    std::string text = c.in;
    EXPECT_EQ(AnsiUpper(text.data()), text.data());
    EXPECT_EQ(text, c.out) << c.in;
  }
  EXPECT_EQ(AnsiUpper(nullptr), nullptr);
}

TEST(GuiTextConversion, CarriageReturnBreaksTheLineAndHighCharactersBecomeUtf8) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"one\rtwo", "one\ntwo"},
      {"one\r\ntwo\r", "one\ntwo\n"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\x80 5", "\xE2\x82\xAC 5"},
      {"\x81", "?"},
  };
  for (const Case& c : cases) {
    char out[64];
    WindowsTextToUtf8(c.in, out, sizeof out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST(GuiTextConversion, NeverSplitsACharacterWhenCut) {
  char out[5];
  WindowsTextToUtf8("ab\xE9\xE9", out, sizeof out);  // room for 4 bytes: "ab" and one e acute
  EXPECT_STREQ(out, "ab\xC3\xA9");
  WindowsTextToUtf8("abc\x80", out, sizeof out);  // the euro sign needs 3 bytes: left out
  EXPECT_STREQ(out, "abc");
}

}  // namespace
