/*
 * Reads the environment afresh on each call and keeps nothing between calls; the clamp treats a
 * refused value like an unset one.
 */
#include "producer/source_date.h"

#include <cerrno>
#include <cstdlib>

bool ReadSourceDate(std::optional<std::time_t>& when, std::string& why) {
  when.reset();
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(text, &end, 10);
  // strtoll itself skips leading blanks and takes a sign, so the first character must be a digit:
  // "+12" is refused.
  if (*end != '\0' || errno != 0 || seconds < 0 || *text < '0' || *text > '9') {
    why = std::string("SOURCE_DATE_EPOCH: \"") + text +
          "\" is not a whole number of seconds since 1970";
    return false;
  }
  when = static_cast<std::time_t>(seconds);
  return true;
}

std::time_t ClampToSourceDate(std::time_t when) {
  std::optional<std::time_t> limit;
  std::string why;
  if (!ReadSourceDate(limit, why) || !limit) return when;
  return when > *limit ? *limit : when;
}
