// What the process tells its caller.
#pragma once

namespace arv {

enum class ExitStatus : int {
  Done = 0,        // every entry handled
  SomeFailed = 1,  // some entries failed or were skipped; the rest were still processed
  Unusable = 2,    // bad usage, or an archive that cannot be opened or walked
};

inline int ToProcessStatus(ExitStatus status) {
  return static_cast<int>(status);
}

// The worse of two outcomes.
inline ExitStatus Worse(ExitStatus a, ExitStatus b) {
  return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

}  // namespace arv
