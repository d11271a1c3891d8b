// DOS path -> entry on its drive, one component at a time, never leaving the drive's root.
//
// The walk is the same on every kind of drive: separators, "." and "..", the drive's current
// directory, a trailing separator and symlinks are handled here; what one component names is the
// drive's own answer (Volume::LookUp). Symlinks are followed by this code itself (never by the
// host), so a link that leads outside the drive is refused.
#include <deque>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

namespace {

// Resolves a DOS path to a Location by consuming a queue of components. Locate takes off the
// drive, starts a Trail at the root or the drive's current directory, and hands the queue to Walk.
// Walk extends the trail with each directory found and puts a symlink's target back at the front
// of the queue. Results are 0 or an error code; a missing last component also gives 0, with the
// location not marked as existing.
constexpr int kMaxLinks = 16;

struct Step {
  std::string text;
  bool exact;  // a name on the drive from a symlink target: matched exactly
};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Link targets split at "/" only, so a backslash stays part of a name: "a\b/c" gives two steps
// when exact, three when typed. Empty parts vanish, so doubled separators count as one.
void PushComponents(std::deque<Step>& steps, std::string_view text, bool exact, bool atFront) {
  std::deque<Step> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !(exact ? text[end] == '/' : IsSeparator(text[end]))) ++end;
    if (end > start) parts.push_back(Step{std::string(text.substr(start, end - start)), exact});
    start = end + 1;
  }
  if (atFront) {
    steps.insert(steps.begin(), parts.begin(), parts.end());
  } else {
    steps.insert(steps.end(), parts.begin(), parts.end());
  }
}

// Names and refs run in parallel and must shrink together; the trail must not be empty.
void Leave(Trail& trail) {
  trail.names.pop_back();
  trail.refs.pop_back();
}

// The final component is missing (or cannot be named): no error, the caller decides.
uint16_t Missing(const Trail& trail, const Step& step, Location& out) {
  out.parent = trail.names;
  out.dosName = step.text;
  if (step.exact) out.name = step.text;  // a dangling link's target
  return 0;
}

uint16_t Walk(Volume& volume, Trail trail, std::deque<Step> steps, FinalLink finalLink,
              Location& out) {
  int links = 0;
  while (!steps.empty()) {
    Step step = std::move(steps.front());
    steps.pop_front();
    const bool last = steps.empty();
    if (step.text == ".") continue;
    if (step.text == "..") {
      if (trail.names.empty()) {
        // A typed ".." at the root simply stays there.
        if (step.exact) return kAccessDenied;  // a link that climbs out of the drive
      } else {
        Leave(trail);
      }
      continue;
    }
    // Only typed names must obey the DOS rules; names from a link target are passed to the volume
    // as they are.
    if (!step.exact && !IsValidComponent(step.text, false)) {
      if (!last) return kPathNotFound;
      return Missing(trail, step, out);
    }
    Location found;
    found.drive = out.drive;
    if (uint16_t error = volume.LookUp(trail, step.text, step.exact, found)) return error;
    // A link in the middle of a path is followed even under kKeep, which spares only the last
    // component.
    if (found.exists && found.isLink && !(last && finalLink == FinalLink::kKeep)) {
      std::string target;
      bool fromRoot = false;
      // The count covers the whole walk, so a loop of links ends at the 17th.
      if (volume.LinkTarget(trail, found.name, target, fromRoot) != 0 || ++links > kMaxLinks) {
        return kAccessDenied;
      }
      // Otherwise the target is relative to the directory holding the link, which is what the
      // trail still names, since the link itself was not pushed.
      if (fromRoot) trail = Trail{};
      PushComponents(steps, target, true, true);
      if (steps.empty()) return volume.DescribeDirectory(trail, out);
      continue;
    }
    if (!found.exists) {
      if (!last) return kPathNotFound;
      return Missing(trail, step, out);
    }
    if (last) {
      found.parent = std::move(trail.names);
      found.dosName = std::move(step.text);
      // The assignment below replaces all of out, so the flag is carried over first.
      found.trailingSeparator = out.trailingSeparator;
      out = std::move(found);
      return 0;
    }
    if (!found.isDirectory) return kPathNotFound;
    trail.names.push_back(std::move(found.name));
    trail.refs.push_back(found.ref);
  }
  // Reached when no component is left to name an entry, as with an empty path or one ending in "."
  // or "..".
  return volume.DescribeDirectory(trail, out);
}

}  // namespace

bool IsRoot(const Location& location) {
  // Existence has to be tested too: a missing typed name in the root also has an empty parent and
  // name.
  return location.exists && location.parent.empty() && location.name.empty();
}

// The rest is a view into dosPath, so it must not outlive that string. "b:x" gives drive 1 and
// "x"; without a letter the current drive is used.
uint16_t SplitDrive(const char* dosPath, int& driveIndex, std::string_view& rest) {
  if (dosPath == nullptr) return kPathNotFound;
  rest = dosPath;
  if (rest.size() > kMaxDosPath) return kPathNotFound;
  driveIndex = CurrentDriveIndex();
  if (rest.size() >= 2 && rest[1] == ':') {
    unsigned char letter = static_cast<unsigned char>(rest[0]);
    if (letter >= 'a' && letter <= 'z') letter -= 0x20;
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    driveIndex = letter - 'A';
    rest.remove_prefix(2);
  }
  if (!DriveAt(driveIndex).mounted) return kInvalidDrive;
  return 0;
}

uint16_t ReadOnlyVolume::Rename(const Location& source, const char* to) {
  int toDrive = 0;
  std::string_view rest;
  if (uint16_t error = SplitDrive(to, toDrive, rest)) return error;
  return toDrive != source.drive ? kNotSameDevice : kAccessDenied;
}

uint16_t Locate(const char* dosPath, FinalLink finalLink, Location& out) {
  out = Location{};
  std::string_view rest;
  if (uint16_t error = SplitDrive(dosPath, out.drive, rest)) return error;
  Drive& drive = DriveAt(out.drive);
  const bool absolute = !rest.empty() && IsSeparator(rest.front());
  // A lone separator is the root itself, not a trailing one.
  const bool trailing = rest.size() > 1 && IsSeparator(rest.back());
  Trail trail;
  if (!absolute) {
    if (uint16_t error = drive.volume->Enter(drive.current, trail)) return error;
  }
  std::deque<Step> steps;
  PushComponents(steps, rest, false, false);
  out.trailingSeparator = trailing;
  uint16_t error = Walk(*drive.volume, std::move(trail), std::move(steps), finalLink, out);
  out.trailingSeparator = trailing;
  if (error != 0) return error;
  // A trailing separator demands an existing directory, so a missing name that Walk let through
  // fails here.
  if (trailing && (!out.exists || !out.isDirectory)) return kPathNotFound;
  return 0;
}

// The component becomes a single step without being split, and the drive is not checked for being
// mounted here.
uint16_t LocateIn(int drive, const Trail& trail, const std::string& component, bool exactName,
                  FinalLink finalLink, Location& out) {
  out = Location{};
  out.drive = drive;
  std::deque<Step> steps{Step{component, exactName}};
  return Walk(*DriveAt(drive).volume, trail, std::move(steps), finalLink, out);
}

Trail TrailOf(const Location& directory) {
  Trail trail;
  trail.names = directory.parent;
  // A Location holds a ref for its own entry only, so the parents get 0 to keep both lists equally
  // long.
  trail.refs.assign(trail.names.size(), 0);
  if (!directory.name.empty()) {
    trail.names.push_back(directory.name);
    trail.refs.push_back(directory.ref);
  }
  return trail;
}

// Works on the text alone, without looking anything up: "b:\x\y.txt" gives "B:\x\" and "y.txt". A
// path ending in a separator leaves the last component empty.
uint16_t SplitLastComponent(const char* dosPath, std::string& directoryPath,
                            std::string& lastComponent, int& driveIndex) {
  std::string_view rest;
  if (uint16_t error = SplitDrive(dosPath, driveIndex, rest)) return error;
  std::size_t cut = rest.size();
  while (cut > 0 && !IsSeparator(rest[cut - 1])) --cut;
  lastComponent = std::string(rest.substr(cut));
  directoryPath.assign(1, static_cast<char>('A' + driveIndex));
  directoryPath += ':';
  directoryPath += rest.substr(0, cut);
  return 0;
}

}  // namespace dos::detail
