// Where the archive of a self-contained program begins, so that it opens as it is named, as a
// self-extracting file does elsewhere: the offset its configuration block records, or else the
// one volume header that stands right after the end of the program's own image (ELF, PE or
// DOS MZ).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace arv {

// nullopt when the file begins with an archive, or no appended archive can be found.
std::optional<int64_t> FindAppendedArchive(const std::string& path);

}  // namespace arv
