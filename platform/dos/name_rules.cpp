// The names DOS programs can write and see.
#include <cstring>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

unsigned char FoldChar(unsigned char c) {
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
  return c < 0x20 || c == 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
}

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
  if (shortName.size() > 12) shortName.resize(12);
  while (!shortName.empty() && shortName.back() == '.') shortName.pop_back();
  return shortName;
}

bool IsValidComponent(std::string_view component, bool allowWildcards) {
  if (component.empty() || component.size() > kMaxComponent) return false;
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

std::optional<std::string> NewEntryName(std::string_view component) {
  if (!detail::IsValidComponent(component, false)) return std::nullopt;
  std::string name = detail::ShortName(component);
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
