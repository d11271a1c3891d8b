/*
 * Sends output through stdio and keeps the first error in one process-wide variable. PrintOut and
 * the text form of PutOut end in the raw PutOut; once Failed has recorded an error, neither it nor
 * FlushOut touches the stream again. Since stdio buffers, a full disk may show only on a flush, so
 * FinishStandardOutput belongs after the last write.
 */
#include "tools/arv/output/standard_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace arv {
namespace {

int firstError = 0;  // errno of the first failed write or flush

bool Failed(int error) {
  // A stream can fail without an errno (an earlier error flag): still a failure to name.
  if (firstError == 0) firstError = error != 0 ? error : EIO;
  return false;
}

}  // namespace

bool PutOut(const void* data, std::size_t size) {
  if (firstError != 0) return false;
  if (size == 0) return true;
  // Cleared first, so that a stale errno is not blamed for this write.
  errno = 0;
  if (std::fwrite(data, 1, size, stdout) != size || std::ferror(stdout)) return Failed(errno);
  return true;
}

bool PutOut(std::string_view text) {
  return PutOut(text.data(), text.size());
}

bool PrintOut(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  // The first vsnprintf only measures and uses up its argument list; the second needs a copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return PutOut(text);
}

bool FlushOut() {
  if (firstError != 0) return false;
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Failed(errno);
  return true;
}

bool StandardOutputFailed() {
  return firstError != 0;
}

bool FinishStandardOutput() {
  if (FlushOut()) return true;
  const std::string line = std::string("arv: standard output: ") + std::strerror(firstError) + "\n";
  std::fputs(line.c_str(), stderr);
  return false;
}

}  // namespace arv
