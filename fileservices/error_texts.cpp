/*
 * Turns a numeric error code into text. ErrorText tries the registered table for 500..999, then
 * the DOS list for codes below 500, and otherwise formats the number. RegisterErrorText and
 * ClearErrorTexts change only the table, which starts all null. Formatted results share one static
 * buffer, so the next formatted code overwrites the previous text.
 */
#include "fileservices/error_texts.h"

#include <cstdio>

namespace {

constexpr uint16_t kFirstRegistered = 500;
constexpr uint16_t kLastRegistered = 999;

// Registered texts are constants owned by whoever registered them; nothing is copied.
const char* errorTextTable[kLastRegistered - kFirstRegistered + 1];

// "Error #" and at most five digits.
char errorTextBuffer[16];

struct DosText {
  uint16_t code;
  const char* text;
};

constexpr DosText kDosTexts[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File or directory access denied"},
    {6, "Invalid file handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Not enough memory"},
    {9, "Invalid memory"},
    {10, "Invalid environment block"},
    {11, "Invalid format"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {19, "Disk is write-protected"},
    {20, "Unknown disk unit ID"},
    {21, "Drive is not ready"},
    {26, "Non-DOS disk"},
    {28, "Printer out of paper"},
    {29, "Write error"},
    {30, "Read error"},
    {32, "File sharing violation"},
    {65, "Access denied"},
};

bool IsRegisteredRange(uint16_t code) {
  return code >= kFirstRegistered && code <= kLastRegistered;
}

}  // namespace

void ClearErrorTexts() {
  for (const char*& entry : errorTextTable) entry = nullptr;
}

// Codes outside 500..999 are ignored without a report; a null text withdraws an earlier
// registration.
void RegisterErrorText(uint16_t code, const char* text) {
  if (IsRegisteredRange(code)) errorTextTable[code - kFirstRegistered] = text;
}

const char* ErrorText(uint16_t code) {
  if (IsRegisteredRange(code) && errorTextTable[code - kFirstRegistered] != nullptr) {
    return errorTextTable[code - kFirstRegistered];
  }
  // Code 13 is below 500 but not listed, so it falls through to "Error #13".
  if (code < kFirstRegistered) {
    for (const DosText& entry : kDosTexts) {
      if (entry.code == code) return entry.text;
    }
  }
  // The longest result, "Error #65535", takes 13 of the 16 bytes with its terminator.
  std::snprintf(errorTextBuffer, sizeof errorTextBuffer, "Error #%u", static_cast<unsigned>(code));
  return errorTextBuffer;
}
