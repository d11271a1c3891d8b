// Entries made from host files: their bytes, DOS attributes and DOS date and time.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "producer/archive_writer.h"

// The DOS attribute byte of a host file or directory, as the DOS services report it (hidden and
// system kept, see dos::HostAttributes). False when it cannot be examined.
bool ReadHostAttributes(const std::string& hostPath, uint8_t& attributes);

// Loads `hostPath` as an entry stored under `storedName`, with the file's attributes and its
// modification time as the DOS date and time (local time, held to SOURCE_DATE_EPOCH). False with
// `error` set on failure.
bool LoadHostEntry(const std::string& hostPath, const std::string& storedName, ArchiveEntry& entry,
                   std::string& error);

// A host file read in pieces for ArchiveStream.
class HostFileReader : public EntryReader {
 public:
  HostFileReader() = default;
  ~HostFileReader() override;
  HostFileReader(const HostFileReader&) = delete;
  HostFileReader& operator=(const HostFileReader&) = delete;

  // Opens `hostPath` and describes it as an entry stored under `storedName`, like LoadHostEntry
  // without reading it. False with `error` set.
  bool Open(const std::string& hostPath, const std::string& storedName, StreamEntry& entry,
            std::string& error);
  bool Read(uint8_t* into, std::size_t room, std::size_t& got, std::string& why) override;
  bool Rewind(std::string& why) override;
  // Size, modification and change time as at Open; "PATH: changed while it was read" if not.
  bool Unchanged(std::string& why) override;
  bool failed() const { return failed_; }  // a read, rewind or the change test failed

 private:
  bool failed_ = false;
  std::string path_;
  std::FILE* file_ = nullptr;
  struct stat opened_ {};
};
