/*
 * Builds the JSON document for a salvage or test run by string concatenation. FormatSalvageJson
 * walks the rows once: for each it derives the good ranges, adds to the totals and has RowJson
 * make the entry's object, so the ranges listed and the goodBytes total come from the same list.
 * The functions only read their arguments and return text; writing it out is left to the caller.
 */
#include "tools/arv/output/salvage_report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/arv/output/json_document.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

// A CRC as a JSON string; null when it was never read.
std::string CrcJson(bool known, uint32_t crc) {
  return known ? "\"" + CrcText(crc) + "\"" : "null";
}

std::string Ranges(const std::vector<ByteRange>& ranges) {
  std::vector<std::string> objects;
  for (const ByteRange& range : ranges) {
    objects.push_back("{\"offset\": " + std::to_string(range.offset) +
                      ", \"length\": " + std::to_string(range.length) + "}");
  }
  return JsonInline(objects);
}

int64_t Sum(const std::vector<ByteRange>& ranges) {
  int64_t total = 0;
  for (const ByteRange& range : ranges) total += range.length;
  return total;
}

}  // namespace

// Walks the missing ranges with a cursor and keeps the stretches between them. With 100 bytes
// written and {10, 20} and {50, 100} missing (offset, length), it keeps {0, 10} and {30, 20}; the
// cursor then stands at 150, past the end. The missing ranges must come in ascending order of
// offset.
std::vector<ByteRange> GoodRanges(const SalvageOutcome& outcome) {
  std::vector<ByteRange> good;
  if (outcome.suspect) return good;
  int64_t at = 0;
  auto keep = [&](int64_t end) {
    end = std::min(end, outcome.written);
    // Nothing is added for an empty stretch, as when a loss starts at offset 0 or two losses
    // touch.
    if (end > at) good.push_back({at, end - at});
  };
  for (const ByteRange& lost : outcome.missing) {
    keep(lost.offset);
    // A loss lying inside an earlier, longer one must not pull the cursor back, or lost bytes
    // would be listed as good.
    at = std::max(at, lost.offset + lost.length);
  }
  keep(outcome.written);
  return good;
}

const char* StatusName(SalvageStatus status) {
  switch (status) {
    case SalvageStatus::Whole:
      return "whole";
    case SalvageStatus::Damaged:
      return "damaged";
    case SalvageStatus::Missing:
      return "missing";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when one is added.
  return "damaged";
}

namespace {

// One entry's object; `goodRanges` are the bytes of it that were read right.
std::string RowJson(const SalvageRow& row, bool named, const std::vector<ByteRange>& goodRanges) {
  const SalvageOutcome& o = row.outcome;
  std::string out = "{\"name\": " + JsonName(row.name);
  out += std::string(", \"status\": \"") + StatusName(o.status) + "\"";
  // Without `named` the key is left out altogether; with it, an entry that has no file gets null.
  if (named) out += ", \"file\": " + (row.file ? JsonPath(*row.file) : std::string("null"));
  out += std::string(", \"method\": \"") + (o.compressed ? "compressed" : "stored") + "\"";
  out += ", \"size\": " + std::to_string(o.size);
  out += ", \"written\": " + std::to_string(o.written);
  out += ", \"good\": " + Ranges(goodRanges);
  out += ", \"bad\": " + Ranges(o.missing);
  out += std::string(", \"suspect\": ") + (o.suspect ? "true" : "false");
  // Each checksum has its own flag, so a CRC that is really zero is told apart from one never
  // read.
  out += ", \"expectedCrc\": " + CrcJson(o.finalSeen, o.expectedCrc);
  out += ", \"foundCrc\": " + CrcJson(o.crcRead, o.foundCrc);
  // Offset 0 is a real position, so only a negative value stands for none.
  out += ", \"firstBadOffset\": " +
         (o.firstBad >= 0 ? std::to_string(o.firstBad) : std::string("null"));
  out += ", \"error\": " + JsonError(o.code);
  if (!row.note.empty()) out += ", \"note\": " + JsonPath(row.note);
  // Inserted as it is, without quoting, because the text is already a JSON object.
  if (!row.hashes.empty()) out += ", \"hashes\": " + row.hashes;
  return out + "}";
}

std::string GapsJson(const std::vector<SalvageGap>& gaps) {
  std::vector<std::string> objects;
  for (const SalvageGap& gap : gaps) {
    objects.push_back("{\"disk\": " + std::to_string(gap.disk) +
                      ", \"offset\": " + std::to_string(gap.bytes.offset) +
                      ", \"length\": " + std::to_string(gap.bytes.length) + "}");
  }
  return JsonInline(objects);
}

}  // namespace

std::string GapText(const SalvageGap& gap) {
  // The end shown is the last byte of the gap, not the one after it: offset 4096 with length 4096
  // gives 4096 + 4096 - 1 = 8191.
  return "disk " + std::to_string(gap.disk) + ": bytes " + std::to_string(gap.bytes.offset) +
         " to " + std::to_string(gap.bytes.offset + gap.bytes.length - 1) +
         " hold no readable block: the entries there are lost";
}

std::string FormatSalvageJson(const SalvageReport& report) {
  std::string out = "{\n";
  out += "  \"format\": \"" + report.format + "\",\n";
  out += "  \"version\": 1,\n";
  out += "  \"archive\": " + JsonPath(report.archive) + ",\n";
  long counts[3] = {0, 0, 0};
  int64_t size = 0;
  int64_t good = 0;
  std::vector<std::string> rows;
  for (const SalvageRow& row : report.rows) {
    const std::vector<ByteRange> goodRanges = GoodRanges(row.outcome);
    // The status is the index, so the enumerators must keep the values Whole 0, Damaged 1 and
    // Missing 2 that the totals below read back.
    ++counts[static_cast<int>(row.outcome.status)];
    size += row.outcome.size;
    good += Sum(goodRanges);
    rows.push_back(RowJson(row, report.format != "arv-test", goodRanges));
  }
  out += "  \"entries\": " + JsonLines(rows) + ",\n";
  out += "  \"gaps\": " + GapsJson(report.gaps) + ",\n";
  out += "  \"totals\": {\"entries\": " + std::to_string(report.rows.size()) +
         ", \"whole\": " + std::to_string(counts[0]) +
         ", \"damaged\": " + std::to_string(counts[1]) +
         ", \"missing\": " + std::to_string(counts[2]) + ", \"size\": " + std::to_string(size) +
         ", \"goodBytes\": " + std::to_string(good) + "},\n";
  out += "  \"error\": " + JsonError(report.code) + "\n";
  out += "}\n";
  return out;
}

}  // namespace arv
