// Text that reaches a person or a program. Stored names are 8-bit text in the Windows character
// set and may hold any byte, so nothing from an archive is printed as it stands.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// A stored name for a terminal: UTF-8, with control characters and unassigned code points
// shown as '?'.
std::string TerminalName(std::string_view windowsText);

// A host path for a terminal: control characters and bytes that are not UTF-8 shown as '?'.
std::string TerminalPath(std::string_view hostText);

// A quoted JSON string of a stored name: converted to UTF-8, controls escaped.
std::string JsonName(std::string_view windowsText);

// A quoted JSON string of a host path; bytes that are not UTF-8 become U+FFFD.
std::string JsonPath(std::string_view hostText);

}  // namespace arv
