#include "tools/arv/create/volume_size.h"

#include <cstdint>

#include "producer/floppy_image.h"

namespace arv {
namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kLargest = INT32_MAX;

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// What a freshly formatted FAT12 floppy holds in files: its sectors less the boot sector, two
// FATs and the root directory, in whole clusters. (A volume of the disk's raw size would not fit
// on it.) The floppy "megabytes" are 1000 KiB, so they are not what M means otherwise.
bool FloppyPreset(std::string_view text, int64_t& bytes) {
  const FloppyFormat* format = FindFloppyFormat(text);
  if (format == nullptr) return false;
  bytes = FloppyFileRoom(*format);
  return true;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool ParseVolumeSize(std::string_view text, int64_t& bytes, std::string& why) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (FloppyPreset(text, bytes)) return true;

  std::size_t at = 0;
  std::string_view whole, fraction;
  while (at < text.size() && IsDigit(text[at])) ++at;
  whole = text.substr(0, at);
  if (at < text.size() && text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    fraction = text.substr(start, at - start);
    if (fraction.empty()) whole = {};  // "1." is no number
  }
  if (whole.empty()) {
    why = quoted + " is not a number; give " + std::string(kVolumeSizeForms);
    return false;
  }
  const std::string_view unitText = text.substr(at);
  int64_t unit = 0;
  if (unitText.empty()) {
    unit = 1;
  } else if (SameIgnoringCase(unitText, "k") || SameIgnoringCase(unitText, "KiB")) {
    unit = kKiB;
  } else if (SameIgnoringCase(unitText, "M") || SameIgnoringCase(unitText, "MiB")) {
    unit = kMiB;
  } else {
    why = quoted + " has an unknown unit; give " + std::string(kVolumeSizeForms);
    return false;
  }
  if (unit == 1 && !fraction.empty()) {
    why = quoted + " is not a whole number of bytes";
    return false;
  }

  // Whole part first, digit by digit, stopping as soon as the largest size is passed.
  int64_t value = 0;
  for (char c : whole) {
    value = value * 10 + (c - '0');
    if (value * unit > kLargest) {
      why = quoted + " is too large: a volume holds at most " + std::to_string(kLargest) + " bytes";
      return false;
    }
  }
  value *= unit;
  // The fraction in units, rounded down to a byte.
  int64_t scale = 1;
  int64_t part = 0;
  for (char c : fraction.substr(0, 9)) {
    part = part * 10 + (c - '0');
    scale *= 10;
  }
  value += part * unit / scale;
  if (value > kLargest) {
    why = quoted + " is too large: a volume holds at most " + std::to_string(kLargest) + " bytes";
    return false;
  }
  if (value < 1) {
    why = quoted + " is no size: a volume holds at least one byte";
    return false;
  }
  bytes = value;
  return true;
}

}  // namespace arv
