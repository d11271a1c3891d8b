// DOS paths on a disk image drive: one component at a time from the root or the drive's current
// directory, each matched against the 8.3 names in the directory that holds it.
#include "platform/dos/dos_internal.h"

namespace dos::detail {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Runs of separators produce no empty parts: "\SUB\\FILE.EXT" gives SUB and FILE.EXT, and "\"
// gives nothing.
std::vector<std::string> Components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Cluster 0 stands for the root directory, which an empty stack represents.
uint32_t ClusterOf(const std::vector<FatEntry>& stack) {
  return stack.empty() ? 0 : stack.back().firstCluster;
}

// The entry a DOS component names in a directory: its 8.3 form, ignoring case. 0, 2 when there
// is none, or the error that reading the directory met.
uint16_t Find(const FatVolume& volume, uint32_t directory, const std::string& component,
              FatEntry& out) {
  std::shared_ptr<const FatListing> listing;
  if (uint16_t error = ListFatDirectory(volume, directory, listing)) return error;
  // The listing carries its own error from reading the directory. It is reported before the
  // lookup, so a name lost in an unreadable part is not mistaken for a missing one.
  if (listing->error != 0) return listing->error;
  const auto found = listing->byName.find(ShortName(component));
  if (found == listing->byName.end()) return kFileNotFound;
  out = listing->entries[found->second];
  return 0;
}

// The stack holds the directories entered so far, root first and without the root itself; the
// caller may pass it filled to start lower down. out must arrive empty, because parent is appended
// to and dosName is tested at the end. A missing last component still returns 0, with exists false
// and dosName set, while a missing one earlier gives kPathNotFound.
uint16_t Walk(const FatVolume& volume, std::vector<FatEntry>& stack,
              const std::vector<std::string>& components, ImagePlace& out) {
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    if (component == ".") continue;
    if (component == "..") {
      // Going up just drops the last directory, without reading the ".." entry on the disk. At the
      // root it has no effect.
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    if (!IsValidComponent(component, false)) {
      if (!last) return kPathNotFound;
      out.dosName = component;
      break;
    }
    FatEntry entry;
    uint16_t error = Find(volume, ClusterOf(stack), component, entry);
    if (error == kFileNotFound) {
      if (!last) return kPathNotFound;
      out.dosName = component;
      break;
    }
    if (error != 0) return error;
    if (last) {
      out.dosName = component;
      out.directoryCluster = ClusterOf(stack);
      for (const FatEntry& above : stack) out.parent.push_back(above.name);
      out.entry = std::move(entry);
      out.exists = true;
      return 0;
    }
    // Something must follow this component, so a plain file here ends the walk.
    if ((entry.attribute & kDirectoryBit) == 0) return kPathNotFound;
    stack.push_back(std::move(entry));
  }
  if (!out.dosName.empty()) {  // a final entry that is missing or cannot be named
    out.directoryCluster = ClusterOf(stack);
    for (const FatEntry& above : stack) out.parent.push_back(above.name);
    return 0;
  }
  // The path ends at a directory ("", "\", ".", "..", "X\.").
  out.exists = true;
  if (stack.empty()) {
    out.isRoot = true;
    return 0;
  }
  // The top of the stack is the directory being named, so it comes off before the place above it
  // is recorded. "GAMES\DOOM\." gives the entry DOOM, the parent GAMES and the cluster of GAMES.
  out.entry = stack.back();
  stack.pop_back();
  out.directoryCluster = ClusterOf(stack);
  for (const FatEntry& above : stack) out.parent.push_back(above.name);
  return 0;
}

}  // namespace

uint16_t LocateOnImage(const char* dosPath, ImagePlace& out) {
  out = ImagePlace{};
  std::string_view rest;
  if (uint16_t error = SplitDrive(dosPath, out.drive, rest)) return error;
  const Drive& drive = DriveAt(out.drive);
  if (!drive.image) return kInvalidDrive;
  const FatVolume& volume = *drive.image;
  std::vector<FatEntry> stack;
  const bool absolute = !rest.empty() && IsSeparator(rest.front());
  if (!absolute) {
    // The current directory is kept by name; walk it again from the root.
    ImagePlace current;
    // A separate place takes this walk's result, so that out is still empty for the real one.
    std::vector<std::string> names(drive.current.begin(), drive.current.end());
    if (uint16_t error = Walk(volume, stack, names, current)) return error;
    if (!current.exists || !IsImageDirectory(current)) return kPathNotFound;
    // Walk returns a final entry without pushing it, so the current directory is added here to
    // become the starting point. The root is represented by the empty stack.
    if (!current.isRoot) stack.push_back(current.entry);
  }
  // A closing separator demands a directory: "SUB\" is accepted and "FILE.EXT\" refused.
  // Components drops that separator, so it has to be noted here; a lone "\" is the root and needs
  // no test.
  const bool trailing = rest.size() > 1 && IsSeparator(rest.back());
  if (uint16_t error = Walk(volume, stack, Components(rest), out)) return error;
  if (trailing && (!out.exists || !IsImageDirectory(out))) return kPathNotFound;
  return 0;
}

bool IsImageDirectory(const ImagePlace& place) {
  return place.exists && (place.isRoot || (place.entry.attribute & kDirectoryBit) != 0);
}

uint16_t ListImageDirectory(const char* pattern, std::vector<FatEntry>& entries,
                            std::string& lastComponent, bool& isRoot) {
  int driveIndex = 0;
  std::string directoryPath;
  if (uint16_t error = SplitLastComponent(pattern, directoryPath, lastComponent, driveIndex)) {
    return error;
  }
  ImagePlace directory;
  if (uint16_t error = LocateOnImage(directoryPath.c_str(), directory)) return error;
  if (!IsImageDirectory(directory)) return kPathNotFound;
  isRoot = directory.isRoot;
  const uint32_t cluster = directory.isRoot ? 0 : directory.entry.firstCluster;
  std::shared_ptr<const FatListing> listing;
  if (uint16_t error = ListFatDirectory(*DriveAt(driveIndex).image, cluster, listing)) return error;
  // The listing is shared and constant, so the caller gets a copy. It is filled in even when the
  // listing's error is returned, which leaves the entries that were read available.
  entries = listing->entries;
  return listing->error;
}

}  // namespace dos::detail
