// Shared pieces of the DOS layer: the drive table, the name rules, attributes and stamps.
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
#include "platform/dos/drive.h"
#include "platform/dos_stamp.h"

namespace dos::detail {

constexpr int kDriveCount = 26;
constexpr std::size_t kMaxDosPath = 4096;  // longer input is refused, never walked
constexpr std::size_t kMaxComponent = 255;
constexpr std::size_t kMaxCurrentDirectory = 63;  // function 47h's 64-byte buffer

struct Drive {
  bool mounted = false;
  const DriveKind* kind = nullptr;
  std::unique_ptr<Volume> volume;
  std::string rootPath;   // canonical host path of the root (or image file), no trailing slash
  HostDirectory current;  // current directory of the drive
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

// --- host directories ---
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

// Reads up to count bytes (with once, what one read gives: a terminal's line); 30 when nothing
// could be read.
Reply ReadDescriptor(int fd, void* buffer, uint16_t count, bool once);
// Writes count bytes; a full disk or the size limit makes the count short, other faults are 29.
Reply WriteDescriptor(int fd, const void* buffer, uint16_t count);

// --- attributes and stamps ---
uint8_t AttributesFromStat(const struct stat& info, int fdOrMinus1, const std::string& hostPath);
// Stores hidden, system and archive; false when the filesystem keeps no user attributes.
bool StoreExtraAttributes(int fd, const std::string& hostPath, uint8_t attributes);
void MarkArchive(int fd);
// Read-only is the owner's write bit.
bool IsReadOnly(const struct stat& info);
// The host mode a file of `mode` gets for the DOS attribute byte: read-only clears every write
// bit, anything else gives the owner write access back.
mode_t ModeForAttributes(mode_t mode, uint8_t attributes);

Reply Fail(uint16_t error);
Reply Succeed(uint32_t value);

}  // namespace dos::detail
