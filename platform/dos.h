// Stand-in for the DOS services (INT 21h) on a POSIX host.
//
// Drive letters A-Z are either unmounted, mounted on a host directory, or mounted read-only on a
// FAT12/FAT16 disk image file; each keeps its own
// current directory, and one drive is current, as DOS keeps them. Paths are DOS paths (backslash
// or slash separators, optional "X:" prefix) in the Windows character set; only this layer turns
// them into host paths, and no DOS path ever reaches outside the directory its drive is mounted on.
//
// Every service answers like the DOS function it stands for: a value on success, or a DOS error
// number (carry set) on failure. A component names the host entry of that exact name, else the
// one equal ignoring case, else the one with the same 8.3 form (byte-wise smallest host name
// among several); new entries are created under their upper-case 8.3 form. Symlinks are followed
// only while they stay inside the drive. Handles 0-2 reach the host's standard streams; files get
// 5 and up from a bounded table. Sharing modes bind this process's own handles only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dos {

// Outcome of one service call: `ok` mirrors a clear carry flag. On success `value` holds the
// handle, count or position; on failure `error` holds the DOS error number.
struct Reply {
  bool ok = false;
  uint32_t value = 0;
  uint16_t error = 0;
};

// DOS error numbers the layer produces, and kInvalidFormat, which setup reports for a program
// it cannot start.
enum ErrorNumber : uint16_t {
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kInvalidFormat = 11,
  kInvalidAccessCode = 12,
  kInvalidDrive = 15,
  kCurrentDirectory = 16,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kWriteProtected = 19,
  kWriteFault = 29,
  kReadFault = 30,
  kUnknownMedia = 26,
  kSharingViolation = 32,
  kFileExists = 80,
};

// The DOS disk transfer area filled by FindFirst / FindNext (43 bytes, DOS layout).
#pragma pack(push, 1)
struct FindData {
  uint8_t searchState[21];  // owned by the layer between FindFirst and FindNext
  uint8_t attribute;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  char name[13];  // 8.3 form, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(FindData) == 43);

struct Date {
  uint16_t year;  // full year, e.g. 1995
  uint8_t month;  // 1-12
  uint8_t day;    // 1-31
  uint8_t dayOfWeek;
};

struct Time {
  uint8_t hour, minute, second, hundredths;
};

// --- services, named after the INT 21h functions they stand for ---
uint8_t GetCurrentDrive();           // 19h: 0 = A
uint8_t SelectDrive(uint8_t drive);  // 0Eh: returns the number of drive letters (26)
Reply GetCurrentDirectory(uint8_t drive, char out[64]);         // 47h: drive 0 = default, 1 = A
Reply MakeDirectory(const char* path);                          // 39h
Reply RemoveDirectory(const char* path);                        // 3Ah
Reply ChangeDirectory(const char* path);                        // 3Bh (no drive selection)
Reply CreateFile(const char* path, uint16_t attributes);        // 3Ch
Reply OpenFile(const char* path, uint8_t mode);                 // 3Dh
Reply CloseFile(uint16_t handle);                               // 3Eh
Reply ReadFile(uint16_t handle, void* buffer, uint16_t count);  // 3Fh
Reply WriteFile(uint16_t handle, const void* buffer, uint16_t count);  // 40h (0 bytes truncates)
Reply DeleteFile(const char* path);                                    // 41h
Reply SeekFile(uint16_t handle, int32_t offset, uint8_t origin);       // 42h
Reply GetAttributes(const char* path);                                 // 43h/00
Reply SetAttributes(const char* path, uint8_t attributes);             // 43h/01
Reply FindFirst(const char* pattern, uint8_t attributeMask, FindData* dta);  // 4Eh
Reply FindNext(FindData* dta);                                               // 4Fh
Reply RenameFile(const char* from, const char* to);                          // 56h
Reply GetFileTime(uint16_t handle);  // 57h/00: value = date << 16 | time
Reply SetFileTime(uint16_t handle, uint16_t date, uint16_t time);  // 57h/01
Date GetDate();                                                    // 2Ah, local time
Time GetTime();                                                    // 2Ch, local time

// --- host side: drive table ---
// Mounts `letter` on an existing host directory, or on a disk image when the path names a regular
// file (see MountImage); false when it is neither.
bool MountDrive(char letter, const std::string& hostDirectory);
// Mounts `letter` read-only on a FAT12/FAT16 disk image file: 0, or why not: 2 no such file,
// 5 not a readable regular file, 26 neither a sound boot sector nor a DOS 1.x media byte, 30 the
// image ends before its root directory, 11 a container (ImageDisk, Teledisk, a zip, 7z, gzip or
// xz file around an image, known by its first bytes) that cannot be read, ImageProblem() saying
// why. Changes on the drive fail with 5.
uint16_t MountImage(char letter, const std::string& imageFile);
std::string ImageProblem();
// Mounts `letter` read-only on a drive whose root holds one file: the regular host file
// `hostFile`, under the DOS name `name` (a volume of a set kept as files of their own,
// SETUPMN.002, seen where the reader reopens SETUPMN.001): 0, or 2 no such file, 5 not a
// regular file, 15 no such letter.
uint16_t MountVolumeFile(char letter, const std::string& hostFile, const std::string& name);
bool IsImageDrive(char letter);
void UnmountDrive(char letter);
void UnmountAll();
// The host directory a drive is mounted on, if any.
std::optional<std::string> DriveRoot(char letter);
// Mounts every drive named by SETUP_DRIVE_<LETTER>=<host directory or disk image> in the
// environment.
void MountFromEnvironment();
// What an existing DOS path reaches, as two numbers that are equal for two paths only when they
// reach the same file or directory: walks use it to notice a directory they were in already.
std::optional<std::pair<uint64_t, uint64_t>> EntryIdentity(const char* dosPath);
// The long name (UTF-8) an existing entry on a disk image carries beside its 8.3 name, as the
// long-name entries before it spell it; none on other drives or when it has none.
std::optional<std::string> LongName(const char* dosPath);
// The host path an existing DOS path resolves to (for handing a file to a host program); none on
// an image drive.
std::optional<std::string> HostPath(const char* dosPath);
// A byte an 8.3 name may hold besides its one dot: no blank, control character or any of
// "*+,/:;<=>?[\]|; a byte from 80h on is a character of the code page.
bool IsNameCharacter(unsigned char c);
// Why `name` (code-page bytes) is no 8.3 name a DOS directory entry can hold, in the order the
// rules are checked; `at` is the offending byte for kBadCharacter.
enum class ShortNameFault {
  kNone,
  kNoBase,  // nothing before the extension (".HIDDEN"), or empty
  kEndsInBlank,
  kEndsInDot,
  kLongBase,  // more than 8 bytes before the dot
  kTwoDots,
  kLongExtension,  // more than 3 bytes after it
  kBadCharacter,
  kDeviceName,  // CON, AUX, NUL, LPT1, ... whatever the extension
};
struct ShortNameCheck {
  ShortNameFault fault = ShortNameFault::kNone;
  std::size_t at = 0;
};
ShortNameCheck CheckShortName(std::string_view name);
// The host name under which a new entry named by the DOS component `component` is created (its
// upper-case 8.3 form), or nullopt when DOS cannot hold the name.
std::optional<std::string> NewEntryName(std::string_view component);
// The 8.3 form under which a host name appears to DOS programs, and by which it can be named
// when its own name holds characters DOS cannot (a+b.arv is A_B.ARV).
std::string ShortForm(std::string_view hostName);
// A name folded to upper case in the Windows character set: two names are the same to DOS,
// ignoring case, when their folded forms are equal.
std::string FoldedName(std::string_view name);
// The entry of a host directory (an open descriptor) whose name is `name` ignoring case: that
// exact name first, else the byte-wise smallest of the names equal to it; never an 8.3 form. It
// shares the index that DOS path lookups keep of a directory, and so sees every change made.
std::optional<std::string> HostNameIgnoringCase(int directoryFd, const std::string& name);
// Gives an already open host descriptor of a regular file a DOS handle, as OpenFile gives one
// with `mode` (access and sharing codes, under the same sharing rules); the access asked for must
// be one the descriptor was opened with. On success the handle owns the descriptor: it is made
// close-on-exec, and CloseFile closes it (marking a file written through it for archiving). On
// failure it stays the caller's: 12 a bad mode, 6 no open descriptor, 5 not a regular file or an
// access the descriptor lacks, 32 a sharing conflict, 4 no free handle.
Reply AdoptHostFile(int fd, uint8_t mode);
// The attribute byte DOS programs see on the host file or directory open as `fd`: read-only from
// the owner's write bit, hidden, system and archive from the entry's user attribute (a file
// without one reads as archive). Nullopt when it cannot be examined.
std::optional<uint8_t> HostAttributes(int fd);
// Gives the regular file `name` in the host directory `directoryFd` (no symlink followed) the DOS
// attribute byte, as SetAttributes does on a host drive: 0, or 2, 5 and the like.
uint16_t SetHostFileAttributes(int directoryFd, const std::string& name, uint8_t attributes);
// The same for the regular file open as `fd` (it need not be open for writing).
uint16_t SetHostFileAttributesOf(int fd, uint8_t attributes);
// Stamps the host file open as `fd` with the DOS date and time (local time), as SetFileTime does
// through a handle: 0, 1 when the host cannot express the time, 5 when refused.
uint16_t SetHostFileStamp(int fd, uint32_t dateTime);
// The host path a DOS path would be created at (parent must exist); nullopt when it cannot be.
std::optional<std::string> HostPathForCreate(const char* dosPath);

}  // namespace dos
