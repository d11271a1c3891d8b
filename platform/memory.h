// Memory requests of the system: a request that cannot be met yields no block (nullptr) instead
// of ending the process.
#pragma once

#include <cstddef>

void* AllocBlock(std::size_t size);
void FreeBlock(void* block);

// Test hook: after `successes` more successful requests, every further one fails until reset
// with a negative value.
void SetAllocationFailureAfter(long successes);
