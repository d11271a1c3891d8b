#include "bootstrap/main_sequence.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "archive/archive_codes.h"
#include "archive/extract_matching.h"
#include "archive/start_up.h"
#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/bootstrap_state.h"
#include "bootstrap/network_source.h"
#include "bootstrap/progress_window.h"
#include "bootstrap/status_callback.h"
#include "bootstrap/temp_dir.h"
#include "fileservices/error_texts.h"
#include "fileservices/file_primitives.h"
#include "fileservices/path_helpers.h"
#include "fileservices/path_kind.h"
#include "platform/dos.h"
#include "platform/windows/kernel.h"
#include "platform/windows/messages.h"
#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

using bootstrap::ArchivePath;
using bootstrap::Config;
using bootstrap::ErrorCode;
using bootstrap::ScratchPath;
using bootstrap::SourceDir;
using bootstrap::SourceDirIdentity;
using bootstrap::SourceDirMade;
using bootstrap::SystemDir;
using bootstrap::TempDir;
using bootstrap::TempDirIdentity;
using bootstrap::TempDirMade;

namespace {

int ReadOwnModulePath(char* buffer, int size, void*) {
  return GetModuleFileName(CurrentInstance(), buffer, size);
}

ModulePathSource modulePathSource = {ReadOwnModulePath, nullptr};

HWND progressWindow = 0;

// The block's words go through separate volatile 16-bit stores: a merged 32-bit constant would
// put a second copy of the signature pair into the code, and the block must be the only place in
// the program file where the pair stands.
using UnalignedWord = uint16_t __attribute__((aligned(1)));
using UnalignedLong = uint32_t __attribute__((aligned(1)));

void StoreSignatures() {
  auto* block = reinterpret_cast<volatile unsigned char*>(&Config);
  *reinterpret_cast<volatile UnalignedWord*>(block + offsetof(ConfigBlockLayout, SignatureA)) =
      kConfigSignature;
  *reinterpret_cast<volatile UnalignedWord*>(block + offsetof(ConfigBlockLayout, SignatureB)) =
      kConfigSignature;
}

// Read from the stored block at run time: what the program file holds, not what the compiler saw.
int32_t StoredArchiveOffset() {
  auto* block = reinterpret_cast<volatile unsigned char*>(&Config);
  return static_cast<int32_t>(*reinterpret_cast<volatile UnalignedLong*>(
      block + offsetof(ConfigBlockLayout, ArchiveOffset)));
}

uint16_t Extract(const char* pattern, const char* destination) {
  return ExtractMatching(ArchivePath, StoredArchiveOffset(), pattern, destination, false,
                         StatusCallback, 0);
}

// A companion the archive cannot give (its data, checksum or method is bad) is named and passed
// over: the installer may do without it, and says so itself when it cannot. A file that the
// destination refuses (a full disk, a write error, access denied) ends the run: nothing can be
// installed there.
void CompanionFailed(const char* storedName, uint16_t code, void* context) {
  auto& destinationFailure = *static_cast<uint16_t*>(context);
  if (!IsArchiveFault(code)) {
    if (destinationFailure == 0) destinationFailure = code;
    return;
  }
  char name[256];
  WindowsTextToUtf8(StoredNamePart(storedName), name, sizeof name);
  for (char* c = name; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
  }
  std::fprintf(stderr, "Setup: %s could not be extracted (%s).\n", name, ErrorText(code));
}

uint16_t ExtractCompanions(const char* pattern, const char* destination) {
  uint16_t destinationFailure = 0;
  const EntryFailureSink sink{CompanionFailed, &destinationFailure};
  const uint16_t code = ExtractMatching(ArchivePath, StoredArchiveOffset(), pattern, destination,
                                        false, StatusCallback, 0, &sink);
  return code != 0 ? code : destinationFailure;
}

// A quit signal that came while the files were unpacked: the installer is then not started, since
// its directory is wiped at once. The request stays queued.
bool QuitRequested(LaunchOutcome& outcome) {
  MSG message;
  if (!PeekMessage(&message, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE | PM_NOYIELD)) return false;
  outcome.quit = true;
  outcome.quitCode = message.wParam;
  outcome.quitSignal = QuitSignal();
  return true;
}

// A name two disks hold with different bytes: the first disk's copy is what the installer sees.
void NameConflict(const char* path, int keptDisk, int otherDisk, void*) {
  char name[256];
  WindowsTextToUtf8(path, name, sizeof name);
  for (char* c = name; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
  }
  std::fprintf(stderr, "Setup: %s differs on disk %d; the copy of disk %d is kept.\n", name,
               otherDisk, keptDisk);
}

// Disk images have no host path: their files are unpacked beside the temporary directory, under
// its digits with the extension SRC (or SR1..SR9 when that is taken), and the installer starts
// there, as in a folder that holds every disk of the set.
uint16_t UnpackImageDisks() {
  const size_t length = std::strlen(TempDir);
  if (length < 4 || TempDir[length - 4] != '.') return dos::kPathNotFound;
  uint16_t code = dos::kAccessDenied;
  for (int attempt = 0; attempt < 10 && code == dos::kAccessDenied && !SourceDirMade; ++attempt) {
    std::strcpy(SourceDir, TempDir);
    std::strcpy(SourceDir + length - 3, attempt == 0 ? "SRC" : "SR0");
    if (attempt > 0) SourceDir[length - 1] = static_cast<char>('0' + attempt);
    SourceDirIdentity = DirectoryIdentity{};
    SourceDiskFailure failure;
    code = UnpackSourceDisks(SourceDir, &SourceDirIdentity, NameConflict, nullptr, &failure);
    SourceDirMade = SourceDirIdentity.known;
    if (code != 0 && SourceDirMade) {
      return NameSourceDiskFailure(failure.disk, failure.path.c_str(), code,
                                   failure.detail.c_str());
    }
  }
  return code;
}

void ShowErrorMessage(uint16_t code) {
  const char* arguments[] = {ErrorText(code)};
  wvsprintf(ScratchPath, kErrorFormat, arguments);
  MessageBox(0, ScratchPath, kErrorCaption, MB_ICONHAND);
}

// A memory request that cannot be met already yields no block (AllocBlock): nothing to install.
void StartServices() {
  StartArchiveServices();
  RegisterBootstrapErrors();
}

}  // namespace

bool StartUp(int argc, const char* const* argv) {
  if (!StartTask(argc, argv)) return false;
  StartServices();
  return true;
}

bool StartUpAs(const char* programHostPath, int argc, const char* const* argv) {
  if (!StartTaskAs(programHostPath, argc, argv)) return false;
  StartServices();
  return true;
}

ModulePathSource SetModulePathSource(ModulePathSource source) {
  const ModulePathSource previous = modulePathSource;
  modulePathSource.read = source.read ? source.read : ReadOwnModulePath;
  modulePathSource.context = source.context;
  return previous;
}

int RunMainSequence(LaunchOutcome* outcome) {
  LaunchOutcome local;
  LaunchOutcome& launch = outcome ? *outcome : local;
  launch = LaunchOutcome{};
  ErrorCode = 0;

  // A C: named by the user that cannot be used is said as such, before anything is made on it.
  if (const char* problem = DriveCProblem()) {
    MessageBox(0, problem, kErrorCaption, MB_ICONHAND);
    return QuitRequested(launch) ? RunExitStatus(0, launch) : 1;
  }

  StoreSignatures();
  progressWindow = ShowProgressWindow(CurrentInstance());

  // A directory this run did not make is neither filled nor wiped.
  TempDirIdentity = DirectoryIdentity{};
  const uint16_t madeCode = MakeTempDir(TempDir, ScratchPath, &TempDirIdentity);
  TempDirMade = madeCode == 0;

  char ownPath[256] = {};
  modulePathSource.read(ownPath, 255, modulePathSource.context);
  DirectoryPart(ScratchPath, ownPath);
  StripTrailingBackslash(ScratchPath);
  ConnectNetworkSource(ScratchPath);
  DosChangeDir(ScratchPath);

  if (StoredArchiveOffset() != 0) {
    modulePathSource.read(ArchivePath, 255, modulePathSource.context);
  } else {
    std::strcpy(ArchivePath, ScratchPath);
    AppendPath(ArchivePath, kSeparateArchive);
  }

  if (!TempDirMade) {
    ErrorCode = madeCode;
  } else {
    ErrorCode = ExtractCompanions(kInstallerPattern, TempDir);
    if (ErrorCode == 0) ErrorCode = ExtractCompanions(kBillboardPattern, TempDir);
    // An archive that is not there is named, rather than left to the open's "access denied".
    if (ErrorCode == dos::kAccessDenied && PathKind(ArchivePath) == kPathIsMissing) {
      const bool noDisk =
          ArchivePath[0] != '\0' && ArchivePath[1] == ':' && !dos::DriveRoot(ArchivePath[0]);
      ErrorCode = NameMissingArchive(ArchivePath, noDisk);
    }
  }

  SourceDirMade = false;
  if (ErrorCode == 0 && !SourceDiskImages().empty()) {
    ErrorCode = UnpackImageDisks();
    // The installer starts among the disks' files, as it would in a folder holding the set.
    if (ErrorCode == 0) DosChangeDir(SourceDir);
  }

  if (ErrorCode != 0) {
    CloseProgressWindow(progressWindow);
  } else {
    GetSystemDirectory(SystemDir, sizeof SystemDir);
    std::strcpy(ScratchPath, SystemDir);
    AppendPath(ScratchPath, kControlsLibrary);
    if (PathKind(ScratchPath) == kPathIsMissing) Extract(kControlsLibrary, SystemDir);
    CloseProgressWindow(progressWindow);
    if (!QuitRequested(launch)) ErrorCode = LaunchInstaller(&launch);
  }
  progressWindow = 0;

  if (TempDirMade) RemoveTempDir(TempDir, &TempDirIdentity);
  if (SourceDirMade) RemoveTempDir(SourceDir, &SourceDirIdentity);
  if (ErrorCode != 0) {
    ShowErrorMessage(ErrorCode);
    // A quit signal closes the message; the run then ends as a signal would end it.
    if (!launch.quit) QuitRequested(launch);
  }
  ReleaseNetworkSource();
  return RunExitStatus(ErrorCode, launch);
}
