// The names `arv create` stores: every component of a file's path, relative to what the user
// named, as a DOS 8.3 name in upper case, joined with backslashes and encoded in the code page.
// One rule says which names DOS can hold, for every command: `create` refuses (or shortens) the
// others, `extract` refuses to write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr std::size_t kStoredNameLimit = 255;

// Why a component (UTF-8 text) is no DOS name, or nullopt when it is one (in either case).
// Limits count characters; a character outside ASCII must be one the code page holds. Names
// ending in a blank or a dot and names with nothing before the dot (.HIDDEN) are no DOS names.
std::optional<std::string> DosNameFault(std::string_view component);

// The stored name (code-page bytes) of a path given as its UTF-8 components (outermost first);
// empty with `why` set when a component does not fit 8.3 or the whole name is too long.
std::string StoredName(const std::vector<std::string>& components, std::string& why);

}  // namespace arv
