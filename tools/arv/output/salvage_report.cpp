#include "tools/arv/output/salvage_report.h"

#include <algorithm>
#include <cstdio>

#include "fileservices/error_texts.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "\"%08X\"", value);
  return text;
}

std::string Ranges(const std::vector<ByteRange>& ranges) {
  std::string out = "[";
  const char* separator = "";
  for (const ByteRange& range : ranges) {
    out += separator;
    out += "{\"offset\": " + std::to_string(range.offset) +
           ", \"length\": " + std::to_string(range.length) + "}";
    separator = ", ";
  }
  return out + "]";
}

std::string ErrorObject(uint16_t code) {
  if (code == 0) return "null";
  return "{\"code\": " + std::to_string(code) + ", \"text\": " + JsonName(ErrorText(code)) + "}";
}

int64_t Sum(const std::vector<ByteRange>& ranges) {
  int64_t total = 0;
  for (const ByteRange& range : ranges) total += range.length;
  return total;
}

}  // namespace

std::vector<ByteRange> GoodRanges(const SalvageOutcome& outcome) {
  std::vector<ByteRange> good;
  if (outcome.suspect) return good;
  int64_t at = 0;
  auto keep = [&](int64_t end) {
    end = std::min(end, outcome.written);
    if (end > at) good.push_back({at, end - at});
  };
  for (const ByteRange& lost : outcome.missing) {
    keep(lost.offset);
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
  return "damaged";
}

std::string GapText(const SalvageGap& gap) {
  return "disk " + std::to_string(gap.disk) + ": bytes " + std::to_string(gap.bytes.offset) +
         " to " + std::to_string(gap.bytes.offset + gap.bytes.length - 1) +
         " hold no readable block: the entries there are lost";
}

std::string FormatSalvageJson(const SalvageReport& report) {
  std::string out = "{\n";
  out += "  \"format\": \"" + report.format + "\",\n";
  out += "  \"version\": 1,\n";
  out += "  \"archive\": " + JsonPath(report.archive) + ",\n";
  out += "  \"entries\": [";
  const char* separator = "\n";
  long counts[3] = {0, 0, 0};
  int64_t size = 0;
  int64_t good = 0;
  for (const SalvageRow& row : report.rows) {
    const SalvageOutcome& o = row.outcome;
    const std::vector<ByteRange> goodRanges = GoodRanges(o);
    ++counts[static_cast<int>(o.status)];
    size += o.size;
    good += Sum(goodRanges);
    out += separator;
    out += "    {\"name\": " + JsonName(row.name);
    out += std::string(", \"status\": \"") + StatusName(o.status) + "\"";
    if (report.format != "arv-test") {
      out += ", \"file\": " + (row.file ? JsonPath(*row.file) : std::string("null"));
    }
    out += std::string(", \"method\": \"") + (o.compressed ? "compressed" : "stored") + "\"";
    out += ", \"size\": " + std::to_string(o.size);
    out += ", \"written\": " + std::to_string(o.written);
    out += ", \"good\": " + Ranges(goodRanges);
    out += ", \"bad\": " + Ranges(o.missing);
    out += std::string(", \"suspect\": ") + (o.suspect ? "true" : "false");
    out += ", \"expectedCrc\": " + (o.finalSeen ? Hex(o.expectedCrc) : std::string("null"));
    out += ", \"foundCrc\": " + (o.crcRead ? Hex(o.foundCrc) : std::string("null"));
    out += ", \"firstBadOffset\": " +
           (o.firstBad >= 0 ? std::to_string(o.firstBad) : std::string("null"));
    out += ", \"error\": " + ErrorObject(o.code);
    if (!row.note.empty()) out += ", \"note\": " + JsonPath(row.note);
    if (!row.hashes.empty()) out += ", \"hashes\": " + row.hashes;
    out += "}";
    separator = ",\n";
  }
  out += report.rows.empty() ? "],\n" : "\n  ],\n";
  out += "  \"gaps\": [";
  separator = "";
  for (const SalvageGap& gap : report.gaps) {
    out += separator;
    out += "{\"disk\": " + std::to_string(gap.disk) +
           ", \"offset\": " + std::to_string(gap.bytes.offset) +
           ", \"length\": " + std::to_string(gap.bytes.length) + "}";
    separator = ", ";
  }
  out += "],\n";
  out += "  \"totals\": {\"entries\": " + std::to_string(report.rows.size()) +
         ", \"whole\": " + std::to_string(counts[0]) +
         ", \"damaged\": " + std::to_string(counts[1]) +
         ", \"missing\": " + std::to_string(counts[2]) + ", \"size\": " + std::to_string(size) +
         ", \"goodBytes\": " + std::to_string(good) + "},\n";
  out += "  \"error\": " + ErrorObject(report.code) + "\n";
  out += "}\n";
  return out;
}

}  // namespace arv
