// Extraction of every entry ("*.*") into a directory of a mounted temporary drive, with the
// stored paths kept or dropped as the input says (see volume_input.h). Afterwards nothing may
// exist outside the destination but what was there before, unchanged; every file left in it
// must have the size recorded by an entry that finished (a failed entry leaves no file); and no
// handle may be left open.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "archive/archive_access.h"
#include "archive/archive_codes.h"
#include "archive/extract_matching.h"
#include "fuzz/fuzz_drive.h"
#include "fuzz/volume_input.h"
#include "platform/dos.h"

namespace fs = std::filesystem;

namespace {

// Host layout: <root>/DRIVE is drive T; the archive lies in T:\SRC, the destination is T:\DEST,
// and T:\OUTSIDE.TXT and T:\SIBLING stand beside it. Nothing but DRIVE may appear in <root>.
constexpr const char* kArchivePath = "T:\\SRC\\SETUP.ARV";
constexpr const char* kDestination = "T:\\DEST";
constexpr const char* kSentinel = "left alone\n";

fs::path root;
fs::path drive;
fs::path volumeHostPath;
fs::path destination;

struct Run {
  const fuzzinput::VolumeInput* input;
  unsigned answersLeft;
  std::size_t volumeInDrive;
  std::set<int64_t> finishedSizes;  // unpackedSize of the header at each ProgressFinish
};
Run* currentRun = nullptr;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "extract: %s: %s\n", what, detail.c_str());
  std::abort();
}

bool Callback(const BlockHeader* header, uint16_t code, void* data, uint16_t count, uint32_t) {
  Run& run = *currentRun;
  if (code == ProgressFinish && header != nullptr) run.finishedSizes.insert(header->unpackedSize);
  if (code > ProgressRetry) Fail("a callback code out of range", std::to_string(code));
  if ((code == ProgressRead || code == ProgressOutput) && count > 8192) {
    Fail("more than a chunk in one call", std::to_string(count));
  }
  if (code != ProgressRetry) return true;
  if (header != nullptr) return false;  // a short write is not retried, as the bootstrap does
  if (data == nullptr) Fail("a disk request without the path", "");
  if (run.answersLeft == 0) return false;
  --run.answersLeft;
  if (run.volumeInDrive + 1 < run.input->volumes.size()) {
    ++run.volumeInDrive;
    fuzzinput::WriteHost(volumeHostPath.string(), run.input->volumes[run.volumeInDrive]);
  }
  return true;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CheckNothingOutside(const Run& run) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (entry.path() != drive) Fail("written outside the drive", entry.path().string());
  }
  for (const auto& entry : fs::directory_iterator(drive, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "SRC" && name != "DEST" && name != "OUTSIDE.TXT" && name != "SIBLING") {
      Fail("written beside the destination", entry.path().string());
    }
  }
  for (const auto& entry : fs::directory_iterator(drive / "SRC", ec)) {
    if (entry.path() != volumeHostPath) Fail("written beside the archive", entry.path().string());
  }
  if (!fs::is_empty(drive / "SIBLING", ec)) Fail("written into a sibling", "SIBLING");
  if (ReadWhole(drive / "OUTSIDE.TXT") != kSentinel) Fail("a file outside was changed", "");
  if (ReadWhole(volumeHostPath) != run.input->volumes[run.volumeInDrive]) {
    Fail("the archive was changed", volumeHostPath.string());
  }
  if (fs::is_symlink(destination, ec) || !fs::is_directory(destination, ec)) {
    Fail("the destination is no longer a directory", destination.string());
  }
  for (auto it = fs::recursive_directory_iterator(destination, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) Fail("a symlink was made", it->path().string());
    if (S_ISREG(info.st_mode) && run.finishedSizes.count(info.st_size) == 0) {
      Fail("a file of no finished entry's size was left", it->path().string());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fuzzdrive::Root();
  drive = root / "DRIVE";
  destination = drive / "DEST";
  fs::create_directories(drive / "SRC");
  fs::create_directories(drive / "SIBLING");
  fs::create_directories(destination);
  volumeHostPath = drive / "SRC" / "SETUP.ARV";
  fuzzinput::WriteHost((drive / "OUTSIDE.TXT").string(), kSentinel);
  if (!dos::MountDrive('T', drive.string())) Fail("cannot mount drive T", drive.string());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::VolumeInput input;
  if (!fuzzinput::Parse(data, size, input)) return 0;
  fuzzinput::WriteHost(volumeHostPath.string(), input.volumes[0]);
  fuzzdrive::Empty(destination);

  Run run{&input, input.diskAnswers, 0, {}};
  currentRun = &run;
  const uint16_t code = ExtractMatching(kArchivePath, input.startOffset, "*.*", kDestination,
                                        input.keepPaths, Callback, 0);
  currentRun = nullptr;
  if (!(code == 0 || code <= 255 || (code >= ErrNotArchive && code <= ErrDiskAccess))) {
    Fail("ExtractMatching gave a code outside the reader's", std::to_string(code));
  }
  CheckNothingOutside(run);
  if (!fuzzinput::NoHandleLeft(kArchivePath)) Fail("a handle was left open", "");
  return 0;
}
