// Shared pieces of the DOS layer: the drive table, the name rules and the path resolver.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/dos/fat_volume.h"

namespace dos::detail {

constexpr int kDriveCount = 26;
constexpr std::size_t kMaxDosPath = 4096;  // longer input is refused, never walked
constexpr std::size_t kMaxComponent = 255;
constexpr std::size_t kMaxCurrentDirectory = 63;  // function 47h's 64-byte buffer

// A directory below a drive's root, as the host names of its components (never a symlink).
using HostDirectory = std::vector<std::string>;

struct Drive {
  bool mounted = false;
  int rootFd = -1;        // O_PATH descriptor of the mount's root; -1 on an image
  std::string rootPath;   // canonical host path of the root (or image file), no trailing slash
  HostDirectory current;  // current directory of the drive
  std::shared_ptr<FatVolume> image;  // set when the drive is a disk image
};

Drive& DriveAt(int index);
int CurrentDriveIndex();

// --- names ---
unsigned char FoldChar(unsigned char c);  // upper case in the Windows character set
std::string Fold(std::string_view name);
// The 8.3 form under which a host name appears to DOS programs: at most 8 characters before the
// first dot and 3 after each dot, folded, characters DOS cannot hold turned into '_', at most 12
// characters, trailing dots dropped. Also the form in which new names are created.
std::string ShortName(std::string_view name);
bool IsForbiddenChar(unsigned char c);
// A component a DOS program may name: not empty, no control or forbidden characters (wildcards
// only when allowed), not made of dots alone beyond "." and "..", at most 255 bytes.
bool IsValidComponent(std::string_view component, bool allowWildcards);

// --- resolution ---
enum class FinalLink { kFollow, kKeep };

// Where a DOS path leads inside its drive.
struct Location {
  int drive = 0;
  HostDirectory parent;  // directory that holds the final entry
  std::string name;      // host name of the final entry; empty for the drive's root itself
  std::string dosName;   // the final component as the caller wrote it
  bool exists = false;
  bool isLink = false;  // final entry is a symlink that was kept (FinalLink::kKeep)
  bool trailingSeparator = false;
  struct stat info {};  // valid when exists (lstat when isLink)
};

// Resolves a DOS path. Errors: 15 unmounted or invalid drive, 3 a directory on the way is missing
// or invalid, 5 a symlink leads outside the drive or loops. A missing or invalid final entry is
// no error: `exists` stays false (and `dosName` tells why it cannot be created, if it cannot).
uint16_t Locate(const char* dosPath, FinalLink finalLink, Location& out);
// Resolves one component inside `directory`: a DOS component by the lookup rules, or a host
// name exactly.
uint16_t LocateIn(int drive, const HostDirectory& directory, const std::string& component,
                  bool hostName, FinalLink finalLink, Location& out);
// Calls visit(name) for each entry of the directory open as `fd` but "." and "..", then closes
// fd (taken over even when negative or unreadable). False when it cannot be listed.
template <typename Visit>
bool ForEachEntryName(int fd, Visit visit) {
  if (fd < 0) return false;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return false;
  }
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(name);
  }
  closedir(listing);
  return true;
}
// The host name a component stands for in a directory by the rules after the exact name: equal
// ignoring case, else, with shortForms, the same 8.3 form; the byte-wise smallest such name wins.
// Answered from an index of the directory kept up to date with every change made to it, or, where
// no index can be kept, by reading the directory. Unknown when it cannot be read.
enum class Indexed { Found, Missing, Unknown };
Indexed LookUpName(int directoryFd, const std::string& component, bool shortForms,
                   std::string& hostName);
// Splits a DOS path into "X:" plus its directory part, and its last component, unresolved.
uint16_t SplitLastComponent(const char* dosPath, std::string& directoryPath,
                            std::string& lastComponent, int& driveIndex);
// Splits the last component off without resolving it (for search patterns).
uint16_t LocateDirectory(const char* dosPath, Location& directory, std::string& lastComponent);

// The drive a DOS path names and the text after "X:"; 15 for an unmounted or invalid drive.
uint16_t SplitDrive(const char* dosPath, int& driveIndex, std::string_view& rest);
// Whether the path lies on a mounted disk image (false for a path naming no mounted drive).
bool OnImage(const char* dosPath);

std::string JoinRelative(const HostDirectory& directory, std::string_view name = {});
std::string HostPathOf(const Location& location);
// openat below the drive's root that refuses every symlink and any escape.
int OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode = 0);
// Descriptor (O_PATH) of the directory that holds the entry.
int OpenParent(const Location& location);

// --- attributes and stamps ---
uint8_t AttributesOf(const Location& location);  // exists must be true
uint8_t AttributesFromStat(const struct stat& info, int fdOrMinus1, const std::string& hostPath);
// Stores hidden, system and archive; false when the filesystem keeps no user attributes.
bool StoreExtraAttributes(int fd, const std::string& hostPath, uint8_t attributes);
void MarkArchive(int fd);
uint32_t PackLocalTime(time_t seconds);  // date << 16 | time
bool UnpackLocalTime(uint16_t date, uint16_t time, time_t& seconds);

// --- disk image drives (read-only) ---
// Where a DOS path leads on an image drive.
struct ImagePlace {
  int drive = 0;
  HostDirectory parent;           // names of the directories that hold the final entry
  uint32_t directoryCluster = 0;  // the directory that holds it (0: the root)
  bool exists = false;
  bool isRoot = false;
  FatEntry entry;       // the final entry, when it exists and is not the root
  std::string dosName;  // the final component as the caller wrote it
};

// Resolves a DOS path on an image drive: 15, 3 (a directory on the way is missing), 30 (a
// damaged directory); a missing final entry is no error.
uint16_t LocateOnImage(const char* dosPath, ImagePlace& out);
// Whether the place is a directory (the root included).
bool IsImageDirectory(const ImagePlace& place);
// The entries of the directory a search pattern names, and its last component.
uint16_t ListImageDirectory(const char* pattern, std::vector<FatEntry>& entries,
                            std::string& lastComponent, bool& isRoot);

// A file on an image opened for reading.
struct ImageFile {
  std::shared_ptr<FatVolume> volume;
  std::vector<uint32_t> clusters;  // the sound part of its chain
  uint32_t size = 0;
  uint32_t position = 0;
  uint16_t date = 0, time = 0;
  uint64_t entryPosition = 0;  // its directory entry: the file's identity
};

// Opens a file on an image for reading: 2, 3, 5 (a directory or label), 30 (damage on the way).
uint16_t OpenImageFile(const char* dosPath, ImageFile& out);
// Reads from the file's position; 30 when the damaged part of a chain is reached first.
Reply ReadImageFile(ImageFile& file, void* buffer, uint16_t count);

Reply Fail(uint16_t error);
Reply Succeed(uint32_t value);

}  // namespace dos::detail
