/*
 * Resolves the archive functions at run time into one table of pointers, which callers get only if
 * all of them were found.
 */
#include "platform/dos/archive_library.h"

#include <dlfcn.h>

#include <mutex>

namespace dos::detail {

namespace {

struct Loaded {
  ArchiveLibrary functions;
  std::string why;  // empty when every function was found
};

Loaded Load() {
  Loaded loaded;
  void* handle = dlopen(ARCHIVE_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    loaded.why = text != nullptr ? text : ARCHIVE_LIBRARY_NAME " cannot be loaded";
    return loaded;
  }
// decltype never evaluates its operand, so naming the function here creates no link-time
// reference; only the first missing name is kept in why.
#define DOS_ARCHIVE_FIND(name)                                                       \
  loaded.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (loaded.functions.name == nullptr && loaded.why.empty()) {                      \
    loaded.why = ARCHIVE_LIBRARY_NAME " has no " #name;                              \
  }
  DOS_ARCHIVE_FUNCTIONS(DOS_ARCHIVE_FIND)
#undef DOS_ARCHIVE_FIND
  return loaded;  // the handle stays open for the life of the process
}

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary(std::string& why) {
  static std::once_flag once;
  static Loaded loaded;
  // Concurrent first callers wait here until loaded is filled; a failed load is kept too, so later
  // calls repeat its reason without retrying.
  std::call_once(once, [] { loaded = Load(); });
  if (!loaded.why.empty()) {
    why = loaded.why;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace dos::detail
