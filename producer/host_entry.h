// Entries made from host files: their bytes, DOS attributes and DOS date and time.
#pragma once

#include <cstdint>
#include <string>

#include "producer/archive_writer.h"

// The DOS attribute byte for a host file: archive for every file, read-only when its owner may
// not write it, directory for a directory. False when the file cannot be examined.
bool ReadHostAttributes(const std::string& hostPath, uint8_t& attributes);

// Loads `hostPath` as an entry stored under `storedName`, with the file's attributes and its
// modification time as the DOS date and time (local time). False with `error` set on failure.
bool LoadHostEntry(const std::string& hostPath, const std::string& storedName, ArchiveEntry& entry,
                   std::string& error);
