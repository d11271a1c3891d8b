#include "tools/arv/text/dos_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/arv/text/code_page.h"

namespace arv {
namespace {

bool IsNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names that DOS gives to devices, whatever the extension.
bool IsDeviceName(std::string_view base) {
  static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  std::string upper;
  for (char c : base) upper.push_back(UpperAscii(c));
  for (const char* device : kDevices) {
    if (upper == device) return true;
  }
  return false;
}

// A character for a message: printable as it is, else its code point.
std::string Shown(char32_t c) {
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && c != 0xFFFD) {
    std::string text = "\"";
    AppendUtf8(text, c);
    return text + "\"";
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

}  // namespace

std::optional<std::string> DosNameFault(std::string_view component) {
  std::optional<std::u32string> characters = Utf8Characters(component);
  if (!characters) return "is no UTF-8 text";
  const std::u32string& name = *characters;
  std::size_t dot = name.find(U'.');
  const std::size_t baseLength = std::min(dot, name.size());
  if (baseLength == 0) return "has no name before the extension";
  if (name.back() == U' ') return "ends in a blank";
  if (name.back() == U'.') return "ends in a dot";
  const std::size_t extensionLength = dot == std::u32string::npos ? 0 : name.size() - dot - 1;
  if (baseLength > 8) return "has more than 8 characters before the extension";
  if (dot != std::u32string::npos && name.find(U'.', dot + 1) != std::u32string::npos) {
    return "has more than one dot";
  }
  if (extensionLength > 3) return "has an extension of more than 3 characters";
  for (char32_t c : name) {
    if (c == U'.') continue;
    if (c < 0x80) {
      if (!IsNameCharacter(static_cast<char>(c))) {
        return "has a character that DOS names cannot hold (" + Shown(c) + ")";
      }
    } else if (c <= 0x9F || !CodePageHolds(c)) {
      return "has a character that code page " + CodePageName() + " cannot hold (" + Shown(c) + ")";
    }
  }
  std::string base;
  for (std::size_t i = 0; i < baseLength && name[i] < 0x80; ++i) {
    base.push_back(static_cast<char>(name[i]));
  }
  if (base.size() == baseLength && IsDeviceName(base)) return "is the name of a DOS device";
  return std::nullopt;
}

std::string StoredName(const std::vector<std::string>& components, std::string& why) {
  std::string stored;
  for (const std::string& component : components) {
    if (std::optional<std::string> fault = DosNameFault(component)) {
      why = "\"" + component + "\" " + *fault;
      return {};
    }
    if (!stored.empty()) stored.push_back('\\');
    stored += UpperText(component);
  }
  if (stored.empty()) {
    why = "empty name";
    return {};
  }
  std::optional<std::string> encoded = EncodeName(stored, why);
  if (!encoded) return {};
  if (encoded->size() > kStoredNameLimit) {
    why = "the stored name would be longer than 255 characters";
    return {};
  }
  return *encoded;
}

}  // namespace arv
