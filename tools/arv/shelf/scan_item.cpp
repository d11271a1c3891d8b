/*
 * Takes one item of a shelf from file names to finished records. ScanItem identifies every file,
 * Units decides which of them belong together as one set, and Examine tests each unit's archive
 * through CheckSet and extracts it if asked. UnitJson or UnitText then makes the line. The first
 * member of a unit matters throughout: it gives the key, the kind shown, the archive to open and
 * the folder extracted to, so the order of the item's files must be kept.
 */
#include "tools/arv/shelf/scan_item.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "tools/arv/commands/commands.h"
#include "tools/arv/shelf/file_identity.h"
#include "tools/arv/shelf/identity_text.h"
#include "tools/arv/shelf/set_check.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

// One letter serves all files of an item because they are identified one after another, and an
// image is mounted only while its root is read.
constexpr char kScanDrive = 'I';

struct Member {
  std::string file;  // relative
  FileIdentity identity;
};

// An image counts only when a volume was found on it. DiskOf and ReadOptionsOf rely on this when
// they take the first volume of an image.
bool HoldsArchive(const FileIdentity& identity) {
  return identity.kind == FileKind::kVolume || identity.kind == FileKind::kProgram ||
         (identity.kind == FileKind::kImage && !identity.volumes.empty());
}

// The disk number the file holds: its volume's, or that of the first volume on an image.
uint16_t DiskOf(const FileIdentity& identity) {
  // Needs HoldsArchive to be true: on an image without volumes, front() would be undefined.
  if (identity.kind == FileKind::kImage) return identity.volumes.front().volume.disk;
  return identity.volume.disk;
}

// The files of an item split into the units told apart: the disks of a set (whose numbers differ
// and are not all "only" volumes) as one, every other file alone.
std::vector<std::vector<Member>> Units(std::vector<Member> members) {
  std::vector<std::vector<Member>> units;
  std::vector<Member> set;
  for (Member& member : members) {
    // A file that is the item's only one, or that holds no archive, becomes a unit by itself.
    if (members.size() > 1 && HoldsArchive(member.identity)) {
      set.push_back(std::move(member));
    } else {
      units.push_back({std::move(member)});
    }
  }
  std::set<uint16_t> numbers;
  for (const Member& member : set) numbers.insert(DiskOf(member.identity));
  // The set drops repeated numbers, so equal sizes mean that every disk number differs. Disks 1, 2
  // and 3 make one unit; disks 1, 2 and 2 give two numbers for three files, and each file is then
  // told alone.
  if (set.size() > 1 && numbers.size() == set.size()) {
    units.push_back(std::move(set));
  } else {
    for (Member& member : set) units.push_back({std::move(member)});
  }
  return units;
}

// Where the read of a unit's archive starts and which disks follow.
ReadOptions ReadOptionsOf(const std::vector<Member>& unit, const ScanOptions& options) {
  ReadOptions read;
  read.archive = (fs::path(options.root) / unit.front().file).string();
  read.quiet = true;
  read.neverAsk = true;
  read.skipMissingDisks = true;
  const FileIdentity& first = unit.front().identity;
  // A unit whose first disk is, say, 3 is read from there on instead of being refused as a later
  // disk. Examine uses the same flag to report the disks before it.
  read.fromHere = DiskOf(first) > 1;
  // The same volume that DiskOf takes its number from, so the disk number and the archive opened
  // agree.
  if (first.kind == FileKind::kImage) read.name = first.volumes.front().name;
  // Starts at 1, as the first member is already the archive itself.
  for (std::size_t i = 1; i < unit.size(); ++i) {
    const fs::path file = fs::path(options.root) / unit[i].file;
    // A volume kept in a numbered folder is reached through its folder.
    const bool inFolder = unit[i].identity.kind == FileKind::kVolume &&
                          file.filename() == fs::path(read.archive).filename();
    // With "1/GAME.ARV" opened first, "2/GAME.ARV" is passed as the folder "2", while
    // "2/OTHER.ARV" is passed as the file. Images are always passed as files.
    read.disks.push_back(inFolder ? file.parent_path().string() : file.string());
  }
  return read;
}

// What the files themselves tell of damage, before any test.
std::vector<std::string> IdentityDamage(const std::vector<Member>& unit) {
  std::vector<std::string> damage;
  for (const Member& member : unit) {
    const FileIdentity& identity = member.identity;
    std::string text;
    if (identity.kind == FileKind::kImage && !identity.why.empty()) text = identity.why;
    // Replaces the text set just above, so an image gives one damage text at most.
    if (identity.kind == FileKind::kImage && identity.image.unreadableBytes > 0) {
      text = std::to_string(identity.image.unreadableBytes) + " bytes of the image unreadable";
    }
    if (identity.kind == FileKind::kUnreadable) text = identity.why;
    if (text.empty()) continue;
    // The file is named only in a set, where the line's own name would not tell which disk is
    // meant.
    damage.push_back(unit.size() > 1 ? TerminalPath(member.file) + ": " + text : text);
  }
  return damage;
}

struct UnitResult {
  std::string status;  // "ok", "damaged", "incomplete", "not ours", "unreadable"
  std::vector<std::string> damage;
  long entries = -1;  // -1: no archive tested
  long failed = 0;
  std::string extractedTo;
};

UnitResult Examine(const std::vector<Member>& unit, const ScanOptions& options,
                   const std::string& key) {
  UnitResult result;
  result.damage = IdentityDamage(unit);
  const FileIdentity& first = unit.front().identity;
  // Looking at the first member is enough: Units puts files without an archive in units of their
  // own. Entries stay at -1 here, which the JSON shows as null.
  if (!HoldsArchive(first)) {
    result.status = first.kind == FileKind::kUnreadable ? "unreadable"
                    : result.damage.empty()             ? "not ours"
                                                        : "damaged";
    return result;
  }
  const ReadOptions read = ReadOptionsOf(unit, options);
  const SetVerdict verdict = CheckSet(read);
  result.entries = verdict.entries;
  result.failed = verdict.failed;
  // Worked out before the notes on missing disks are added to the damage, so that missing disks
  // alone give "incomplete". A failed entry or a fault in an image outweighs them and gives
  // "damaged".
  const bool damaged =
      !verdict.opened || verdict.failed > 0 || !verdict.problems.empty() || !result.damage.empty();
  result.damage.insert(result.damage.end(), verdict.problems.begin(), verdict.problems.end());
  if (read.fromHere) {
    const uint16_t disk = DiskOf(first);
    // A first disk of 2 gives "disk 1 missing", one of 4 gives "disks 1 to 3 missing".
    result.damage.push_back(disk == 2 ? "disk 1 missing"
                                      : "disks 1 to " + std::to_string(disk - 1) + " missing");
  }
  result.damage.insert(result.damage.end(), verdict.missing.begin(), verdict.missing.end());
  result.status = damaged ? "damaged" : verdict.incomplete ? "incomplete" : "ok";
  // A damaged or incomplete archive is extracted too, as long as it could be opened.
  if (!options.extractTo.empty() && verdict.opened) {
    ExtractOptions extract;
    extract.read = read;
    // The key is the first file's relative path, so units with different first files get different
    // folders.
    extract.destination = (fs::path(options.extractTo) / key).string();
    const ExitStatus extracted = RunExtract(extract);
    result.extractedTo = extract.destination;
    if (extracted == ExitStatus::Unusable) result.damage.push_back("extraction failed");
  }
  return result;
}

// With `paths` false the texts must be JSON already, such as numbers, digest objects or "null",
// for they go in as they are.
std::string JsonList(const std::vector<std::string>& texts, bool paths) {
  std::string json = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    json += (i ? "," : "") + (paths ? JsonPath(texts[i]) : texts[i]);
  }
  return json + "]";
}

std::string UnitJson(const std::vector<Member>& unit, const UnitResult& result,
                     const ScanOptions& options) {
  std::vector<std::string> files, disks, hashes;
  for (const Member& member : unit) {
    files.push_back(member.file);
    if (HoldsArchive(member.identity)) disks.push_back(std::to_string(DiskOf(member.identity)));
  }
  std::string damage;
  for (const std::string& text : result.damage) damage += (damage.empty() ? "" : "; ") + text;
  std::string json =
      "{\"item\":" + JsonPath(unit.front().file) + ",\"files\":" + JsonList(files, true) +
      ",\"kind\":\"" + KindWord(unit.front().identity.kind) + "\",\"set\":" +
      (unit.size() > 1 ? "{\"disks\":" + JsonList(disks, false) + "}" : std::string("null")) +
      ",\"entries\":" + (result.entries < 0 ? "null" : std::to_string(result.entries)) +
      ",\"failed\":" + std::to_string(result.failed) + ",\"status\":\"" + result.status +
      "\",\"damage\":" + (damage.empty() ? "null" : JsonPath(damage));
  if (!options.hashes.empty()) {
    for (const Member& member : unit) {
      std::string why;
      auto values =
          DigestFile((fs::path(options.root) / member.file).string(), options.hashes, why);
      // A file that cannot be digested still takes a place, so that "hashes" stays in step with
      // "files".
      hashes.push_back(values ? DigestsJson(*values) : "null");
    }
    json += ",\"hashes\":" + JsonList(hashes, false);
  }
  if (!result.extractedTo.empty()) json += ",\"extracted_to\":" + JsonPath(result.extractedTo);
  return json + "}";
}

// A set of three reads "GAME.ARV (+2 more disks): volume set of 3, 14 entries, ok", with any
// damage after a colon.
std::string UnitText(const std::vector<Member>& unit, const UnitResult& result) {
  std::string text = TerminalPath(unit.front().file);
  if (unit.size() > 1) {
    text += " (+" + std::to_string(unit.size() - 1) +
            (unit.size() == 2 ? " more disk)" : " more disks)");
  }
  text += ": " + std::string(KindWord(unit.front().identity.kind));
  if (unit.size() > 1) text += " set of " + std::to_string(unit.size());
  if (result.entries >= 0) {
    text += ", " + std::to_string(result.entries) + (result.entries == 1 ? " entry" : " entries");
  }
  text += ", " + result.status;
  for (std::size_t i = 0; i < result.damage.size(); ++i)
    text += (i ? "; " : ": ") + result.damage[i];
  return text;
}

}  // namespace

std::vector<ScanRecord> ScanItem(const ShelfItem& item, const ScanOptions& options) {
  std::vector<Member> members;
  for (const std::string& file : item.files) {
    members.push_back({file, IdentifyFile((fs::path(options.root) / file).string(), kScanDrive)});
  }
  std::vector<ScanRecord> records;
  for (const std::vector<Member>& unit : Units(std::move(members))) {
    const std::string& key = unit.front().file;
    const UnitResult result = Examine(unit, options, key);
    // A file that is not an archive does not count against the scan; "incomplete" does.
    const bool sound = result.status == "ok" || result.status == "not ours";
    records.push_back(
        {key, options.json ? UnitJson(unit, result, options) : UnitText(unit, result), sound});
  }
  return records;
}

}  // namespace arv
