/*
 * Checks path components against the DOS 8.3 rules and joins them into one upper-case name.
 * StoredName asks DosNameFault about each component and stops at the first fault, whose text
 * completes a sentence that starts with the quoted component. Lower case passes the check and is
 * folded only for the device comparison and for storing.
 */
#include "tools/arv/dos_names.h"

#include <cstring>

namespace arv {
namespace {

bool IsNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL of its string, so a NUL character has to be ruled out
  // first.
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

}  // namespace

const char* DosNameFault(std::string_view component) {
  std::size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  if (base.empty()) return "has no name before the extension";
  if (base.size() > 8) return "has more than 8 characters before the extension";
  if (dot != std::string_view::npos && extension.empty()) return "ends in a dot";
  // The extension begins after the first dot, so the second dot of "A.B.C" falls inside it.
  if (extension.find('.') != std::string_view::npos) return "has more than one dot";
  if (extension.size() > 3) return "has an extension of more than 3 characters";
  for (char c : component) {
    if (c != '.' && !IsNameCharacter(c)) return "has a character that DOS names cannot hold";
  }
  // Only the base is compared, so "con.txt" is refused just as "CON" is.
  if (IsDeviceName(base)) return "is the name of a DOS device";
  return nullptr;
}

std::string StoredName(const std::vector<std::string>& components, std::string& why) {
  std::string stored;
  for (const std::string& component : components) {
    if (const char* fault = DosNameFault(component)) {
      why = "\"" + component + "\" " + fault;
      return {};
    }
    if (!stored.empty()) stored.push_back('\\');
    for (char c : component) stored.push_back(UpperAscii(c));
  }
  if (stored.empty()) {
    why = "empty name";
    return {};
  }
  // The backslashes count too: 20 components of 12 characters make 240, and 19 separators bring
  // that to 259, which is refused.
  if (stored.size() > kStoredNameLimit) {
    why = "the stored name would be longer than 255 characters";
    return {};
  }
  return stored;
}

}  // namespace arv
