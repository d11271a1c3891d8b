#include "tools/arv/text/stamp_text.h"

#include <cstdio>

#include "fileservices/file_primitives.h"

namespace arv {
namespace {

struct StampFields {
  int year, month, day, hour, minute, second;
};

StampFields UnpackDateTime(uint32_t dateTime) {
  uint32_t date = dateTime >> 16;
  uint32_t time = dateTime & 0xFFFF;
  return StampFields{static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 0x0F),
                     static_cast<int>(date & 0x1F),        static_cast<int>(time >> 11),
                     static_cast<int>((time >> 5) & 0x3F), static_cast<int>((time & 0x1F) * 2)};
}

}  // namespace

std::string FormatDosDate(uint32_t dateTime) {
  StampFields s = UnpackDateTime(dateTime);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", s.year, s.month, s.day);
  return text;
}

std::string FormatDosTime(uint32_t dateTime) {
  StampFields s = UnpackDateTime(dateTime);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", s.hour, s.minute, s.second);
  return text;
}

std::string AttributeLetters(uint8_t attributes) {
  std::string letters = "----";
  if (attributes & kAttrReadOnly) letters[0] = 'R';
  if (attributes & kAttrHidden) letters[1] = 'H';
  if (attributes & kAttrSystem) letters[2] = 'S';
  if (attributes & kAttrArchive) letters[3] = 'A';
  return letters;
}

}  // namespace arv
