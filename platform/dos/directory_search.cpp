// Find first / find next over a snapshot of one directory.
//
// FindFirst collects every match at once and keeps it in a bounded table of searches; the
// record's search state names the table slot and a generation, so a stale, recycled or garbage
// record ends with 18 and is never trusted further. DOS never closes a search, so the least
// recently used slot is recycled when the table is full.
//
// Entries appear in byte order of their host names, after "." and ".." (which a directory other
// than the root shows, as on DOS). Symlinks show as what they lead to; links that lead outside the
// drive or nowhere, and host entries that are neither files nor directories, are left out.
// On a disk image the entries come in their order on the disk, and the root's volume label is
// found by a search for the label alone (mask 08h).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/dos/dos_internal.h"

namespace dos {

using namespace detail;

namespace {

constexpr int kSearchSlots = 16;
constexpr uint8_t kMagic[4] = {'d', 'o', 's', 'F'};

struct Found {
  uint8_t attribute;
  uint16_t time, date;
  uint32_t size;
  char name[13];
};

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

Found Describe(const Location& entry, uint8_t attribute, std::string_view name) {
  Found found{};
  found.attribute = attribute;
  const uint32_t stamp = PackLocalTime(entry.info.st_mtim.tv_sec);
  found.date = static_cast<uint16_t>(stamp >> 16);
  found.time = static_cast<uint16_t>(stamp);
  const off_t size = S_ISDIR(entry.info.st_mode) ? 0 : entry.info.st_size;
  found.size = size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  std::memcpy(found.name, name.data(), std::min<std::size_t>(name.size(), 12));
  return found;
}

void Consider(const Location& entry, std::string_view dosName, uint8_t mask,
              std::vector<Found>& out) {
  if (!entry.exists || (!S_ISREG(entry.info.st_mode) && !S_ISDIR(entry.info.st_mode))) return;
  const uint8_t attribute = AttributesOf(entry);
  if (MaskAllows(attribute, mask)) out.push_back(Describe(entry, attribute, dosName));
}

// The directory one level up, or the directory itself at the root.
Location DirectoryEntry(const Location& directory, bool parent) {
  HostDirectory path = directory.parent;
  if (!directory.name.empty()) path.push_back(directory.name);
  if (parent && !path.empty()) path.pop_back();
  Location entry;
  entry.drive = directory.drive;
  if (!path.empty()) {
    entry.name = path.back();
    path.pop_back();
  }
  entry.parent = path;
  int fd = OpenBeneath(DriveAt(entry.drive).rootFd, JoinRelative(entry.parent, entry.name),
                       O_PATH | O_DIRECTORY);
  if (fd >= 0) {
    entry.exists = fstat(fd, &entry.info) == 0;
    close(fd);
  }
  return entry;
}

bool ListNames(const Location& directory, std::vector<std::string>& names) {
  int fd = OpenBeneath(DriveAt(directory.drive).rootFd,
                       JoinRelative(directory.parent, directory.name), O_RDONLY | O_DIRECTORY);
  const bool listed = ForEachEntryName(fd, [&](std::string_view name) {
    if (!ShortName(name).empty()) names.emplace_back(name);
  });
  std::sort(names.begin(), names.end());
  return listed;
}

uint16_t CollectOnImage(const char* pattern, uint8_t mask, std::vector<Found>& found) {
  std::vector<FatEntry> entries;
  std::string last;
  bool isRoot = false;
  if (uint16_t error = ListImageDirectory(pattern, entries, last, isRoot)) return error;
  if (!IsValidComponent(last, true)) return last.empty() ? kPathNotFound : kNoMoreFiles;
  char fields[11];
  ToFields(last, fields);
  const bool labelOnly = mask == kVolumeLabel;
  for (const FatEntry& entry : entries) {
    const bool label = (entry.attribute & kVolumeLabel) != 0;
    if (label != labelOnly || (label && !isRoot)) continue;
    if (!MaskAllows(entry.attribute, mask) || !Matches(entry.name, fields)) continue;
    Found one{};
    one.attribute = entry.attribute;
    one.time = entry.time;
    one.date = entry.date;
    one.size = entry.size;
    entry.name.copy(one.name, 12);
    found.push_back(one);
  }
  return 0;
}

uint16_t Collect(const char* pattern, uint8_t mask, std::vector<Found>& found) {
  if (OnImage(pattern)) return CollectOnImage(pattern, mask, found);
  Location directory;
  std::string last;
  if (uint16_t error = LocateDirectory(pattern, directory, last)) return error;
  if (!IsValidComponent(last, true)) return last.empty() ? kPathNotFound : kNoMoreFiles;
  if (mask == 0x08) return kNoMoreFiles;  // no volume labels here
  const bool isRoot = directory.parent.empty() && directory.name.empty();
  char fields[11];
  ToFields(last, fields);
  if (!isRoot) {
    if (Matches(".", fields)) Consider(DirectoryEntry(directory, false), ".", mask, found);
    if (Matches("..", fields)) Consider(DirectoryEntry(directory, true), "..", mask, found);
  }
  if (last == "." || last == "..") return 0;
  HostDirectory path = directory.parent;
  if (!directory.name.empty()) path.push_back(directory.name);
  std::vector<std::string> names;
  const bool plain = last.find_first_of("*?") == std::string::npos;
  if (plain) {
    // A plain name means the very entry every other service would open under it.
    Location named;
    if (LocateIn(directory.drive, path, last, false, FinalLink::kKeep, named) == 0 &&
        named.exists) {
      names.push_back(named.name);
    }
  } else if (!ListNames(directory, names)) {
    return kPathNotFound;
  }
  for (const std::string& name : names) {
    const std::string shortName = ShortName(name);
    if (!plain && !Matches(shortName, fields)) continue;
    Location entry;
    if (LocateIn(directory.drive, path, name, true, FinalLink::kFollow, entry) == 0) {
      Consider(entry, shortName, mask, found);
    }
  }
  return 0;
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
