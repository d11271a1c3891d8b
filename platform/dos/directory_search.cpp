// Find first / find next over a snapshot of one directory.
//
// FindFirst collects every match at once and keeps it in a bounded table of searches; the
// record's search state names the table slot and a generation, so a stale, recycled or garbage
// record ends with 18 and is never trusted further. DOS never closes a search, so the least
// recently used slot is recycled when the table is full.
//
// Which entries match and in what order is the drive's answer (Volume::Search).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

// An 8.3 name as the 11-character field pair DOS compares, with '*' spread into '?'.
void ToFields(std::string_view name, char fields[11]) {
  std::memset(fields, ' ', 11);
  if (name == "." || name == "..") {
    std::memcpy(fields, name.data(), name.size());
    return;
  }
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  auto fill = [](std::string_view from, char* to, std::size_t width) {
    for (std::size_t i = 0; i < width && i < from.size(); ++i) {
      if (from[i] == '*') {
        std::fill(to + i, to + width, '?');
        return;
      }
      to[i] = static_cast<char>(FoldChar(static_cast<unsigned char>(from[i])));
    }
  };
  fill(base, fields, 8);
  fill(extension, fields + 8, 3);
}

bool Matches(std::string_view name, const char pattern[11]) {
  char fields[11];
  ToFields(name, fields);
  for (int i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != fields[i]) return false;
  }
  return true;
}

// Entries with hidden, system or directory bits show only when the mask asks for them.
bool MaskAllows(uint8_t attribute, uint8_t mask) {
  return (attribute & 0x16 & ~mask) == 0;
}

uint16_t PatternError(const std::string& last) {
  if (IsValidComponent(last, true)) return 0;
  return last.empty() ? kPathNotFound : kNoMoreFiles;
}

}  // namespace dos::detail

namespace dos {

using namespace detail;

namespace {

constexpr int kSearchSlots = 16;
constexpr uint8_t kMagic[4] = {'d', 'o', 's', 'F'};

struct Search {
  bool used = false;
  uint32_t generation = 0;
  uint64_t lastUse = 0;
  std::vector<Found> entries;
  std::size_t next = 0;
};

Search searches[kSearchSlots];
uint32_t nextGeneration = 1;
uint64_t useClock = 0;

uint16_t Collect(const char* pattern, uint8_t mask, std::vector<Found>& found) {
  int driveIndex = 0;
  std::string directoryPath, last;
  if (uint16_t error = SplitLastComponent(pattern, directoryPath, last, driveIndex)) return error;
  Location directory;
  if (uint16_t error = Locate(directoryPath.c_str(), FinalLink::kFollow, directory)) return error;
  if (!directory.exists || !directory.isDirectory) return kPathNotFound;
  char fields[11];
  ToFields(last, fields);
  return DriveAt(driveIndex).volume->Search(directory, last, fields, mask, found);
}

void Fill(FindData* dta, const Found& found, int slot, uint32_t generation) {
  std::memset(dta->searchState, 0, sizeof dta->searchState);
  std::memcpy(dta->searchState, kMagic, 4);
  dta->searchState[4] = static_cast<uint8_t>(slot);
  std::memcpy(dta->searchState + 5, &generation, 4);
  dta->attribute = found.attribute;
  dta->time = found.time;
  dta->date = found.date;
  dta->size = found.size;
  std::memcpy(dta->name, found.name, sizeof dta->name);
}

}  // namespace

Reply FindFirst(const char* pattern, uint8_t attributeMask, FindData* dta) {
  if (dta == nullptr) return Fail(kInvalidFunction);
  std::vector<Found> found;
  uint16_t error = 0;
  try {
    error = Collect(pattern, attributeMask, found);
  } catch (const std::bad_alloc&) {
    return Fail(kNotEnoughMemory);
  }
  if (error != 0) return Fail(error);
  if (found.empty()) return Fail(kNoMoreFiles);
  int slot = 0;
  for (int i = 0; i < kSearchSlots; ++i) {
    if (!searches[i].used) {
      slot = i;
      break;
    }
    if (searches[i].lastUse < searches[slot].lastUse) slot = i;
  }
  Search& search = searches[slot];
  search.used = true;
  search.generation = nextGeneration++;
  search.lastUse = ++useClock;
  search.entries = std::move(found);
  search.next = 1;
  Fill(dta, search.entries[0], slot, search.generation);
  return Succeed(0);
}

Reply FindNext(FindData* dta) {
  if (dta == nullptr) return Fail(kInvalidFunction);
  if (std::memcmp(dta->searchState, kMagic, 4) != 0) return Fail(kNoMoreFiles);
  const int slot = dta->searchState[4];
  uint32_t generation = 0;
  std::memcpy(&generation, dta->searchState + 5, 4);
  if (slot >= kSearchSlots) return Fail(kNoMoreFiles);
  Search& search = searches[slot];
  if (!search.used || search.generation != generation) return Fail(kNoMoreFiles);
  if (search.next >= search.entries.size()) {
    search = Search{};
    return Fail(kNoMoreFiles);
  }
  search.lastUse = ++useClock;
  Fill(dta, search.entries[search.next++], slot, search.generation);
  return Succeed(0);
}

}  // namespace dos
