// A set's archive decoded and checked as `arv test` does, told as a record instead of messages.
#pragma once

#include <string>
#include <vector>

#include "tools/arv/sources/read_session.h"

namespace arv {

struct SetVerdict {
  bool opened = false;      // false: `problems` says why the archive could not be read at all
  long entries = 0;         // entries tested
  long failed = 0;          // of them, those that failed
  bool incomplete = false;  // disks of the set are missing
  std::vector<std::string> problems;  // what went wrong, in order, for a person
  std::vector<std::string> missing;   // the disks missing, for a person
};

// Tests the archive the options name (quiet, never asking for a disk).
SetVerdict CheckSet(const ReadOptions& options);

}  // namespace arv
