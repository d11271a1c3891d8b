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

// "1.5M" as its digits before and after the point and its unit; `whole` empty when it is no
// number.
struct SizeText {
  std::string_view whole;
  std::string_view fraction;
  std::string_view unit;
};

SizeText SplitSize(std::string_view text) {
  SizeText parts;
  std::size_t at = 0;
  while (at < text.size() && IsDigit(text[at])) ++at;
  parts.whole = text.substr(0, at);
  if (at < text.size() && text[at] == '.') {
    const std::size_t start = ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    parts.fraction = text.substr(start, at - start);
    if (parts.fraction.empty()) parts.whole = {};  // "1." is no number
  }
  parts.unit = text.substr(at);
  return parts;
}

// The bytes a unit stands for; 0 for one not known.
int64_t UnitBytes(std::string_view unit) {
  if (unit.empty()) return 1;
  if (SameIgnoringCase(unit, "k") || SameIgnoringCase(unit, "KiB")) return kKiB;
  if (SameIgnoringCase(unit, "M") || SameIgnoringCase(unit, "MiB")) return kMiB;
  return 0;
}

// The size in bytes, the fraction rounded down to a byte; false when it passes the largest.
bool SizeInBytes(const SizeText& parts, int64_t unit, int64_t& value) {
  // Whole part first, digit by digit, stopping as soon as the largest size is passed.
  value = 0;
  for (char c : parts.whole) {
    value = value * 10 + (c - '0');
    if (value * unit > kLargest) return false;
  }
  value *= unit;
  int64_t scale = 1;
  int64_t part = 0;
  for (char c : parts.fraction.substr(0, 9)) {
    part = part * 10 + (c - '0');
    scale *= 10;
  }
  value += part * unit / scale;
  return value <= kLargest;
}

}  // namespace

bool ParseVolumeSize(std::string_view text, int64_t& bytes, std::string& why) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  if (FloppyPreset(text, bytes)) return true;

  const SizeText parts = SplitSize(text);
  if (parts.whole.empty()) {
    why = quoted + " is not a number; give " + std::string(kVolumeSizeForms);
    return false;
  }
  const int64_t unit = UnitBytes(parts.unit);
  if (unit == 0) {
    why = quoted + " has an unknown unit; give " + std::string(kVolumeSizeForms);
    return false;
  }
  if (unit == 1 && !parts.fraction.empty()) {
    why = quoted + " is not a whole number of bytes";
    return false;
  }
  int64_t value = 0;
  if (!SizeInBytes(parts, unit, value)) {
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
