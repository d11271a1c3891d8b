// Text that reaches a person or a program. Stored names are bytes in the run's DOS code page
// (code_page.h) and may hold any byte, so nothing from an archive is printed as it stands.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// A stored name for a terminal: decoded to UTF-8, with control characters and bytes the code
// page does not define shown as '?'.
std::string TerminalName(std::string_view stored);

// A host path for a terminal: control characters and bytes that are not UTF-8 shown as '?'.
std::string TerminalPath(std::string_view hostText);

// A quoted JSON string of a stored name: decoded to UTF-8, controls escaped, undefined bytes
// U+FFFD.
std::string JsonName(std::string_view stored);

// A quoted JSON string of a host path; bytes that are not UTF-8 become U+FFFD.
std::string JsonPath(std::string_view hostText);

}  // namespace arv
