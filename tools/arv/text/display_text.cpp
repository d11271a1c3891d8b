/*
 * Turns stored names and host paths into text for a terminal or a JSON string. Stored names pass
 * through DecodeCharacters and arrive as whole characters; host paths are walked with
 * Utf8SequenceLength, so that one bad byte can be replaced alone. Both JSON functions escape
 * through AppendJsonCharacter and add the surrounding quotes themselves.
 */
#include "tools/arv/text/display_text.h"

#include <cstdint>
#include <cstdio>

#include "tools/arv/text/code_page.h"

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
  // The result is never longer than the input, as each '?' stands for at least one byte.
  out.reserve(hostText.size());
  std::size_t at = 0;
  while (at < hostText.size()) {
    char32_t c = 0;
    std::size_t length = Utf8SequenceLength(hostText, at, c);
    if (length == 0 || IsControl(c)) {
      out.push_back('?');
      // A malformed sequence costs one byte and reading resumes at the next; a control is skipped
      // whole, so U+0085, two bytes in UTF-8, gives one '?'.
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
