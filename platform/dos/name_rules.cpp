// The names DOS programs can write and see.
#include <algorithm>
#include <cstring>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

// Folds file names to upper case, cuts them to 8.3 form and decides which names are accepted. The
// work goes byte by byte: FoldChar raises one byte, IsForbiddenChar rejects one, and ShortName
// uses both to build a name that CheckShortName would judge without changing. Nothing is kept
// between calls, so two names match when their folded or short forms are equal strings.
unsigned char FoldChar(unsigned char c) {
  // These pairs fit Windows-1252, where E0h to FEh lie 20h above their capitals; F7h is the
  // division sign and has none.
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0x9A || c == 0x9C || c == 0x9E) return c - 0x10;
  if (c == 0xFF) return 0x9F;
  return c;
}

std::string Fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(FoldChar(static_cast<unsigned char>(c)));
  return folded;
}

bool IsForbiddenChar(unsigned char c) {
  // The range test must come first: strchr also finds the terminating zero, though a zero byte is
  // already caught as below 20h. Dot and blank pass here.
  return c < 0x20 || c == 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
}

// Bytes beyond a field's limit are dropped and forbidden ones become "_": "longfilename.text"
// gives "LONGFILE.TEX".
std::string ShortName(std::string_view name) {
  std::string shortName;
  std::size_t kept = 0;   // characters kept in the current field
  std::size_t limit = 8;  // 8 before the first dot, 3 after each dot
  for (unsigned char c : name) {
    if (c == '.') {
      shortName += '.';
      kept = 0;
      limit = 3;
      continue;
    }
    if (kept == limit) continue;
    ++kept;
    shortName += static_cast<char>(IsForbiddenChar(c) ? '_' : FoldChar(c));
  }
  // Several dots can exceed 12 characters. Cutting before the dots are stripped matters:
  // "abcdefg.tar.gz" is cut to "ABCDEFG.TAR." and then loses its last dot.
  if (shortName.size() > 12) shortName.resize(12);
  while (!shortName.empty() && shortName.back() == '.') shortName.pop_back();
  return shortName;
}

bool IsValidComponent(std::string_view component, bool allowWildcards) {
  if (component.empty() || component.size() > kMaxComponent) return false;
  // Of the names made only of dots, "." and ".." pass and "..." does not.
  if (component.find_first_not_of('.') == std::string_view::npos) {
    return component.size() <= 2;
  }
  for (unsigned char c : component) {
    if (allowWildcards && (c == '*' || c == '?')) continue;
    if (IsForbiddenChar(c)) return false;
  }
  return true;
}

Reply Fail(uint16_t error) {
  return Reply{false, 0, error};
}
Reply Succeed(uint32_t value) {
  return Reply{true, value, 0};
}

}  // namespace dos::detail

namespace dos {

bool IsNameCharacter(unsigned char c) {
  return c > ' ' && c != '.' && !detail::IsForbiddenChar(c);
}

namespace {

// Names that DOS gives to devices, whatever the extension.
bool IsDeviceName(std::string_view base) {
  static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  const std::string upper = detail::Fold(base);
  for (const char* device : kDevices) {
    if (upper == device) return true;
  }
  return false;
}

}  // namespace

ShortNameCheck CheckShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  // Without a dot, npos is the largest value, so the whole name is the base. An empty name returns
  // below before back() is called on it.
  const std::size_t baseLength = std::min(dot, name.size());
  if (baseLength == 0) return {ShortNameFault::kNoBase, 0};
  if (name.back() == ' ') return {ShortNameFault::kEndsInBlank, 0};
  if (name.back() == '.') return {ShortNameFault::kEndsInDot, 0};
  if (baseLength > 8) return {ShortNameFault::kLongBase, 0};
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) {
    return {ShortNameFault::kTwoDots, 0};
  }
  if (dot != std::string_view::npos && name.size() - dot - 1 > 3) {
    return {ShortNameFault::kLongExtension, 0};
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != dot && !IsNameCharacter(static_cast<unsigned char>(name[i]))) {
      return {ShortNameFault::kBadCharacter, i};
    }
  }
  if (IsDeviceName(name.substr(0, baseLength))) return {ShortNameFault::kDeviceName, 0};
  return {};
}

std::optional<std::string> NewEntryName(std::string_view component) {
  if (!detail::IsValidComponent(component, false)) return std::nullopt;
  std::string name = detail::ShortName(component);
  // "." and ".." pass the check above but shorten to nothing.
  if (name.empty()) return std::nullopt;
  return name;
}

std::string ShortForm(std::string_view hostName) {
  return detail::ShortName(hostName);
}

std::string FoldedName(std::string_view name) {
  return detail::Fold(name);
}

}  // namespace dos
