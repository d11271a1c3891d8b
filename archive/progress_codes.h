// Codes of the progress callbacks, shared by the archive reader and the chunk decoder.
#pragma once

#include <cstdint>

enum ProgressCode : uint16_t {
  ProgressStart = 0,   // once per entry, before any data is read
  ProgressFinish = 1,  // once per entry, before the output file is closed
  ProgressRead = 2,    // bytes just read from the archive, as stored
  ProgressOutput = 3,  // bytes about to be written
  ProgressRetry = 4,   // next disk wanted, or a short write to repeat
};
