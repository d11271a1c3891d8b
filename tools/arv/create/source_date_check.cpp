/*
 * Reads the source date only to learn whether it can be read, and complains with the reason when
 * it cannot.
 */
#include "tools/arv/create/source_date_check.h"

#include <ctime>
#include <optional>
#include <string>

#include "producer/source_date.h"
#include "tools/arv/output/messages.h"

namespace arv {

bool SourceDateUsable() {
  std::optional<std::time_t> when;
  std::string why;
  if (ReadSourceDate(when, why)) return true;
  Complain(nullptr, "", why);
  return false;
}

}  // namespace arv
