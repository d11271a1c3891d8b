// What `arv create` tells about the archive it wrote: a line per entry for -v, and one JSON
// document for --json (schema in the man page).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "producer/archive_writer.h"
#include "tools/arv/create/create_inputs.h"

namespace arv {

struct CreatedEntry {
  std::string stored;
  std::filesystem::path host;
  bool compressed = false;
  int64_t packedSize = 0;
  int64_t unpackedSize = 0;
  uint16_t firstDisk = 0;
  uint16_t lastDisk = 0;
};

struct CreateReport {
  std::string archive;  // as the user named it
  std::vector<std::filesystem::path> volumes;
  std::vector<CreatedEntry> entries;
  std::vector<NameMapping> mappings;
  std::vector<std::filesystem::path> removedVolumes;
};

// Each file's outcome, from where its pieces went.
std::vector<CreatedEntry> CreatedEntries(const std::vector<InputFile>& files,
                                         const ArchiveResult& result);

// "adding: DOCS\README.TXT (compressed to 41.2%)", "adding: LOGO.BMP (stored)".
std::string AddingLine(const CreatedEntry& entry);

// "short name: docs/Read me first.txt -> DOCS\README~1.TXT".
std::string ShortNameLine(const NameMapping& mapping);

// "OUT.ARV: 3 entries, 1200 of 5000 bytes (24.0%), 2 disks".
std::string SummaryLine(const CreateReport& report);

std::string FormatCreateJson(const CreateReport& report);

}  // namespace arv
