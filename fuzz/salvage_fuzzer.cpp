// The salvaging walk over any archive (see volume_input.h): every entry it meets is salvaged into
// a file of its own in the destination of a mounted temporary drive. Afterwards nothing may
// exist outside the destination but what was there before, unchanged; every file must hold
// exactly the bytes its report says were written, never more than the entry's recorded size;
// the report's ranges must lie inside the entry, in order; and no handle may be left open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "archive/archive_codes.h"
#include "archive/entry_salvage.h"
#include "archive/entry_walk.h"
#include "fileservices/file_primitives.h"
#include "fuzz/fuzz_drive.h"
#include "fuzz/volume_input.h"
#include "platform/dos.h"

namespace fs = std::filesystem;

namespace {

// Host layout: <root>/DRIVE is drive T; the archive lies in T:\SRC, the destination is T:\DEST,
// and T:\OUTSIDE.TXT stands beside it. Nothing but DRIVE may appear in <root>.
constexpr const char* kArchivePath = "T:\\SRC\\SETUP.ARV";
// Written once before the first input and compared after each one, so a change made by an earlier
// input would not go unnoticed.
constexpr const char* kSentinel = "left alone\n";
// Limits the files made for one input; SalvageInto ends the walk when this many outcomes are
// recorded.
constexpr std::size_t kMostEntries = 64;

fs::path root;
fs::path drive;
fs::path volumeHostPath;
fs::path destination;

// The state of one input. Callback and SalvageInto reach it through currentRun, and CheckOutcome
// reads it after the walk.
struct Run {
  const fuzzinput::VolumeInput* input;
  // Disk requests that will still be answered with yes. Each yes uses one up, so an archive that
  // keeps asking comes to an end.
  unsigned answersLeft;
  // Index of the volume now lying at volumeHostPath. It has to move together with that file,
  // because CheckOutcome compares the two.
  std::size_t volumeInDrive;
  std::vector<SalvageOutcome> outcomes;  // one per file DEST\<index>.OUT
};
// Set just before the archive is opened and cleared after it is closed; both callbacks dereference
// it without a test.
Run* currentRun = nullptr;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "salvage: %s: %s\n", what, detail.c_str());
  std::abort();
}

bool Callback(const BlockHeader*, uint16_t code, void* data, uint16_t count, uint32_t) {
  Run& run = *currentRun;
  if (code > ProgressRetry) Fail("a callback code out of range", std::to_string(code));
  if ((code == ProgressRead || code == ProgressOutput) && count > 8192) {
    Fail("more than a chunk in one call", std::to_string(count));
  }
  if (code != ProgressRetry) return true;
  if (data == nullptr) Fail("a disk request without the path", "");
  // Refusing is how the request for a disk ends once the answers are used up.
  if (run.answersLeft == 0) return false;
  --run.answersLeft;
  // With three volumes the index goes from 0 to 1 to 2 and stays there. Further answers still say
  // yes with the last volume in place, like a user who confirms without changing the disk.
  if (run.volumeInDrive + 1 < run.input->volumes.size()) {
    ++run.volumeInDrive;
    fuzzinput::WriteHost(volumeHostPath.string(), run.input->volumes[run.volumeInDrive]);
  }
  return true;
}

uint16_t SalvageInto(SalvageCursor& cursor, const BlockHeader&, void*) {
  Run& run = *currentRun;
  // Tested before the file is created, so the number of files and of outcomes stays equal.
  if (run.outcomes.size() == kMostEntries) return kEndWalk;
  // The name comes from the position in outcomes, not from the entry, so CheckOutcome can find the
  // outcome from the file name.
  const std::string name = "T:\\DEST\\" + std::to_string(run.outcomes.size()) + ".OUT";
  int16_t output = FileCreate(name);
  if (output == -1) Fail("cannot create", name);
  SalvageOutcome outcome;
  uint16_t code = SalvageEntryTo(cursor, output, outcome);
  // The file is closed before its outcome is judged, so CheckOutcome later finds its final size on
  // the host.
  if (FileClose(output) == -1) Fail("cannot close", name);
  if (code != outcome.code) Fail("the code returned is not the outcome's", std::to_string(code));
  run.outcomes.push_back(outcome);
  return code;
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CheckRanges(const SalvageOutcome& outcome, const std::string& file) {
  int64_t end = 0;
  for (const ByteRange& range : outcome.missing) {
    // For an entry of 150 bytes, 0 with length 100 and then 100 with length 50 pass, since
    // touching ranges are allowed. A second range at 99 overlaps and fails, as does an empty one.
    if (range.length <= 0 || range.offset < end || range.offset + range.length > outcome.size) {
      Fail("a missing range out of order or outside the entry", file);
    }
    end = range.offset + range.length;
  }
  // An offset equal to the size is accepted, the place just behind the last byte.
  if (outcome.firstBad > outcome.size) Fail("a first bad offset past the entry", file);
  // Both directions are checked: a whole entry with an error code fails, and so does a damaged one
  // with code 0.
  if ((outcome.status == SalvageStatus::Whole) != (outcome.code == 0)) {
    Fail("whole and the code disagree", file);
  }
  if (outcome.status == SalvageStatus::Whole && (!outcome.missing.empty() || outcome.suspect)) {
    Fail("a whole entry with missing or suspect bytes", file);
  }
}

void CheckOutcome(const Run& run) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (entry.path() != drive) Fail("written outside the drive", entry.path().string());
  }
  for (const auto& entry : fs::directory_iterator(drive, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != "SRC" && name != "DEST" && name != "OUTSIDE.TXT") {
      Fail("written beside the destination", entry.path().string());
    }
  }
  if (ReadWhole(drive / "OUTSIDE.TXT") != kSentinel) Fail("a file outside was changed", "");
  // Compared with the volume inserted last, not with the first, because Callback replaces the file
  // during the walk.
  if (ReadWhole(volumeHostPath) != run.input->volumes[run.volumeInDrive]) {
    Fail("the archive was changed", volumeHostPath.string());
  }
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(destination, ec)) {
    ++files;
    const std::string name = entry.path().filename().string();
    // Turns the name back into the index: "12.OUT" gives 12.
    std::size_t index = std::stoul(name.substr(0, name.find('.')));
    if (index >= run.outcomes.size()) Fail("a file of no entry", name);
    const SalvageOutcome& outcome = run.outcomes[index];
    const auto size = static_cast<int64_t>(fs::file_size(entry.path(), ec));
    if (outcome.outputFailed) continue;  // the destination is to blame; its size tells nothing
    if (size != outcome.written) Fail("a file of another size than written", name);
    if (size > outcome.size) Fail("more written than the recorded size", name);
    CheckRanges(outcome, name);
  }
  // Names in a directory are unique and each index was found in range, so equal counts mean that
  // each outcome has its file.
  if (files != run.outcomes.size()) Fail("a file went missing", std::to_string(files));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = fuzzdrive::Root();
  drive = root / "DRIVE";
  destination = drive / "DEST";
  fs::create_directories(drive / "SRC");
  fs::create_directories(destination);
  volumeHostPath = drive / "SRC" / "SETUP.ARV";
  // Written through the host before the drive is mounted, so it does not depend on the DOS
  // services under test.
  fuzzinput::WriteHost((drive / "OUTSIDE.TXT").string(), kSentinel);
  if (!dos::MountDrive('T', drive.string())) Fail("cannot mount drive T", drive.string());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzinput::VolumeInput input;
  if (!fuzzinput::Parse(data, size, input)) return 0;
  fuzzinput::WriteHost(volumeHostPath.string(), input.volumes[0]);
  // Files of the input before would otherwise be counted and compared with this run's outcomes.
  fuzzdrive::Empty(destination);

  Run run{&input, input.diskAnswers, 0, {}};
  currentRun = &run;
  ArchiveState* archive = nullptr;
  // An archive that does not open is a valid end: no outcome is recorded, and CheckOutcome then
  // expects an empty destination.
  if (OpenArchive(kArchivePath, &archive, true, input.startOffset) == 0) {
    BlockHeader header{};
    SalvageWalk walk = WalkForSalvage(archive, header, SalvageInto, nullptr, Callback, 0);
    const uint16_t code = walk.code;
    // kEndWalk belongs to the accepted codes because SalvageInto returns it at its limit.
    if (!(code == kEndWalk || code <= 255 || (code >= ErrNotArchive && code <= ErrDiskAccess) ||
          code == ErrEndOfArchive)) {
      Fail("the walk ended on a code outside the reader's", std::to_string(code));
    }
    for (const SalvageGap& gap : walk.gaps) {
      if (gap.bytes.offset < 0 || gap.bytes.length <= 0) Fail("an empty or negative gap", "");
    }
    CloseArchive(archive);
  }
  currentRun = nullptr;
  CheckOutcome(run);
  // Comes after CloseArchive, so the archive's own handle does not count as left open.
  if (!fuzzinput::NoHandleLeft(kArchivePath)) Fail("a handle was left open", "");
  return 0;
}
