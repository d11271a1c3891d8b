#include "platform/memory.h"

#include <cstdlib>

namespace {

// No block of the system comes near this; a larger request is a corrupt size, refused before it
// reaches the host allocator.
constexpr std::size_t kLargestBlock = std::size_t{1} << 30;

// Negative: no failure planned. Otherwise the number of requests still granted.
long successesLeft = -1;

}  // namespace

void* AllocBlock(std::size_t size) {
  if (successesLeft == 0 || size > kLargestBlock) return nullptr;
  // A zero-byte request still yields a distinct block, so callers can tell it from a failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr && successesLeft > 0) --successesLeft;
  return block;
}

void FreeBlock(void* block) {
  std::free(block);
}

void SetAllocationFailureAfter(long successes) {
  successesLeft = successes < 0 ? -1 : successes;
}
