// `arv ls-image --damage`: the sectors a disk image cannot give, the files they lie under, and
// for an archive on the image the entries whose data lies there.
#include "tools/arv/sources/image_damage.h"

#include <algorithm>
#include <string>

#include "archive/archive_access.h"
#include "archive/archive_codes.h"
#include "platform/dos.h"
#include "platform/dos/image_damage.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/sources/disk_images.h"
#include "tools/arv/sources/read_session.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

// Runs are inclusive at both ends: {3,3} and {7,9} give "3, 7-9", and no runs give an empty text.
std::string RunsText(const std::vector<dos::Run>& runs) {
  std::string text;
  for (const dos::Run& run : runs) {
    if (!text.empty()) text += ", ";
    text += std::to_string(run.first);
    if (run.last != run.first) text += "-" + std::to_string(run.last);
  }
  return text;
}

// The part of first..last that the runs cover, as runs counted from `base`.
std::vector<dos::Run> Overlap(const std::vector<dos::Run>& runs, uint64_t first, uint64_t last,
                              uint64_t base) {
  // `base` must not exceed `first`, or the unsigned subtraction wraps. For example, the run
  // 100-300 against 200-499 with base 200 gives 0-100.
  std::vector<dos::Run> out;
  for (const dos::Run& run : runs) {
    if (run.last < first || run.first > last) continue;
    out.push_back({std::max(run.first, first) - base, std::min(run.last, last) - base});
  }
  return out;
}

// The archive entries whose blocks lie on the file's unreadable bytes, one line each; nothing
// when the file is no archive.
void NameDamagedEntries(const std::string& dosPath, const std::vector<dos::Run>& bad) {
  ArchiveState* archive = nullptr;
  const uint16_t opened = OpenArchive(dosPath.c_str(), &archive, true, 0);
  if (opened != 0) {
    // Failing to open is the usual case for a file that is no archive, so it passes silently. A
    // message comes when the name ends in .ARV (upper case, with something before it) and the
    // damage touches the volume header's bytes.
    const bool named = dosPath.size() > 4 && dosPath.compare(dosPath.size() - 4, 4, ".ARV") == 0;
    if (named && !Overlap(bad, 0, kArchiveHeaderSize - 1, 0).empty()) {
      Say(nullptr, "  the archive's volume header cannot be read");
    }
    return;
  }
  BlockHeader header{};
  // Kept in 64 bits so that a block ending past INT32_MAX ends the loop instead of wrapping;
  // ReadBlockAt takes a 32-bit offset.
  int64_t offset = archive->blockOffset;
  while (offset <= INT32_MAX) {
    const uint16_t code = ReadBlockAt(archive, static_cast<int32_t>(offset), header);
    if (code == ErrEndOfArchive) break;
    // The next block is found from this header's sizes, so without them the walk has nowhere to go
    // on to.
    if (code != 0) {
      Say(nullptr, "  the block header at byte " + std::to_string(offset) +
                       " cannot be read: the entries from there on cannot be named");
      break;
    }
    // A block is its header followed by its data. At offset 1000 with a 50-byte header and 200
    // data bytes, the header is 1000-1049 and the data 1050-1249; a bad run 1100-1110 is then
    // reported as data bytes 50-60 of the 200.
    const uint64_t data = static_cast<uint64_t>(offset) + header.headerSize;
    const uint64_t end = data + static_cast<uint64_t>(header.dataSize);
    const bool headerHit = !Overlap(bad, static_cast<uint64_t>(offset), data - 1, 0).empty();
    const std::vector<dos::Run> dataHit =
        end > data ? Overlap(bad, data, end - 1, data) : std::vector<dos::Run>{};
    if (headerHit || !dataHit.empty()) {
      std::string line = "  entry " + TerminalName(header.name) + ": ";
      if (!dataHit.empty()) {
        line += "data bytes " + RunsText(dataHit) + " of the " + std::to_string(header.dataSize) +
                " here";
      }
      if (headerHit) line += std::string(dataHit.empty() ? "" : "; ") + "its block header";
      Say(nullptr, line);
    }
    // A negative dataSize can put the end at or before the block's own start; stopping here keeps
    // the walk from going round forever.
    if (end <= static_cast<uint64_t>(offset)) break;
    offset = static_cast<int64_t>(end);
  }
  CloseArchive(archive);
}

}  // namespace

// An image that cannot be described gives an empty text too, so the caller adds nothing to the
// error it already has. Unreadable sectors take precedence over broken cluster chains.
std::string UnreadableSectorsText(const std::string& image) {
  dos::ImageDamage damage;
  if (dos::DescribeImageDamage(image, damage) != 0) return {};
  const std::string see = "; 'arv ls-image --damage' names the files and entries that lie there";
  if (!damage.unreadable.empty()) {
    return "sectors " + RunsText(damage.unreadable) +
           " cannot be read (the image is cut short or damaged)" + see;
  }
  if (!damage.entries.empty()) return "the image is damaged (a cluster chain breaks off)" + see;
  return {};
}

ExitStatus RunImageDamage(char drive, const std::string& image) {
  dos::ImageDamage damage;
  if (uint16_t error = dos::DescribeImageDamage(image, damage)) {
    Complain(nullptr, image, ImageMountFailureText(error));
    return ExitStatus::Unusable;
  }
  // The damage is already known from the image itself, so a failed mount does not end the report:
  // the files are still listed, but no archive on the image is opened to name its entries.
  const uint16_t mounted = dos::MountImage(drive, image);
  // Sectors count from 0, so an image of 2880 sectors reads "of 0-2879".
  Say(nullptr, damage.unreadable.empty()
                   ? "No unreadable sectors"
                   : "Unreadable sectors " + RunsText(damage.unreadable) + " (of 0-" +
                         std::to_string(damage.sectors - 1) + ", " +
                         std::to_string(damage.sectorBytes) + " bytes each)");
  if (!damage.areas.empty()) {
    std::string areas;
    for (const std::string& area : damage.areas) areas += (areas.empty() ? "" : ", ") + area;
    Say(nullptr, "System area damaged: " + areas);
  }
  for (const dos::DamagedEntry& entry : damage.entries) {
    std::string line = TerminalName(entry.path) + ": ";
    if (!entry.bytes.empty()) {
      // FAT records no size for a directory, so the total is given for files alone.
      line += "bytes " + RunsText(entry.bytes) +
              (entry.directory ? "" : " of " + std::to_string(entry.size));
    }
    if (!entry.clusters.empty()) {
      line += "; clusters " + RunsText(entry.clusters) + ", sectors " + RunsText(entry.sectors);
    }
    if (entry.chainBroken) {
      line += std::string(entry.bytes.empty() ? "" : "; ") + "its cluster chain breaks off";
    }
    Say(nullptr, line);
    // The entry's path is opened through the mounted drive, hence the test of `mounted`. The
    // file's bad byte runs go along, as block offsets in an archive count from the start of the
    // same file.
    if (!entry.directory && mounted == 0) {
      NameDamagedEntries(std::string(1, drive) + ":\\" + entry.path, entry.bytes);
    }
  }
  // Undone only if the mount above succeeded, so a failed one does not take down whatever else the
  // drive holds.
  if (mounted == 0) dos::UnmountDrive(drive);
  const auto directories = std::count_if(damage.entries.begin(), damage.entries.end(),
                                         [](const dos::DamagedEntry& e) { return e.directory; });
  const auto files = static_cast<long>(damage.entries.size()) - directories;
  std::string summary = std::to_string(files) + (files == 1 ? " file" : " files");
  if (directories > 0) {
    summary +=
        " and " + std::to_string(directories) + (directories == 1 ? " directory" : " directories");
  }
  Say(nullptr, summary + " damaged");
  // Unreadable sectors that lie under no file still count as damage: the summary may say "0 files
  // damaged" while the exit status is SomeFailed.
  const bool whole = damage.unreadable.empty() && damage.entries.empty();
  return whole ? ExitStatus::Done : ExitStatus::SomeFailed;
}

}  // namespace arv

namespace arv {

// Does nothing for a session that does not read from an image, and says nothing when no damage
// text comes back. The image examined is the one mounted now, which in a spanned set need not be
// the first.
void ReportImageDamage(const ReadSession& session) {
  if (session.disks.kind != DiskKind::kImage) return;
  const std::string text = UnreadableSectorsText(session.disks.mounted.string());
  if (!text.empty()) Complain(nullptr, session.disks.mounted.string(), text);
}

}  // namespace arv
