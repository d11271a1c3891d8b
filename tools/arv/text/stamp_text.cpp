/*
 * Formats packed DOS stamps and attribute bytes as text; the date and time functions each unpack
 * the whole stamp and print their own half.
 */
#include "tools/arv/text/stamp_text.h"

#include <cstdio>

#include "fileservices/file_primitives.h"
#include "platform/dos_stamp.h"

namespace arv {

std::string FormatDosDate(uint32_t dateTime) {
  const DosStamp s = UnpackDosStamp(dateTime);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", s.year, s.month, s.day);
  return text;
}

std::string FormatDosTime(uint32_t dateTime) {
  const DosStamp s = UnpackDosStamp(dateTime);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", s.hour, s.minute, s.second);
  return text;
}

std::string AttributeLetters(uint8_t attributes) {
  // Each letter has a fixed place, so read-only with archive gives "R--A"; other bits are not
  // shown.
  std::string letters = "----";
  if (attributes & kAttrReadOnly) letters[0] = 'R';
  if (attributes & kAttrHidden) letters[1] = 'H';
  if (attributes & kAttrSystem) letters[2] = 'S';
  if (attributes & kAttrArchive) letters[3] = 'A';
  return letters;
}

}  // namespace arv
