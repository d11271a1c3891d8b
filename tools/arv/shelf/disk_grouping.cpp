#include "tools/arv/shelf/disk_grouping.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace arv {
namespace {

// Where a file stands in a set: the name all disks of the set share, and its number.
struct SetPlace {
  std::string key;
  unsigned long number = 0;
};

std::string Folded(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The digits that end `text`, split off; nullopt when none do (or too many to be a disk number).
std::optional<std::pair<std::string, unsigned long>> TrailingNumber(const std::string& text) {
  std::size_t begin = text.size();
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
  if (begin == text.size() || text.size() - begin > 4) return std::nullopt;
  return std::make_pair(text.substr(0, begin), std::stoul(text.substr(begin)));
}

// Whether `text` at `at` begins with `word`, ignoring case; moves past it.
bool TakeWord(const std::string& text, std::size_t& at, const char* word) {
  const std::size_t length = std::char_traits<char>::length(word);
  if (text.size() - at < length || Folded(text.substr(at, length)) != word) return false;
  at += length;
  return true;
}

// One to four digits at `at`; moves past them.
std::optional<std::string> TakeNumber(const std::string& text, std::size_t& at) {
  std::size_t end = at;
  while (end < text.size() && end - at < 5 && std::isdigit(static_cast<unsigned char>(text[end])))
    ++end;
  if (end == at || end - at > 4) return std::nullopt;
  std::string digits = text.substr(at, end - at);
  at = end;
  return digits;
}

// "(Disk N of M)" (or "Disc", "Volume"; any case; the space before N optional) at `open`: N and
// M, and where the text after it begins.
std::optional<std::pair<std::string, std::string>> DiskOfAt(const std::string& name,
                                                            std::size_t open, std::size_t& after) {
  std::size_t at = open + 1;
  if (!TakeWord(name, at, "disk") && !TakeWord(name, at, "disc") && !TakeWord(name, at, "volume"))
    return std::nullopt;
  if (at < name.size() && name[at] == ' ') ++at;
  std::optional<std::string> number = TakeNumber(name, at);
  if (!number || !TakeWord(name, at, " of ")) return std::nullopt;
  std::optional<std::string> count = TakeNumber(name, at);
  if (!count || at >= name.size() || name[at] != ')') return std::nullopt;
  after = at + 1;
  return std::make_pair(*number, *count);
}

std::optional<SetPlace> NamedDiskOf(const std::string& directory, const std::string& name) {
  // The last such mark in the name is the one that numbers the disk.
  for (std::size_t open = name.rfind('('); open != std::string::npos;
       open = open == 0 ? std::string::npos : name.rfind('(', open - 1)) {
    std::size_t after = 0;
    if (auto mark = DiskOfAt(name, open, after)) {
      return SetPlace{directory + "\n(of)" + Folded(name.substr(0, open)) + "\n" + mark->second +
                          "\n" + Folded(name.substr(after)),
                      std::stoul(mark->first)};
    }
  }
  return std::nullopt;
}

std::optional<SetPlace> PlaceOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (auto named = NamedDiskOf(directory, name)) return named;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (dot != std::string::npos && dot > 0) {
    if (auto numbered = TrailingNumber(extension); numbered && numbered->first.empty()) {
      return SetPlace{directory + "\n(ext)" + Folded(stem), numbered->second};
    }
    if (auto numbered = TrailingNumber(stem); numbered && !numbered->first.empty()) {
      return SetPlace{directory + "\n(stem)" + Folded(numbered->first) + "\n" + Folded(extension),
                      numbered->second};
    }
  }
  const std::size_t up = directory.rfind('/');
  const std::string folder = up == std::string::npos ? directory : directory.substr(up + 1);
  if (auto numbered = TrailingNumber(folder); numbered && !numbered->first.empty()) {
    const std::string above = up == std::string::npos ? "" : directory.substr(0, up);
    return SetPlace{above + "\n(dir)" + Folded(numbered->first) + "\n" + Folded(name),
                    numbered->second};
  }
  return std::nullopt;
}

}  // namespace

std::vector<ShelfItem> GroupDisks(const std::vector<std::string>& files) {
  std::map<std::string, std::vector<std::pair<unsigned long, std::string>>> sets;
  std::vector<ShelfItem> items;
  for (const std::string& file : files) {
    if (std::optional<SetPlace> place = PlaceOf(file)) {
      sets[place->key].emplace_back(place->number, file);
    } else {
      items.push_back(ShelfItem{{file}});
    }
  }
  for (auto& [key, members] : sets) {
    std::sort(members.begin(), members.end());
    ShelfItem item;
    for (const auto& member : members) item.files.push_back(member.second);
    items.push_back(std::move(item));
  }
  std::sort(items.begin(), items.end(), [](const ShelfItem& a, const ShelfItem& b) {
    return a.files.front() < b.files.front();
  });
  return items;
}

bool InShard(const std::string& path, unsigned part, unsigned parts) {
  // FNV-1a: small, and the same wherever it runs.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash % parts == part - 1;
}

}  // namespace arv
