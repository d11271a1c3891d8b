/*
 * Turns the archive writer's result into a record per entry, and formats such records as text
 * lines or as one JSON document. CreatedEntries joins the input files with the sizes and pieces of
 * the result; the formatters then work from its records, gathered in a CreateReport for the
 * summary and the JSON. Text is returned to the caller, and nothing is printed here.
 */
#include "tools/arv/create/create_report.h"

#include <algorithm>

#include "archive/headers.h"
#include "tools/arv/output/json_document.h"
#include "tools/arv/output/listing_format.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

const char* MethodName(const CreatedEntry& entry) {
  return entry.compressed ? "compressed" : "stored";
}

// Sums in 64 bits, as two entries near the format's limit of 2147483647 bytes already overflow a
// signed 32-bit total.
void Totals(const CreateReport& report, int64_t& packed, int64_t& unpacked) {
  packed = 0;
  unpacked = 0;
  for (const CreatedEntry& entry : report.entries) {
    packed += entry.packedSize;
    unpacked += entry.unpackedSize;
  }
}

std::string JsonPathList(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> values;
  for (const std::filesystem::path& path : paths) values.push_back(JsonPath(path.string()));
  return JsonInline(values);
}

std::string EntryJson(const CreatedEntry& entry) {
  // JsonName takes names in the code page and JsonPath takes host paths, so the two must not be
  // swapped. Both give the whole value, quotes included; the method is one of two fixed words and
  // is quoted in place.
  std::string out = "{\"name\": " + JsonName(entry.stored);
  out += ", \"source\": " + JsonPath(entry.host.string());
  out += std::string(", \"method\": \"") + MethodName(entry) + "\"";
  out += ", \"packedSize\": " + std::to_string(entry.packedSize);
  out += ", \"unpackedSize\": " + std::to_string(entry.unpackedSize);
  out += ", \"ratio\": " + JsonRatio(entry.packedSize, entry.unpackedSize);
  out += ", \"firstDisk\": " + std::to_string(entry.firstDisk);
  return out + ", \"lastDisk\": " + std::to_string(entry.lastDisk) + "}";
}

}  // namespace

std::vector<CreatedEntry> CreatedEntries(const std::vector<InputFile>& files,
                                         const ArchiveResult& result) {
  // Index i stands for the same file in both lists, and the shorter list sets how many entries are
  // reported.
  std::vector<CreatedEntry> created(std::min(files.size(), result.unpackedSizes.size()));
  for (std::size_t i = 0; i < created.size(); ++i) {
    created[i].stored = files[i].stored;
    created[i].host = files[i].host;
    created[i].unpackedSize = result.unpackedSizes[i];
  }
  for (const PieceLayout& piece : result.pieces) {
    if (piece.entry >= created.size()) continue;
    CreatedEntry& entry = created[piece.entry];
    // 0 means no piece seen yet. Pieces of 700 bytes on disk 1 and 300 on disk 2 give firstDisk 1,
    // lastDisk 2 and packedSize 1000. Since lastDisk is overwritten each time, this relies on an
    // entry's pieces coming in disk order.
    if (entry.firstDisk == 0) entry.firstDisk = piece.diskNumber;
    entry.lastDisk = piece.diskNumber;
    entry.packedSize += piece.dataSize;
    // The flags of the entry's last piece decide; an entry without pieces stays "stored".
    entry.compressed = (piece.flags & MethodCompressed) != 0;
  }
  return created;
}

std::string AddingLine(const CreatedEntry& entry) {
  std::string line = "adding: " + TerminalName(entry.stored) + " (" + MethodName(entry);
  if (entry.compressed) line += " to " + FormatRatio(entry.packedSize, entry.unpackedSize);
  return line + ")";
}

std::string ShortNameLine(const NameMapping& mapping) {
  return "short name: " + TerminalPath(mapping.host.string()) + " -> " +
         TerminalName(mapping.stored);
}

std::string SummaryLine(const CreateReport& report) {
  int64_t packed = 0;
  int64_t unpacked = 0;
  Totals(report, packed, unpacked);
  const std::size_t count = report.entries.size();
  // The ratio comes from the sums, not from the entries' own ratios: 10 of 100 and 900 of 900
  // bytes make 910 of 1000, 91.0%.
  std::string line = report.archive + ": " + std::to_string(count) +
                     (count == 1 ? " entry" : " entries") + ", " + std::to_string(packed) + " of " +
                     std::to_string(unpacked) + " bytes (" + FormatRatio(packed, unpacked) + ")";
  if (report.volumes.size() > 1) line += ", " + std::to_string(report.volumes.size()) + " disks";
  return line;
}

std::string FormatCreateJson(const CreateReport& report) {
  std::string out = "{\n";
  out += "  \"format\": \"arv-create\",\n";
  out += "  \"version\": 1,\n";
  out += "  \"archive\": " + JsonPath(report.archive) + ",\n";
  out += "  \"volumes\": " + JsonPathList(report.volumes) + ",\n";
  std::vector<std::string> entries;
  for (const CreatedEntry& entry : report.entries) entries.push_back(EntryJson(entry));
  out += "  \"entries\": " + JsonLines(entries) + ",\n";
  std::vector<std::string> mappings;
  for (const NameMapping& mapping : report.mappings) {
    mappings.push_back("{\"source\": " + JsonPath(mapping.host.string()) +
                       ", \"name\": " + JsonName(mapping.stored) + "}");
  }
  out += "  \"shortNames\": " + JsonLines(mappings) + ",\n";
  out += "  \"removedVolumes\": " + JsonPathList(report.removedVolumes) + ",\n";
  int64_t packed = 0;
  int64_t unpacked = 0;
  Totals(report, packed, unpacked);
  // Here "disks" is given even when it is 1, while SummaryLine names disks only from two up. As
  // the last member, the totals take no comma after them.
  out += "  \"totals\": {\"entries\": " + std::to_string(report.entries.size()) +
         ", \"packedSize\": " + std::to_string(packed) +
         ", \"unpackedSize\": " + std::to_string(unpacked) +
         ", \"disks\": " + std::to_string(report.volumes.size()) + "}\n";
  out += "}\n";
  return out;
}

}  // namespace arv
