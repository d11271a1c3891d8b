// The names `arv create` stores: every component of a file's path, relative to what the user
// named, as a DOS 8.3 name in upper case, joined with backslashes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr std::size_t kStoredNameLimit = 255;

// Why a component is no DOS name, or nullptr when it is one (in either case).
const char* DosNameFault(std::string_view component);

// The stored name of a path given as its components (outermost first); empty with `why` set
// when a component does not fit 8.3 or the whole name is too long.
std::string StoredName(const std::vector<std::string>& components, std::string& why);

}  // namespace arv
