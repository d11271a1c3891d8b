// Packed DOS date and time (date in the high word) and the DOS attribute byte, as people read
// them.
#pragma once

#include <cstdint>
#include <string>

namespace arv {

// "YYYY-MM-DD" and "HH:MM:SS"; fields are shown as stored, even when they name no real day.
std::string FormatDosDate(uint32_t dateTime);
std::string FormatDosTime(uint32_t dateTime);

// "RHSA" with '-' for each attribute not set.
std::string AttributeLetters(uint8_t attributes);

}  // namespace arv
