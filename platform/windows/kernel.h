// Task, module and program services (the KERNEL library) on a POSIX host.
//
// Drives: A: is the directory of the running program file, so the program sees itself as
// A:\<its name>, as when started from an installation disk; when SETUP_DRIVE_A names a directory
// or a disk image file, A: is that (the disk itself) instead, and stays without a disk when it
// cannot be mounted. A set of images (several separated by ':', or disk1.img and its numbered
// siblings) puts A: on the first; SourceDiskImages keeps them all. C: is SETUP_DRIVE_C or a private
// per-user directory; C:\WINDOWS and C:\WINDOWS\SYSTEM are made when first asked for.
//
// Programs: WinExec turns a DOS command line into a host program and its arguments. Each started
// program gets an instance handle and a module record; the record's first word reads "NE" while
// the process lives, as a loaded module's database does, and turns to 0 once it has ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/program_kind.h"

using HINSTANCE = uint16_t;
using HMODULE = uint16_t;

// --- Task start-up ----------------------------------------------------------------------------

// Task start for the running program: ignores SIGXFSZ (when at its default) before anything else,
// stores its instance and its command-line text (argv[1..] joined by the Windows quoting rules),
// mounts the drives named by SETUP_DRIVE_<L>, then A: on the program's directory and C:
// (SETUP_DRIVE_C, else the per-user default). False when the program's own file cannot be found
// or A: cannot be mounted.
bool StartTask(int argc, const char* const* argv);
// The same for a given host program file (tests, and hosts without /proc/self/exe).
bool StartTaskAs(const char* programHostPath, int argc, const char* const* argv);
// The running program's instance handle (valid after StartTask).
HINSTANCE CurrentInstance();
// Why the directory SETUP_DRIVE_C names cannot serve as C: (a text that names the variable, the
// path and the reason), or null when it can or the variable is not set. A missing directory is
// made (mode 0700, parents too) by StartTask; one that is not a directory or cannot be written to
// is left unmounted and reported here.
const char* DriveCProblem();
// The program's own command-line text: what follows its name, possibly empty.
const char* CommandLineText();
// Where C: goes when SETUP_DRIVE_C is not set: <data home>/setup-bootstrap/drive_c (mode 0700),
// where the data home is $XDG_DATA_HOME or ~/.local/share. Empty when neither can be found.
std::string DefaultDriveCDirectory();

// --- Modules ----------------------------------------------------------------------------------

// The DOS path of an instance's or module's program file into `buffer` (at most size - 1
// characters and a NUL). For the running program it is A:\ and its own file name: the 8.3 form
// in upper case ("setup" gives A:\SETUP, "install-program.bin" A:\INSTALL-.BIN) when the DOS
// layer resolves that back to the same file, else the whole name in upper case, else the host
// name unchanged; so the name always reaches the program's own file. Returns the number of
// characters written, 0 for an unknown handle.
int GetModuleFileName(HINSTANCE instance, char* buffer, int size);
// A running process whose program's base name without extension equals `moduleName` (its own
// extension and directory ignored), ignoring case. Nonzero when there is one.
HMODULE GetModuleHandle(const char* moduleName);
// The module of a program this task started; 0 once that process has ended (it is then reaped and
// its exit status kept, see GetInstanceExit).
HMODULE GetModuleHandle(HINSTANCE instance);

// The selector test and the word read that tell whether a module is still loaded. A module handle
// is readable for as long as its record exists; the word at offset 0 is 0x454E ("NE") while the
// process lives.
bool IsSelectorReadable(uint16_t selector);
uint16_t ReadSelectorWord(uint16_t selector, uint16_t offset);

// How a started program ended.
struct InstanceExit {
  bool ended = false;   // the process has ended and been reaped
  bool exited = false;  // it ran to its end: exitCode holds its exit status
  int exitCode = 0;
  int termSignal = 0;  // the signal that ended it, when it did not exit
  int processId = 0;
};
// False for an instance this task did not start.
bool GetInstanceExit(HINSTANCE instance, InstanceExit* exit);

// --- Directories, time, error mode ------------------------------------------------------------

// C:\WINDOWS and C:\WINDOWS\SYSTEM, made when missing. Return the length written (the text is cut
// to size - 1 characters).
int GetWindowsDirectory(char* buffer, int size);
int GetSystemDirectory(char* buffer, int size);

// A host directory as device and inode; known is false for anything else.
struct DirectoryIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
};
// The directory a DOS path leads to now. A symlink as its last component is never followed: it,
// like a file or nothing at all, gives an unknown identity.
DirectoryIdentity IdentifyDirectory(const char* dosPath);
// Both known and the same directory.
bool SameDirectory(const DirectoryIdentity& a, const DirectoryIdentity& b);
// Told of each entry that RemoveDirectoryTree leaves: its host path and why, as the rest of a
// sentence ("could not be removed (Permission denied)").
using LeftBehindCallback = void (*)(const char* hostPath, const char* why, void* context);
// Removes the directory a DOS path leads to, with everything in it at any depth, when it is still
// the directory `made`: links, FIFOs and read-only files go as entries (a link is never
// followed), a directory whose owner may not change it is opened up for its owner first, and
// nothing is entered through a link, up out of the tree or onto another device. Each entry that
// stays goes to `leftBehind`, and so does a path that no longer leads to `made`. True when the
// directory is gone.
bool RemoveDirectoryTree(const char* dosPath, const DirectoryIdentity& made,
                         LeftBehindCallback leftBehind, void* context);

// --- Source disks -----------------------------------------------------------------------------

// The disk images SETUP_DRIVE_A named, in disk order (see dos::DiskSetImages), when A: stands on
// the first of them; empty when A: is a directory or has no disk. An image has no host path, so
// an installer sees its files only once they are unpacked (UnpackSourceDisks).
const std::vector<std::string>& SourceDiskImages();
// Told of a name that two disks hold with different bytes (see dos::DiskConflictCallback).
using SourceConflictCallback = void (*)(const char* path, int keptDisk, int otherDisk,
                                        void* context);
// Why the source disks could not be unpacked: the disk (1 for the first; 0 when the host
// directory refused a file), the image or file concerned, and the host's reason, if any.
struct SourceDiskFailure {
  int disk = 0;
  std::string path;
  std::string detail;
};
// Makes the new directory a DOS path names (mode 0700; never one that is there already) on a
// host drive and unpacks into it the files and directories of every source disk image, merged:
// the first disk's copy of a name wins. `made` gets the directory's identity as soon as it
// exists, so that it can be wiped whatever happens next. Returns 0, or a DOS error number: of the
// make (5 when the path is taken), or of the first image that cannot be read (2, 5, 26, 30),
// with `failure` telling which.
uint16_t UnpackSourceDisks(const char* dosPath, DirectoryIdentity* made,
                           SourceConflictCallback conflict, void* context,
                           SourceDiskFailure* failure);

// Milliseconds since the machine started (wraps after 49.7 days).
uint32_t GetCurrentTime();

constexpr uint16_t SEM_FAILCRITICALERRORS = 0x0001;
// Stores the error mode and returns the previous one; the host never asks about critical errors.
uint16_t SetErrorMode(uint16_t mode);

// --- Programs ---------------------------------------------------------------------------------

constexpr uint16_t SW_HIDE = 0;
constexpr uint16_t SW_SHOWNORMAL = 1;

// WinExec results below 32.
constexpr uint16_t kExecOutOfMemory = 0;
constexpr uint16_t kExecFileNotFound = 2;
constexpr uint16_t kExecPathNotFound = 3;
constexpr uint16_t kExecAccessDenied = 5;
constexpr uint16_t kExecNoMemory = 8;
constexpr uint16_t kExecBadFormat = 11;

// Starts the program a DOS command line names: the program path up to the first blank (or within
// quotes), the rest split into arguments by the Windows quoting rules. The child runs in the host
// directory of the current DOS directory. A file that begins with "MZ" is run through Wine (the
// command SETUP_WINE names, else `wine` on PATH) or fails with kExecBadFormat; an ELF file or a
// #! script is run directly, given the owner's execute bit first. Returns the new instance handle
// (32 or more) or one of the codes above; a program that cannot be executed (a missing
// interpreter, no permission) is a failed start, not a started program.
uint16_t WinExec(const char* commandLine, uint16_t show);

// The kind of program in the file a DOS path names, from its first kProgramHeadBytes bytes;
// NotAProgram when it cannot be read.
ProgramKind ProgramKindOf(const char* dosPath);

// Whether the Wine that WinExec uses can start 32-bit Windows programs, and with them 16-bit ones:
// a 32-bit Wine loader is found (the command itself, a "wine" beside it, or where distributions
// install it) and this host runs it (`--version` succeeds). Without one, Wine runs only 64-bit
// programs.
bool WineRuns32BitPrograms();

// Why the last WinExec failed, in more detail than its code.
enum class ExecFailure : uint8_t {
  kNone,
  kFileNotFound,
  kPathNotFound,
  kAccessDenied,
  kBadFormat,
  kNoWine,         // a Windows program and no Wine to run it
  kNoInterpreter,  // the #! interpreter (or a loader) is missing
  kOutOfMemory,
  kOther,
};
ExecFailure LastExecFailure();

// The Windows rules for command lines: split a text into arguments (backslashes are literal
// unless they precede a quote, 2n backslashes and a quote give n backslashes and toggle quoting,
// 2n + 1 give n and a literal quote, "" inside quotes is a literal quote), and join arguments into
// a text that splits back into the same arguments.
std::vector<std::string> SplitCommandLine(std::string_view text);
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// --- Host side, for the message queue ---------------------------------------------------------

// File descriptors that become readable when a started program ends (one per live child), for
// poll(). Returns how many were written to `fds`, at most `capacity`.
int ChildEndFds(int* fds, int capacity);
// True while a started program runs that has no such descriptor (the host gives no pidfd): only
// SIGCHLD then tells its end.
bool UnwatchedChildRunning();
// Reaps every started program that has ended and keeps its status.
void ReapEndedChildren();
