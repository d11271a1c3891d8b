// Drive letters, the current drive and each drive's current directory.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_internal.h"

namespace dos {

namespace detail {

namespace {

Drive drives[kDriveCount];
int currentDrive = 2;  // C, as on a machine booted from its hard disk
bool started = false;

void Start() {
  if (started) return;
  // The flag goes up before the mounts because MountDrive calls Start itself and must find the
  // work already begun.
  started = true;
  MountFromEnvironment();
}

// Accepts either case, so 'c' and 'C' both give 2; anything else gives -1, which callers must test
// before indexing.
int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// Joins the short names without a leading or trailing backslash, so the root directory gives an
// empty string.
std::string DosFormOf(const HostDirectory& directory) {
  std::string text;
  for (const std::string& component : directory) {
    if (!text.empty()) text += '\\';
    text += ShortName(component);
  }
  return text;
}

}  // namespace

Drive& DriveAt(int index) {
  Start();
  return drives[index];
}

int CurrentDriveIndex() {
  Start();
  return currentDrive;
}

}  // namespace detail

using namespace detail;

namespace {

// Callers build the volume and resolve the path before coming here, so a mount that fails leaves
// the letter's earlier drive in place.
void Install(int index, const DriveKind& kind, std::unique_ptr<Volume> volume,
             const std::string& canonical) {
  UnmountDrive(static_cast<char>('A' + index));
  Drive& drive = drives[index];
  drive.mounted = true;
  drive.kind = &kind;
  drive.volume = std::move(volume);
  drive.rootPath = canonical;
  // With C current but empty, mounting D makes 3 the current drive; a current drive that is
  // mounted stays current.
  if (!drives[currentDrive].mounted) currentDrive = index;
}

}  // namespace

bool MountDrive(char letter, const std::string& hostDirectory) {
  Start();
  int index = DriveIndex(letter);
  if (index < 0 || hostDirectory.empty()) return false;
  char canonical[PATH_MAX];
  if (realpath(hostDirectory.c_str(), canonical) == nullptr) return false;
  struct stat info {};
  if (stat(canonical, &info) != 0) return false;
  for (const DriveKind& kind : DriveKinds()) {
    if (!kind.claims(info)) continue;
    std::unique_ptr<Volume> volume;
    // A kind that claims the path but fails to mount it passes the turn to the next kind. Its
    // error code is dropped, and the caller sees just false.
    if (kind.mount(canonical, volume) != 0) continue;
    Install(index, kind, std::move(volume), canonical);
    return true;
  }
  return false;
}

namespace {

// The drive's index and the image's canonical path, for mounting `letter` on `imageFile`.
uint16_t ImagePlace(char letter, const std::string& imageFile, int& index,
                    char (&canonical)[PATH_MAX]) {
  Start();
  index = DriveIndex(letter);
  if (index < 0) return kInvalidDrive;
  if (imageFile.empty() || realpath(imageFile.c_str(), canonical) == nullptr) {
    return kFileNotFound;
  }
  return 0;
}

const DriveKind* ImageKind() {
  for (const DriveKind& kind : DriveKinds()) {
    if (kind.mount == MountFatImage) return &kind;
  }
  return nullptr;
}

}  // namespace

// Goes straight to the image kind without asking its claims, so the caller gets that kind's own
// error code where MountDrive would give false.
uint16_t MountImage(char letter, const std::string& imageFile) {
  int index = -1;
  char canonical[PATH_MAX];
  if (uint16_t error = ImagePlace(letter, imageFile, index, canonical)) return error;
  const DriveKind* kind = ImageKind();
  if (kind == nullptr) return kUnknownMedia;
  std::unique_ptr<Volume> volume;
  if (uint16_t error = kind->mount(canonical, volume)) return error;
  Install(index, *kind, std::move(volume), canonical);
  return 0;
}

// For a volume already built: imageFile supplies the root path and is not read here. The volume
// belongs to this call from the start and is destroyed if an error is returned.
uint16_t detail::MountImageVolume(char letter, const std::string& imageFile,
                                  std::unique_ptr<Volume> volume) {
  int index = -1;
  char canonical[PATH_MAX];
  if (uint16_t error = ImagePlace(letter, imageFile, index, canonical)) return error;
  const DriveKind* kind = ImageKind();
  if (kind == nullptr) return kUnknownMedia;
  Install(index, *kind, std::move(volume), canonical);
  return 0;
}

uint16_t MountVolumeFile(char letter, const std::string& hostFile, const std::string& name) {
  Start();
  int index = DriveIndex(letter);
  if (index < 0) return kInvalidDrive;
  std::unique_ptr<Volume> volume;
  if (uint16_t error = detail::MountVolumeFile(hostFile, name, volume)) return error;
  char canonical[PATH_MAX];
  if (realpath(hostFile.c_str(), canonical) == nullptr) return kFileNotFound;
  Install(index, VolumeFileKind(), std::move(volume), canonical);
  return 0;
}

bool IsImageDrive(char letter) {
  Start();
  int index = DriveIndex(letter);
  return index >= 0 && drives[index].kind != nullptr && drives[index].kind->image;
}

void UnmountDrive(char letter) {
  Start();
  int index = DriveIndex(letter);
  if (index < 0) return;
  // Drops the volume, the root path and the current directory together, so nothing of them carries
  // over to the next mount.
  drives[index] = Drive{};
  // The current drive stays a mounted one while there is any.
  if (index == currentDrive) {
    // Takes the lowest mounted letter. With none left the number stays as it was, and Install
    // corrects it at the next mount.
    for (int other = 0; other < kDriveCount; ++other) {
      if (drives[other].mounted) {
        currentDrive = other;
        break;
      }
    }
  }
}

void UnmountAll() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) UnmountDrive(letter);
}

std::optional<std::string> DriveRoot(char letter) {
  Start();
  int index = DriveIndex(letter);
  if (index < 0 || !drives[index].mounted) return std::nullopt;
  return drives[index].rootPath;
}

void MountFromEnvironment() {
  // Needed for a direct call: otherwise the first MountDrive below would run Start, which would
  // call this function again inside the loop.
  started = true;
  char name[] = "SETUP_DRIVE_A";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The array is 14 bytes with its NUL, so index 12 is the trailing letter.
    name[sizeof name - 2] = letter;
    if (const char* directory = std::getenv(name); directory != nullptr && *directory != '\0') {
      // The result is ignored, so a path that cannot be mounted does not keep the later letters
      // from their turn.
      MountDrive(letter, directory);
    }
  }
}

uint8_t GetCurrentDrive() {
  return static_cast<uint8_t>(CurrentDriveIndex());
}

// Counts from 0 for A. An unmounted or out-of-range number is ignored with the same return value,
// so a caller learns the outcome from GetCurrentDrive.
uint8_t SelectDrive(uint8_t drive) {
  Start();
  if (drive < kDriveCount && drives[drive].mounted) currentDrive = drive;
  return kDriveCount;
}

Reply GetCurrentDirectory(uint8_t drive, char out[64]) {
  Start();
  // Here 0 means the current drive and 1 means A, unlike in SelectDrive.
  int index = drive == 0 ? currentDrive : drive - 1;
  if (index >= kDriveCount || !drives[index].mounted) return Fail(kInvalidDrive);
  std::string text = DosFormOf(drives[index].current);
  if (text.size() > kMaxCurrentDirectory) text.resize(kMaxCurrentDirectory);
  // The NUL is copied too, so kMaxCurrentDirectory must stay at 63 or below for out to hold it.
  std::memcpy(out, text.c_str(), text.size() + 1);
  return Succeed(0);
}

Reply ChangeDirectory(const char* path) {
  Location location;
  if (path == nullptr || *path == '\0') return Fail(kPathNotFound);
  if (uint16_t error = Locate(path, FinalLink::kFollow, location)) return Fail(error);
  if (!location.exists || !location.isDirectory) return Fail(kPathNotFound);
  HostDirectory directory = location.parent;
  if (!location.name.empty()) directory.push_back(location.name);
  // Refused here so that GetCurrentDirectory need not cut the text short.
  if (DosFormOf(directory).size() > kMaxCurrentDirectory) return Fail(kPathNotFound);
  drives[location.drive].current = std::move(directory);
  return Succeed(0);
}

std::optional<std::string> HostPath(const char* dosPath) {
  Location location;
  if (Locate(dosPath, FinalLink::kFollow, location) != 0 || !location.exists) return std::nullopt;
  return DriveAt(location.drive).volume->HostPath(location);
}

std::optional<std::string> HostPathForCreate(const char* dosPath) {
  Location location;
  // A final link is kept rather than followed, and the entry need not exist yet.
  if (Locate(dosPath, FinalLink::kKeep, location) != 0) return std::nullopt;
  return DriveAt(location.drive).volume->HostPathForCreate(location);
}

}  // namespace dos
