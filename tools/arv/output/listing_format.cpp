/*
 * Lays out a listing as a fixed-width table or as one JSON document. Both formatters go through
 * the rows once, adding the sizes up in 64 bits, and close with totals made from those sums.
 * Heading, rows and total line of the table all pass through TableLine, which keeps their columns
 * aligned. Names are cleaned for the terminal in the table and escaped in the document, and only
 * the document carries the listing's error code.
 */
#include "tools/arv/output/listing_format.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/arv/output/json_document.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/stamp_text.h"

namespace arv {
namespace {

// An entry in fewer than two pieces shows "-", several pieces on one disk show that disk alone,
// and pieces on disks 2 to 4 show "2-4".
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
  // The columns and their gaps take 86 characters when no value exceeds its width. Widths are
  // minimums, so a longer value shifts the rest of its line, and snprintf cuts at the buffer's
  // end. The name has no such bound and is therefore added outside the buffer.
  std::snprintf(line, sizeof line, "%-10s %10s %10s %7s  %-8s  %-10s %-8s  %-4s  %-5s  ", method,
                packed.c_str(), unpacked.c_str(), ratio.c_str(), crc.c_str(), date.c_str(),
                time.c_str(), attributes.c_str(), disks.c_str());
  return line + name + "\n";
}

// One entry's object in the document.
std::string EntryJson(const EntryRow& row) {
  // Only the name is escaped. The method, date, time and attribute texts are put between quotes as
  // they are, so they must not contain quotes or backslashes.
  std::string out = "{\"name\": " + JsonName(row.name);
  out += ", \"method\": \"" + row.method + "\"";
  out += ", \"packedSize\": " + std::to_string(row.packedSize);
  out += ", \"unpackedSize\": " + std::to_string(row.unpackedSize);
  out += ", \"ratio\": " + JsonRatio(row.packedSize, row.unpackedSize);
  out += ", \"crc\": \"" + CrcText(row.crc) + "\"";
  out += ", \"date\": \"" + FormatDosDate(row.dateTime) + "\"";
  out += ", \"time\": \"" + FormatDosTime(row.dateTime) + "\"";
  out += ", \"dateTime\": " + std::to_string(row.dateTime);
  out += ", \"attributes\": \"" + AttributeLetters(row.attributes) + "\"";
  out += ", \"attributeByte\": " + std::to_string(row.attributes);
  out += ", \"pieces\": " + std::to_string(row.pieces);
  out += ", \"firstDisk\": " + std::to_string(row.firstDisk);
  out += ", \"lastDisk\": " + std::to_string(row.lastDisk);
  out += std::string(", \"complete\": ") + (row.complete ? "true" : "false");
  // The pointer may be null, which becomes JSON null; it is tested before a std::string is built
  // from it, as that needs a real string.
  const char* program = ProgramKindName(row.program);
  out += std::string(", \"program\": ") + (program ? "\"" + std::string(program) + "\"" : "null");
  return out + "}";
}

}  // namespace

std::string FormatRatio(int64_t packedSize, int64_t unpackedSize) {
  if (unpackedSize <= 0) return "-";
  char text[32];
  // 271 of 1000 gives "27.1%"; an entry that grew in packing shows more than 100%.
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
    // Added after the cleaning and in the last column, so the mark moves no other column.
    if (!row.complete) name += "  (incomplete)";
    out +=
        TableLine(row.method.c_str(), std::to_string(row.packedSize),
                  std::to_string(row.unpackedSize), FormatRatio(row.packedSize, row.unpackedSize),
                  CrcText(row.crc), FormatDosDate(row.dateTime), FormatDosTime(row.dateTime),
                  AttributeLetters(row.attributes), DiskSpan(row), name);
    packed += row.packedSize;
    unpacked += row.unpackedSize;
  }
  out += std::string(79, '-') + "\n";
  std::string count =
      std::to_string(listing.rows.size()) + (listing.rows.size() == 1 ? " entry" : " entries");
  // The ratio comes from the sums and is no average of the rows: 10 of 100 and 900 of 1000 give
  // 910 of 1100, or 82.7%, not 50%.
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
  int64_t packed = 0;
  int64_t unpacked = 0;
  std::vector<std::string> entries;
  for (const EntryRow& row : listing.rows) {
    entries.push_back(EntryJson(row));
    packed += row.packedSize;
    unpacked += row.unpackedSize;
  }
  // The objects are gathered first because JsonLines sets commas only between them; a listing
  // without rows gives "[]".
  out += "  \"entries\": " + JsonLines(entries) + ",\n";
  out += "  \"totals\": {\"entries\": " + std::to_string(listing.rows.size()) +
         ", \"packedSize\": " + std::to_string(packed) +
         ", \"unpackedSize\": " + std::to_string(unpacked) + "},\n";
  // A failure is written beside whatever rows the listing holds, so the entries alone do not tell
  // a reader whether the listing succeeded. As the last member, this one takes no comma.
  out += "  \"error\": " + JsonError(listing.code) + "\n";
  out += "}\n";
  return out;
}

}  // namespace arv
