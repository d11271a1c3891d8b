// Text helpers: message formatting, upper case in the Windows character set, and the conversion
// to UTF-8 for the terminal and for FLTK.
#include <cstring>

#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

// Callers of wvsprintf must supply a buffer of at least this many bytes, terminator included.
constexpr int kFormatBufferSize = 256;

// Unicode code points of the Windows character set's 0x80-0x9F; 0 where it has none.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// Understands only %s and %%; any other percent sign is copied as it stands. args needs one entry
// for each %s, and a null entry prints as (null).
int wvsprintf(char* out, const char* format, const char* const* args) {
  if (out == nullptr) return 0;
  int length = 0;
  const auto put = [&](char c) {
    // Characters past 255 are dropped, so the returned length counts what was stored.
    if (length < kFormatBufferSize - 1) out[length++] = c;
  };
  int next = 0;
  for (const char* p = format == nullptr ? "" : format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      const char* arg = args == nullptr ? nullptr : args[next++];
      for (const char* a = arg == nullptr ? "(null)" : arg; *a != '\0'; ++a) put(*a);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else {
      put(*p);
    }
  }
  out[length] = '\0';
  return length;
}

char* AnsiUpper(char* text) {
  if (text == nullptr) return text;
  for (char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Upper case lies 0x20 below in these ranges, so 0xE9 becomes 0xC9. 0xF7 is the division sign
    // and has no upper case.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
      *p = static_cast<char>(c - 0x20);
    } else if (c == 0x9A || c == 0x9C || c == 0x9E) {  // s, oe, z with caron or ligature
      *p = static_cast<char>(c - 0x10);
    } else if (c == 0xFF) {  // y with diaeresis
      *p = static_cast<char>(0x9F);
    }
  }
  return text;
}

void WindowsTextToUtf8(const char* text, char* out, int size) {
  if (out == nullptr || size <= 0) return;
  int length = 0;
  // Keeps one byte for the terminator. A character that does not fit whole ends the conversion, so
  // no UTF-8 sequence is split.
  const auto fits = [&](int n) { return length + n <= size - 1; };
  for (const char* p = text == nullptr ? "" : text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\r') {
      if (p[1] == '\n') ++p;
      if (!fits(1)) break;
      out[length++] = '\n';
      continue;
    }
    unsigned code = c;
    // Outside 0x80-0x9F the byte is already its Unicode code point. Inside, 0x80 becomes 0x20AC
    // and is written as E2 82 AC, while 0x81 has no entry and becomes a question mark.
    if (c >= 0x80 && c <= 0x9F) code = kHighControls[c - 0x80] != 0 ? kHighControls[c - 0x80] : '?';
    if (code < 0x80) {
      if (!fits(1)) break;
      out[length++] = static_cast<char>(code);
    } else if (code < 0x800) {
      if (!fits(2)) break;
      out[length++] = static_cast<char>(0xC0 | code >> 6);
      out[length++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      if (!fits(3)) break;
      out[length++] = static_cast<char>(0xE0 | code >> 12);
      out[length++] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out[length++] = static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  out[length] = '\0';
}
