/*
 * Clears the error texts before registering the archive's own, which clearing would otherwise
 * drop.
 */
#include "archive/start_up.h"

#include "archive/archive_codes.h"
#include "decoder/chunk_decoder.h"
#include "fileservices/error_texts.h"

void StartArchiveServices() {
  ClearErrorTexts();
  ResetDecoder();
  RegisterArchiveErrors();
}
