/*
 * Turns stored names and host paths into text fit for a terminal or for a JSON string. Stored
 * names are decoded through the code page first, so the loops over them see whole characters. Host
 * paths are walked as UTF-8 instead: Utf8SequenceLength measures each step and returns 0 where no
 * well-formed sequence starts. The terminal forms then put '?' for what must not be shown, while
 * the JSON forms escape it or write U+FFFD.
 */
#include "tools/arv/display_text.h"

#include <cstdint>
#include <cstdio>

#include "tools/arv/code_page.h"

namespace arv {
namespace {

// What a byte the code page does not define decodes to.
constexpr char32_t kUndefined = 0xFFFD;

// C0, DEL and C1: a terminal may act on any of them.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void AppendJsonCharacter(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (IsControl(c)) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
    out += escaped;
    return;
  }
  AppendUtf8(out, c);
}

// Length of the well-formed UTF-8 sequence at text[at], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at, char32_t& decoded) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    decoded = lead;
    // 80 to BF are continuation bytes, and C0 and C1 could only start overlong forms of ASCII, so
    // none of them is taken as a lead byte.
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length, the smallest value that needs that many bytes: E0 80 AF decodes to 0x2F,
  // which is below 0x800, and is refused as overlong.
  constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  decoded = value;
  return length;
}

}  // namespace

std::string TerminalName(std::string_view stored) {
  std::string out;
  for (char32_t c : DecodeCharacters(stored)) {
    AppendUtf8(out, (c == kUndefined || IsControl(c)) ? U'?' : c);
  }
  return out;
}

std::string TerminalPath(std::string_view hostText) {
  std::string out;
  out.reserve(hostText.size());
  std::size_t at = 0;
  while (at < hostText.size()) {
    char32_t c = 0;
    std::size_t length = Utf8SequenceLength(hostText, at, c);
    if (length == 0 || IsControl(c)) {
      out.push_back('?');
      // A malformed byte is passed alone, but a well-formed control such as C2 85 is passed whole
      // and leaves one '?'.
      at += length == 0 ? 1 : length;
      continue;
    }
    out.append(hostText.substr(at, length));
    at += length;
  }
  return out;
}

std::string JsonName(std::string_view stored) {
  std::string out = "\"";
  for (char32_t c : DecodeCharacters(stored)) AppendJsonCharacter(out, c);
  out += '"';
  return out;
}

std::string JsonPath(std::string_view hostText) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < hostText.size()) {
    char32_t c = 0;
    std::size_t length = Utf8SequenceLength(hostText, at, c);
    if (length == 0) {
      AppendUtf8(out, 0xFFFD);
      ++at;
      continue;
    }
    AppendJsonCharacter(out, c);
    at += length;
  }
  out += '"';
  return out;
}

}  // namespace arv
