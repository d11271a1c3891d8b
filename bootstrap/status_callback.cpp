#include "bootstrap/status_callback.h"

bool StatusCallback(const BlockHeader* /*header*/, uint16_t code, void* /*data*/,
                    uint16_t /*count*/, uint32_t /*user*/) {
  return code != ProgressRetry;
}
