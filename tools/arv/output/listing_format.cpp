#include "tools/arv/output/listing_format.h"

#include <cinttypes>
#include <cstdio>

#include "fileservices/error_texts.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/stamp_text.h"

namespace arv {
namespace {

std::string Hex8(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08" PRIX32, value);
  return text;
}

std::string DiskSpan(const EntryRow& row) {
  if (row.pieces < 2) return "-";
  if (row.firstDisk == row.lastDisk) return std::to_string(row.firstDisk);
  return std::to_string(row.firstDisk) + "-" + std::to_string(row.lastDisk);
}

std::string TableLine(const char* method, const std::string& packed, const std::string& unpacked,
                      const std::string& ratio, const std::string& crc, const std::string& date,
                      const std::string& time, const std::string& attributes,
                      const std::string& disks, const std::string& name) {
  char line[160];
  std::snprintf(line, sizeof line, "%-10s %10s %10s %7s  %-8s  %-10s %-8s  %-4s  %-5s  ", method,
                packed.c_str(), unpacked.c_str(), ratio.c_str(), crc.c_str(), date.c_str(),
                time.c_str(), attributes.c_str(), disks.c_str());
  return line + name + "\n";
}

}  // namespace

std::string FormatRatio(int64_t packedSize, int64_t unpackedSize) {
  if (unpackedSize <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                100.0 * static_cast<double>(packedSize) / static_cast<double>(unpackedSize));
  return text;
}

std::string FormatListingTable(const Listing& listing) {
  std::string out = TableLine("Method", "Packed", "Unpacked", "Ratio", "PackCRC", "Date", "Time",
                              "Attr", "Disks", "Name");
  int64_t packed = 0;
  int64_t unpacked = 0;
  for (const EntryRow& row : listing.rows) {
    std::string name = TerminalName(row.name);
    if (!row.complete) name += "  (incomplete)";
    out += TableLine(
        row.method.c_str(), std::to_string(row.packedSize), std::to_string(row.unpackedSize),
        FormatRatio(row.packedSize, row.unpackedSize), Hex8(row.crc), FormatDosDate(row.dateTime),
        FormatDosTime(row.dateTime), AttributeLetters(row.attributes), DiskSpan(row), name);
    packed += row.packedSize;
    unpacked += row.unpackedSize;
  }
  out += std::string(79, '-') + "\n";
  std::string count =
      std::to_string(listing.rows.size()) + (listing.rows.size() == 1 ? " entry" : " entries");
  out += TableLine("", std::to_string(packed), std::to_string(unpacked),
                   FormatRatio(packed, unpacked), "", "", "", "", "", count);
  return out;
}

std::string FormatListingJson(const Listing& listing, const std::string& archive,
                              int32_t startOffset) {
  std::string out = "{\n";
  out += "  \"format\": \"arv-list\",\n";
  out += "  \"version\": 2,\n";
  out += "  \"archive\": " + JsonPath(archive) + ",\n";
  out += "  \"offset\": " + std::to_string(startOffset) + ",\n";
  out += "  \"entries\": [";
  int64_t packed = 0;
  int64_t unpacked = 0;
  const char* separator = "\n";
  for (const EntryRow& row : listing.rows) {
    char ratio[32] = "null";
    if (row.unpackedSize > 0) {
      std::snprintf(ratio, sizeof ratio, "%.4f",
                    static_cast<double>(row.packedSize) / static_cast<double>(row.unpackedSize));
    }
    out += separator;
    out += "    {\"name\": " + JsonName(row.name);
    out += ", \"method\": \"" + row.method + "\"";
    out += ", \"packedSize\": " + std::to_string(row.packedSize);
    out += ", \"unpackedSize\": " + std::to_string(row.unpackedSize);
    out += std::string(", \"ratio\": ") + ratio;
    out += ", \"crc\": \"" + Hex8(row.crc) + "\"";
    out += ", \"date\": \"" + FormatDosDate(row.dateTime) + "\"";
    out += ", \"time\": \"" + FormatDosTime(row.dateTime) + "\"";
    out += ", \"dateTime\": " + std::to_string(row.dateTime);
    out += ", \"attributes\": \"" + AttributeLetters(row.attributes) + "\"";
    out += ", \"attributeByte\": " + std::to_string(row.attributes);
    out += ", \"pieces\": " + std::to_string(row.pieces);
    out += ", \"firstDisk\": " + std::to_string(row.firstDisk);
    out += ", \"lastDisk\": " + std::to_string(row.lastDisk);
    out += std::string(", \"complete\": ") + (row.complete ? "true" : "false");
    const char* program = ProgramKindName(row.program);
    out += std::string(", \"program\": ") + (program ? "\"" + std::string(program) + "\"" : "null");
    out += "}";
    separator = ",\n";
    packed += row.packedSize;
    unpacked += row.unpackedSize;
  }
  out += listing.rows.empty() ? "],\n" : "\n  ],\n";
  out += "  \"totals\": {\"entries\": " + std::to_string(listing.rows.size()) +
         ", \"packedSize\": " + std::to_string(packed) +
         ", \"unpackedSize\": " + std::to_string(unpacked) + "},\n";
  if (listing.code == 0) {
    out += "  \"error\": null\n";
  } else {
    out += "  \"error\": {\"code\": " + std::to_string(listing.code) +
           ", \"text\": " + JsonName(ErrorText(listing.code)) + "}\n";
  }
  out += "}\n";
  return out;
}

}  // namespace arv
