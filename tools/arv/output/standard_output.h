// Results and data on standard output, every write and flush checked. The first failure is kept:
// later writes are dropped, and the end of the run names it once ("arv: standard output: No
// space left on device") and makes the exit status 2, whatever the command was doing.
#pragma once

#include <cstddef>
#include <string_view>

namespace arv {

// False once standard output has failed, now or before.
bool PutOut(const void* data, std::size_t size);
bool PutOut(std::string_view text);
bool PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool FlushOut();
bool StandardOutputFailed();

// Flushes and, after any failure, says so on standard error; false then.
bool FinishStandardOutput();

}  // namespace arv
