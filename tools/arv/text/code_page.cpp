/*
 * Converts between single-byte text and UTF-8 through one code page shared by the whole process.
 * SelectCodePage asks iconv about each of the 256 byte values once and keeps the answers in
 * tables, so decoding is an array lookup and encoding a hash lookup. Whatever needs the page
 * before a selection loads kDefaultCodePage; a later selection affects only the conversions that
 * follow it. Case mapping changes a letter beyond ASCII only where the page holds both forms, so a
 * mapped name can be encoded whenever the name itself could.
 */
#include "tools/arv/text/code_page.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstdio>
#include <unordered_map>

#include "platform/little_endian.h"

namespace arv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// An entry of decode counts only where defined is true for the same byte, which keeps an undefined
// byte apart from one that means U+0000. The encode map is the way back.
struct Page {
  std::string name;
  char32_t decode[256] = {};
  bool defined[256] = {};
  std::unordered_map<char32_t, unsigned char> encode;
};

Page& Current() {
  static Page page;
  return page;
}

bool& Selected() {
  static bool selected = false;
  return selected;
}

// The names of every other caller default to CP437 as well.
void EnsureSelected() {
  if (Selected()) return;
  std::string why;
  if (!SelectCodePage(kDefaultCodePage, why)) {
    // No iconv module for it: ASCII alone, every high byte undefined.
    Page& page = Current();
    page = Page{};
    page.name = kDefaultCodePage;
    for (unsigned b = 0; b < 0x80; ++b) {
      page.decode[b] = b;
      page.defined[b] = true;
      page.encode.emplace(b, static_cast<unsigned char>(b));
    }
    // Set by hand because the failed selection left it false; without it every later call would
    // try iconv again.
    Selected() = true;
  }
}

// Case mapping of Unicode letters without touching the process's locale.
locale_t UnicodeLocale() {
  // Created once and kept for the life of the process. It is null when the system lacks this
  // locale, which OtherCase checks for.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

std::string TextOf(char32_t c) {
  std::string text;
  AppendUtf8(text, c);
  return text;
}

std::string MapText(std::string_view text, char32_t (*map)(char32_t)) {
  // Text that is not valid UTF-8 comes back unchanged rather than half mapped.
  std::optional<std::u32string> characters = Utf8Characters(text);
  if (!characters) return std::string(text);
  std::string out;
  for (char32_t c : *characters) AppendUtf8(out, map(c));
  return out;
}

}  // namespace

bool SelectCodePage(const std::string& name, std::string& why) {
  if (name.empty()) {
    why = "no code page named";
    return false;
  }
  std::string iconvName = name;
  // A name made of digits alone gets the prefix, so 850 becomes CP850; other names go to iconv as
  // given.
  if (name.find_first_not_of("0123456789") == std::string::npos) {
    iconvName = "CP" + name;
  }
  iconv_t decoder = iconv_open("UTF-32LE", iconvName.c_str());
  if (decoder == reinterpret_cast<iconv_t>(-1)) {
    why = "code page " + name + " is unknown (iconv --list names those known)";
    return false;
  }
  // Filled apart from the current page, so a selection that fails leaves the page in use
  // untouched.
  Page page;
  page.name = name;
  bool multiByte = false;
  for (unsigned b = 0; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    unsigned char out[16];
    char* inAt = in;
    std::size_t inLeft = 1;
    char* outAt = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    // Returns the converter to its initial state, so that one byte's result does not depend on the
    // byte tried before it.
    iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    std::size_t done = iconv(decoder, &inAt, &inLeft, &outAt, &outLeft);
    // EINVAL means an incomplete sequence: the byte only starts a longer character, so the page is
    // not single-byte.
    if (done == static_cast<std::size_t>(-1) && errno == EINVAL) multiByte = true;
    // Anything but exactly one UTF-32 character (4 bytes) leaves the byte undefined.
    if (done == static_cast<std::size_t>(-1) || sizeof out - outLeft != 4) continue;
    const char32_t c = little_endian::Read32(out);
    page.decode[b] = c;
    page.defined[b] = true;
    // emplace keeps the first entry, so when two bytes decode to the same character the lower one
    // is used for encoding.
    page.encode.emplace(c, static_cast<unsigned char>(b));
  }
  iconv_close(decoder);
  bool keepsAscii = !multiByte;
  // Covers the printable range 0x20 to 0x7E; control characters may decode to something else.
  for (unsigned b = 0x20; b < 0x7F && keepsAscii; ++b) {
    keepsAscii = page.defined[b] && page.decode[b] == b;
  }
  if (!keepsAscii) {
    why = "code page " + name + " is no single-byte page that keeps ASCII as it is";
    return false;
  }
  Current() = std::move(page);
  Selected() = true;
  return true;
}

const std::string& CodePageName() {
  EnsureSelected();
  return Current().name;
}

std::u32string DecodeCharacters(std::string_view stored) {
  EnsureSelected();
  const Page& page = Current();
  std::u32string out;
  out.reserve(stored.size());
  for (char raw : stored) {
    const auto b = static_cast<unsigned char>(raw);
    // Gives one character for each stored byte, so positions match. An undefined byte cannot be
    // recovered from its replacement.
    out.push_back(page.defined[b] ? page.decode[b] : kReplacement);
  }
  return out;
}

std::string DecodeName(std::string_view stored) {
  std::string out;
  for (char32_t c : DecodeCharacters(stored)) AppendUtf8(out, c);
  return out;
}

std::optional<std::string> EncodeName(std::string_view text, std::string& why) {
  EnsureSelected();
  std::optional<std::u32string> characters = Utf8Characters(text);
  if (!characters) {
    why = "is no UTF-8 text";
    return std::nullopt;
  }
  const Page& page = Current();
  std::string out;
  for (char32_t c : *characters) {
    // One character missing from the page fails the whole name; nothing is substituted, since the
    // result would be a different name.
    auto it = page.encode.find(c);
    if (it == page.encode.end()) {
      why = "has a character that code page " + page.name + " cannot hold (\"" +
            (c == kReplacement ? std::string("?") : TextOf(c)) + "\")";
      return std::nullopt;
    }
    out.push_back(static_cast<char>(it->second));
  }
  return out;
}

// Returns the bytes used, or 0 with `decoded` untouched when the sequence is invalid; `at` must
// lie inside the text. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC, and length 3.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at, char32_t& decoded) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    decoded = lead;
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
    // Reached by a stray continuation byte, by C0 and C1, which could only start overlong forms,
    // and by F5 and above, which lie past U+10FFFF.
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length: the smallest value that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  decoded = value;
  return length;
}

std::optional<std::u32string> Utf8Characters(std::string_view text) {
  std::u32string out;
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t value;
    const std::size_t length = Utf8SequenceLength(text, at, value);
    // A single bad sequence rejects the whole text, while empty text gives an empty string, not
    // nullopt.
    if (length == 0) return std::nullopt;
    out.push_back(value);
    at += length;
  }
  return out;
}

// Does not check `c`, so callers must pass a valid character. U+00E9 takes the second branch and
// becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool CodePageHolds(char32_t c) {
  EnsureSelected();
  return Current().encode.count(c) != 0;
}

namespace {

// The other case of a letter, kept only where the page holds both forms.
char32_t OtherCase(char32_t c, bool upper) {
  // ASCII is mapped by arithmetic and needs neither the locale nor the page.
  if (c < 0x80) {
    const char32_t from = upper ? 'a' : 'A', to = upper ? 'A' : 'a';
    return (c >= from && c <= from + 25) ? c - from + to : c;
  }
  locale_t locale = UnicodeLocale();
  if (locale == static_cast<locale_t>(0) || !CodePageHolds(c)) return c;
  const auto wide = static_cast<wint_t>(c);
  const auto mapped =
      static_cast<char32_t>(upper ? towupper_l(wide, locale) : towlower_l(wide, locale));
  // With page 437, é becomes É, but á stays because the page has no Á. A letter whose other case
  // is ASCII also stays, such as the dotless ı, whose capital is a plain I.
  return mapped != c && mapped >= 0x80 && CodePageHolds(mapped) ? mapped : c;
}

}  // namespace

char32_t UpperCharacter(char32_t c) {
  return OtherCase(c, true);
}

char32_t LowerCharacter(char32_t c) {
  return OtherCase(c, false);
}

std::string UpperText(std::string_view text) {
  return MapText(text, UpperCharacter);
}

std::string LowerText(std::string_view text) {
  return MapText(text, LowerCharacter);
}

}  // namespace arv
