// A disk image packed in a zip (also as .imz), 7z, gzip or xz file, read with libarchive into
// memory. An archive of several files is read when exactly one of them is named as a disk image
// is; the image inside may itself be an ImageDisk or Teledisk image.
#include <cctype>
#include <cstring>
#include <memory>

#include "platform/dos/archive_library.h"
#include "platform/dos/disk_containers.h"

namespace dos::detail {

namespace {

struct ArchiveCloser {
  const ArchiveLibrary* library;
  void operator()(archive* a) const { library->archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveCloser>;

bool StartsWith(const uint8_t* head, std::size_t size, const char* magic, std::size_t length) {
  return size >= length && std::memcmp(head, magic, length) == 0;
}

bool IsZip(const uint8_t* head, std::size_t size) {
  return StartsWith(head, size, "PK\3\4", 4);
}
bool IsBareStream(const uint8_t* head, std::size_t size) {
  return StartsWith(head, size, "\x1F\x8B", 2) || StartsWith(head, size,
                                                             "\xFD"
                                                             "7zXZ\0",
                                                             6);
}

bool NamedAsImage(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : {"img", "ima", "vfd", "dsk", "flp", "imd", "td0", "bin"}) {
    if (extension == known) return true;
  }
  return false;
}

// The library's reason, without the line end some of its reasons carry.
std::string ArchiveText(const ArchiveLibrary& lib, archive* a) {
  const char* text = lib.archive_error_string(a);
  std::string reason = text != nullptr ? text : "unreadable";
  while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) {
    reason.pop_back();
  }
  return reason.empty() ? "unreadable" : reason;
}

Archive OpenArchive(const ArchiveLibrary& lib, const std::vector<uint8_t>& file, bool bare) {
  Archive a(lib.archive_read_new(), ArchiveCloser{&lib});
  if (!a) return a;
  if (bare) {
    lib.archive_read_support_filter_gzip(a.get());
    lib.archive_read_support_filter_xz(a.get());
    lib.archive_read_support_format_raw(a.get());
  } else {
    lib.archive_read_support_format_zip(a.get());
    lib.archive_read_support_format_7zip(a.get());
  }
  // On failure the caller reads the error from the archive.
  lib.archive_read_open_memory(a.get(), file.data(), file.size());
  return a;
}

// The member's data, up to the limit: "" or what is wrong.
std::string ReadMember(const ArchiveLibrary& lib, archive* a, const std::string& name,
                       std::vector<uint8_t>& out) {
  out.clear();
  uint8_t buffer[65536];
  while (true) {
    const la_ssize_t got = lib.archive_read_data(a, buffer, sizeof buffer);
    if (got < 0) return name + ": " + ArchiveText(lib, a);
    if (got == 0) return {};
    if (out.size() + static_cast<std::size_t>(got) > kContainerLimit) {
      return name + " is larger than 64 MiB";
    }
    out.insert(out.end(), buffer, buffer + got);
  }
}

// A member the image may be: a regular file, or the one stream of a bare one.
bool Considered(const ArchiveLibrary& lib, archive_entry* entry, bool bare) {
  return bare || lib.archive_entry_filetype(entry) == AE_IFREG;
}

std::string MemberName(const ArchiveLibrary& lib, archive_entry* entry) {
  const char* name = lib.archive_entry_pathname(entry);
  return name != nullptr ? name : "data";
}

// First pass: the names of the members, and those named as a disk image.
std::string ListMembers(const ArchiveLibrary& lib, const std::vector<uint8_t>& file, bool bare,
                        std::vector<std::string>& files, std::vector<std::string>& images) {
  Archive a = OpenArchive(lib, file, bare);
  if (!a) return "out of memory";
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while ((status = lib.archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    if (!Considered(lib, entry, bare)) continue;
    files.push_back(MemberName(lib, entry));
    if (NamedAsImage(files.back())) images.push_back(files.back());
    if (lib.archive_entry_size_is_set(entry) &&
        static_cast<uint64_t>(lib.archive_entry_size(entry)) > kContainerLimit &&
        (bare || NamedAsImage(files.back()))) {
      return files.back() + " is larger than 64 MiB";
    }
  }
  if (status != ARCHIVE_EOF) return ArchiveText(lib, a.get());
  return {};
}

// The member that is the disk image: the only file, else the only one named as an image.
std::string ChooseMember(const std::vector<std::string>& files,
                         const std::vector<std::string>& images, std::string& chosen) {
  if (files.size() == 1) {
    chosen = files[0];
  } else if (images.size() == 1) {
    chosen = images[0];
  } else if (files.empty()) {
    return "no file inside";
  } else if (images.empty()) {
    return "no file named as a disk image (.img, .ima, .vfd, .dsk, .flp, .imd, .td0, .bin) "
           "among its " +
           std::to_string(files.size()) + " files";
  } else {
    return std::to_string(images.size()) + " files named as a disk image; one alone is read";
  }
  return {};
}

// Second pass: the chosen member's data.
std::string ReadChosen(const ArchiveLibrary& lib, const std::vector<uint8_t>& file, bool bare,
                       const std::string& chosen, std::vector<uint8_t>& member) {
  Archive a = OpenArchive(lib, file, bare);
  if (!a) return "out of memory";
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while ((status = lib.archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    if (!Considered(lib, entry, bare) || MemberName(lib, entry) != chosen) continue;
    if (std::string why = ReadMember(lib, a.get(), chosen, member); !why.empty()) return why;
    if (member.empty()) return chosen + " is empty";
    return {};
  }
  return status == ARCHIVE_EOF ? "no file inside" : ArchiveText(lib, a.get());
}

// A packed ImageDisk or Teledisk image is one more layer; a packed archive is not opened.
std::string DecodeMember(const std::string& chosen, std::vector<uint8_t>& member,
                         DecodedDisk& out) {
  for (const ContainerKind& kind : ContainerKinds()) {
    if (kind.decode == DecodePackedImage || !kind.recognises(member.data(), member.size()))
      continue;
    if (std::string why = kind.decode(member, out); !why.empty()) {
      return chosen + ": " + kind.name + ": " + why;
    }
    return {};
  }
  out = DecodedDisk{};
  out.bytes = std::move(member);
  return {};
}

}  // namespace

bool IsPackedImage(const uint8_t* head, std::size_t size) {
  return IsZip(head, size) || IsBareStream(head, size) ||
         StartsWith(head, size, "7z\xBC\xAF\x27\x1C", 6);
}

std::string DecodePackedImage(const std::vector<uint8_t>& file, DecodedDisk& out) {
  std::string loadWhy;
  const ArchiveLibrary* library = LoadArchiveLibrary(loadWhy);
  if (library == nullptr) return loadWhy;
  const bool bare = IsBareStream(file.data(), file.size());
  std::vector<std::string> files, images;
  if (std::string why = ListMembers(*library, file, bare, files, images); !why.empty()) return why;
  std::string chosen;
  if (std::string why = ChooseMember(files, images, chosen); !why.empty()) return why;
  std::vector<uint8_t> member;
  if (std::string why = ReadChosen(*library, file, bare, chosen, member); !why.empty()) return why;
  return DecodeMember(chosen, member, out);
}

}  // namespace dos::detail
