// Archives for the arv tests, made by the archive writer at test time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "producer/archive_writer.h"
#include "support/temp_dir.h"

namespace arvtest {

// DOS date 1995-06-15, time 12:34:56.
inline constexpr uint32_t kStamp =
    ((uint32_t{1995 - 1980} << 9 | 6 << 5 | 15) << 16) | (12 << 11 | 34 << 5 | 56 / 2);

inline ArchiveEntry Entry(std::string name, const std::string& data,
                          EntryMethod method = EntryMethod::Store, uint8_t attributes = 0x20) {
  ArchiveEntry entry;
  entry.name = std::move(name);
  entry.data.assign(data.begin(), data.end());
  entry.attributes = attributes;
  entry.dateTime = kStamp;
  entry.method = method;
  return entry;
}

// Bytes that differ from position to position, the same on every run.
inline std::string Pattern(std::size_t size, uint32_t seed = 1) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (char& c : out) {
    x = x * 1103515245u + 12345;
    c = static_cast<char>(x >> 23);
  }
  return out;
}

inline std::string Repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

inline std::vector<std::vector<uint8_t>> Build(const std::vector<ArchiveEntry>& entries,
                                               int64_t volumeSize = 0) {
  ArchiveOptions options;
  options.volumeSize = volumeSize;
  std::vector<std::vector<uint8_t>> volumes;
  ArchiveResult result = BuildArchive(entries, options, volumes);
  if (!result.ok) volumes.clear();
  return volumes;
}

inline std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Volume k goes to directory/disk<k>/name; the path of the first volume.
inline std::filesystem::path WriteDisks(const std::filesystem::path& directory,
                                        const std::string& name,
                                        const std::vector<std::vector<uint8_t>>& volumes) {
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    WriteHostFile(directory / ("disk" + std::to_string(i + 1)) / name, Text(volumes[i]));
  }
  return directory / "disk1" / name;
}

// The archive of the listing goldens: both methods, attributes, an empty entry, an entry
// split over two disks, and a stored name with a control character and a high byte.
inline std::vector<std::vector<uint8_t>> GoldenVolumes() {
  std::vector<ArchiveEntry> entries = {
      // No three characters repeat, so every encoder codes the same literals.
      Entry("README.TXT", "Read me first.\r\n", EntryMethod::Compress),
      Entry("SETUPMN.EXE", Pattern(3000, 2), EntryMethod::Store, 0x21),
      Entry("DATA\\BIG.DAT", Pattern(6000, 3)),
      Entry("EMPTY.TXT", "", EntryMethod::Store, 0x27),
      Entry("ODD\x01N\xE9.TXT", "odd\r\n"),
  };
  return Build(entries, 5000);
}

}  // namespace arvtest
