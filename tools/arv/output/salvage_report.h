// What `extract --salvage` and `test --json` tell about each entry: its status, the byte ranges
// kept and lost, the checksums. One JSON document (schema in the man page), also written beside
// the salvaged files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry_salvage.h"

namespace arv {

// The name of the report that `extract --salvage` leaves in the destination.
inline constexpr const char* kSalvageReportName = "arv-salvage.json";

struct SalvageRow {
  std::string name;                 // as stored
  std::optional<std::string> file;  // the host path written, relative to the destination
  SalvageOutcome outcome;
  std::string note;    // why no file was written, when none was (empty: none to tell)
  std::string hashes;  // the entry's checksums as a JSON object, when asked for and whole
};

struct SalvageReport {
  std::string format;   // "arv-salvage" or "arv-test"
  std::string archive;  // as the user named it
  std::vector<SalvageRow> rows;
  std::vector<SalvageGap> gaps;
  uint16_t code = 0;  // why the walk ended early, or 0
};

// The ranges of the entry's data that are as the archive holds them: none when the entry is
// suspect, else what is neither missing nor beyond what was written.
std::vector<ByteRange> GoodRanges(const SalvageOutcome& outcome);

const char* StatusName(SalvageStatus status);

// "disk 2: bytes 4096 to 8191 hold no readable block: the entries there are lost"
std::string GapText(const SalvageGap& gap);

std::string FormatSalvageJson(const SalvageReport& report);

}  // namespace arv
