// Codes of the progress callbacks. They live with the decoder, the lowest layer that reports
// progress (ProgressRead, ProgressOutput); the archive reader reports the others through the
// same numbering.
#pragma once

#include <cstdint>

enum ProgressCode : uint16_t {
  ProgressStart = 0,   // once per entry, before any data is read
  ProgressFinish = 1,  // once per entry, before the output file is closed
  ProgressRead = 2,    // bytes just read from the archive, as stored
  ProgressOutput = 3,  // bytes about to be written
  ProgressRetry = 4,   // next disk wanted, or a short write to repeat
};
