/*
 * Turns host files into archive entries, either whole in memory or through a reader that hands out
 * pieces. Both ways accept regular files only and take the date from the modification time,
 * clamped before its conversion to DOS form. The reader's other methods work on the handle that
 * Open leaves in file_, so they need a successful Open first. Open also keeps the file's status,
 * which Unchanged later compares with the current one.
 */
#include "producer/host_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "fileservices/file_primitives.h"
#include "platform/dos.h"
#include "platform/dos_stamp.h"
#include "producer/source_date.h"

namespace {

// The attributes of the file at `hostPath` as the DOS services see them, read through a
// descriptor so that they are the file's and not a link's. Never waits on a FIFO.
std::optional<uint8_t> AttributesAt(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<uint8_t> attributes = dos::HostAttributes(fd);
  close(fd);
  return attributes;
}

}  // namespace

bool ReadHostAttributes(const std::string& hostPath, uint8_t& attributes) {
  const std::optional<uint8_t> found = AttributesAt(hostPath);
  if (!found) return false;
  attributes = *found;
  return true;
}

bool LoadHostEntry(const std::string& hostPath, const std::string& storedName, ArchiveEntry& entry,
                   std::string& error) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is accepted and described by its
  // target.
  if (stat(hostPath.c_str(), &info) != 0) {
    error = hostPath + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = hostPath + ": not a regular file";
    return false;
  }
  try {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
      error = hostPath + ": " + std::strerror(errno);
      return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (in.bad()) {
      error = hostPath + ": read failed";
      return false;
    }
    // The entry is first touched here, with the data already in memory, so the failure returns
    // above leave it as it was.
    entry.name = storedName;
    entry.data = std::move(data);
    // Unreadable attributes do not fail the load, whereas HostFileReader::Open gives up in that
    // case.
    entry.attributes = AttributesAt(hostPath).value_or(kAttrArchive);
    entry.dateTime = DosDateTimeFromHost(ClampToSourceDate(info.st_mtime));
    entry.method = EntryMethod::Default;
  } catch (const std::bad_alloc&) {
    error = hostPath + ": out of memory";
    return false;
  }
  return true;
}

HostFileReader::~HostFileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool HostFileReader::Open(const std::string& hostPath, const std::string& storedName,
                          StreamEntry& entry, std::string& error) {
  if (file_ != nullptr) std::fclose(file_);
  path_ = hostPath;
  struct stat info {};
  // Looked at before opening, so that a FIFO is refused rather than waited on.
  if (stat(hostPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = hostPath + ": not a regular file";
    return false;
  }
  file_ = std::fopen(hostPath.c_str(), "rb");
  // If the stat above failed, control still gets here and fopen supplies the error. fstat then
  // replaces info with the status of the file actually opened.
  if (file_ == nullptr || fstat(fileno(file_), &info) != 0) {
    error = hostPath + ": " + std::strerror(errno);
    return false;
  }
  // Tested again because the path may have come to name something else between stat and fopen.
  if (!S_ISREG(info.st_mode)) {
    error = hostPath + ": not a regular file";
    return false;
  }
  opened_ = info;
  entry.name = storedName;
  const std::optional<uint8_t> attributes = dos::HostAttributes(fileno(file_));
  if (!attributes) {
    error = hostPath + ": " + std::strerror(errno);
    return false;
  }
  entry.attributes = *attributes;
  entry.dateTime = DosDateTimeFromHost(ClampToSourceDate(info.st_mtime));
  entry.method = EntryMethod::Default;
  return true;
}

bool HostFileReader::Unchanged(std::string& why) {
  struct stat now {};
  if (fstat(fileno(file_), &now) != 0) {
    why = path_ + ": " + std::strerror(errno);
    failed_ = true;
    return false;
  }
  // Every write moves the change time, even one that sets the modification time back.
  auto same = [](const timespec& a, const timespec& b) {
    // Nanoseconds count too, so a change within the same second can still show.
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (now.st_size == opened_.st_size && same(now.st_mtim, opened_.st_mtim) &&
      same(now.st_ctim, opened_.st_ctim)) {
    return true;
  }
  why = path_ + ": changed while it was read";
  failed_ = true;
  return false;
}

bool HostFileReader::Read(uint8_t* into, std::size_t room, std::size_t& got, std::string& why) {
  got = std::fread(into, 1, room, file_);
  // The end of the file is a success with got at 0. A read that fails after delivering some bytes
  // also returns true; the stream's error flag stays set, so a following call that gets nothing
  // reports it.
  if (got == 0 && std::ferror(file_)) {
    why = path_ + ": " + std::strerror(errno);
    failed_ = true;
    return false;
  }
  return true;
}

bool HostFileReader::Rewind(std::string& why) {
  // fseek also clears the end-of-file mark, so reading can start over after a complete pass, and
  // unlike rewind it returns a status.
  if (std::fseek(file_, 0, SEEK_SET) != 0) {
    why = path_ + ": " + std::strerror(errno);
    failed_ = true;
    return false;
  }
  return true;
}
