// libarchive's functions that packed images use, reached through the library loaded on first
// use rather than linked, so that a run which opens no packed image never maps it.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace dos::detail {

#define DOS_ARCHIVE_FUNCTIONS(X)      \
  X(archive_read_new)                 \
  X(archive_read_free)                \
  X(archive_read_support_filter_gzip) \
  X(archive_read_support_filter_xz)   \
  X(archive_read_support_format_raw)  \
  X(archive_read_support_format_zip)  \
  X(archive_read_support_format_7zip) \
  X(archive_read_open_memory)         \
  X(archive_read_next_header)         \
  X(archive_read_data)                \
  X(archive_error_string)             \
  X(archive_entry_filetype)           \
  X(archive_entry_pathname)           \
  X(archive_entry_size_is_set)        \
  X(archive_entry_size)

struct ArchiveLibrary {
#define DOS_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
  DOS_ARCHIVE_FUNCTIONS(DOS_ARCHIVE_MEMBER)
#undef DOS_ARCHIVE_MEMBER
};

// The library, loaded once for the process; null with `why` set when it cannot be loaded.
const ArchiveLibrary* LoadArchiveLibrary(std::string& why);

}  // namespace dos::detail
