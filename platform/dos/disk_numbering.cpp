// The numbers that order the disks of a set, in directory and file names.
#include <sys/stat.h>

#include <filesystem>

#include "platform/disk_set.h"

namespace dos {

namespace {

// More digits than fit a 32-bit number are no disk number.
constexpr std::size_t kMostDigits = 9;

// A name cut around the number that orders it within its set.
struct NumberedName {
  std::string before;
  std::string digits;
  std::string after;  // what follows the number: an image's extension
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits that end `text`, and what comes before them; false when there are none.
bool SplitTrailingDigits(const std::string& text, std::string& before, std::string& digits) {
  std::size_t start = text.size();
  while (start > 0 && IsDigit(text[start - 1])) --start;
  if (start == text.size() || text.size() - start > kMostDigits) return false;
  before = text.substr(0, start);
  digits = text.substr(start);
  return true;
}

std::optional<NumberedName> SplitNumbered(const std::string& name, DiskForm form) {
  NumberedName split;
  const std::size_t dot = name.rfind('.');
  if (form == DiskForm::kFile && dot != std::string::npos && dot > 0) {
    const std::string extension = name.substr(dot + 1);
    if (SplitTrailingDigits(extension, split.before, split.digits) && split.before.empty()) {
      split.before = name.substr(0, dot + 1);
      return split;
    }
    if (SplitTrailingDigits(name.substr(0, dot), split.before, split.digits)) {
      split.after = name.substr(dot);
      return split;
    }
    return std::nullopt;
  }
  if (!SplitTrailingDigits(name, split.before, split.digits)) return std::nullopt;
  return split;
}

// Counts up in place, carrying, so that the width stays unless every digit was a 9.
std::string CountUp(std::string number) {
  std::size_t at = number.size();
  while (at > 0) {
    --at;
    if (number[at] != '9') {
      ++number[at];
      return number;
    }
    number[at] = '0';
  }
  return "1" + number;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool HasForm(const std::filesystem::path& path, DiskForm form) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return form == DiskForm::kFile ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
}

std::filesystem::path WithoutTrailingSlash(const std::string& path) {
  std::filesystem::path clean = path;
  if (!clean.has_filename()) clean = clean.parent_path();
  return clean;
}

std::optional<std::string> NextName(const std::string& path, DiskForm form) {
  const std::filesystem::path clean = WithoutTrailingSlash(path);
  const auto split = SplitNumbered(clean.filename().string(), form);
  if (!split) return std::nullopt;
  return (clean.parent_path() / (split->before + CountUp(split->digits) + split->after)).string();
}

}  // namespace

std::optional<std::string> NextDiskDirectory(const std::string& directory) {
  return NextName(directory, DiskForm::kDirectory);
}

std::optional<std::string> NextDiskFile(const std::string& file) {
  return NextName(file, DiskForm::kFile);
}

std::optional<std::string> FindNextDisk(const std::string& current, DiskForm form, bool anyLater) {
  const std::filesystem::path clean = WithoutTrailingSlash(current);
  const auto split = SplitNumbered(clean.filename().string(), form);
  if (!split) return std::nullopt;
  const unsigned long number = std::stoul(split->digits);
  if (auto next = NextName(current, form); next && !anyLater && HasForm(*next, form)) return next;
  const std::filesystem::path parent = clean.parent_path().empty() ? "." : clean.parent_path();
  std::optional<std::string> best;
  unsigned long bestNumber = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto other = SplitNumbered(name, form);
    if (!other || !SameIgnoringCase(other->before, split->before) ||
        !SameIgnoringCase(other->after, split->after)) {
      continue;
    }
    const unsigned long found = std::stoul(other->digits);
    const bool fits = anyLater ? found > number : found == number + 1;
    // Among names that tie (DISK2 and disk2), the byte-wise smallest, whatever the listing order.
    if (!fits || (best && (found > bestNumber || (found == bestNumber && name >= *best)))) {
      continue;
    }
    if (!HasForm(parent / name, form)) continue;
    best = name;
    bestNumber = found;
  }
  if (!best) return std::nullopt;
  return (clean.parent_path() / *best).string();
}

}  // namespace dos
