// Which entries a command takes. A DOS pattern without a directory part (SETUP*.*) matches the
// file-name part of the stored name by the 8.3 wildcard rules; one with `\` or `/` matches the
// whole stored path, component by component. Unix patterns match the whole stored path (with
// `/` for `\`) as the shell would, ignoring case. Patterns are UTF-8 text and match the stored
// name as decoded from its code page. No pattern takes every entry.
#pragma once

#include <string>
#include <vector>

namespace arv {

struct PatternSet {
  std::vector<std::string> patterns;
  bool unix = false;
  std::vector<bool> used;  // which patterns matched at least one entry
};

// Whether the stored name is taken; marks the patterns that match it.
bool Selects(PatternSet& set, const char* storedName);

// Warns about every pattern that matched nothing; true when there was none.
bool AllPatternsMatched(const PatternSet& set, const std::string& archive);

}  // namespace arv
