// Writes an archive of COUNT small stored entries F0000000.TXT, F0000001.TXT, ... of SIZE bytes
// each, all in one directory: the input of scripts/bench.sh's many-entry measurements, made
// without first putting that many files on disk.
// Usage: make_entries_archive ARCHIVE COUNT [SIZE]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "producer/archive_writer.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s ARCHIVE COUNT [SIZE]\n", argv[0]);
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  const long size = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 64;
  if (count <= 0 || count > 9999999 || size < 0) {
    std::fprintf(stderr, "%s: COUNT 1..9999999 and SIZE >= 0\n", argv[0]);
    return 2;
  }
  std::vector<ArchiveEntry> entries(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%07ld.TXT", i);
    ArchiveEntry& entry = entries[static_cast<std::size_t>(i)];
    entry.name = name;
    entry.data.resize(static_cast<std::size_t>(size));
    for (long j = 0; j < size; ++j) {
      entry.data[static_cast<std::size_t>(j)] = static_cast<uint8_t>('a' + (i + j) % 26);
    }
    entry.dateTime = 0x1EAB7000;
    entry.method = EntryMethod::Store;
  }
  const ArchiveResult result = WriteArchive(argv[1], entries, ArchiveOptions{});
  if (!result.ok) {
    std::fprintf(stderr, "%s: %s\n", argv[0], result.error.c_str());
    return 1;
  }
  return 0;
}
