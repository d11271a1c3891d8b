/*
 * Derives each archive error text's code from its table position.
 */
#include "archive/archive_codes.h"

#include <iterator>

#include "fileservices/error_texts.h"

void RegisterArchiveErrors() {
  for (uint16_t i = 0; i < std::size(kArchiveErrorTexts); ++i) {
    // Index 3 gives 903, ErrCorrupted, so table order must follow the enum.
    RegisterErrorText(static_cast<uint16_t>(ErrNotArchive + i), kArchiveErrorTexts[i]);
  }
}
