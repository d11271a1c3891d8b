/*
 * Decides which stored names a set of patterns selects and remembers which patterns have matched.
 * Selects records matches in `used`, and AllPatternsMatched reads them, so it belongs after the
 * last name has been tried.
 */
#include "tools/arv/entry_patterns.h"

#include <fnmatch.h>

#include "fileservices/path_helpers.h"
#include "tools/arv/messages.h"

namespace arv {
namespace {

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = path.find_first_of("\\/", begin);
    parts.push_back(path.substr(begin, end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

// With a separator in the pattern, both sides must have equally many components: A\*.TXT cannot
// match A\B\C.TXT.
bool MatchesDos(const std::string& pattern, const char* storedName) {
  if (pattern.find_first_of("\\/") == std::string::npos) {
    return MatchFileSpec(storedName, pattern.c_str());
  }
  std::vector<std::string> want = Components(pattern);
  std::vector<std::string> have = Components(storedName);
  if (want.size() != have.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!MatchFileSpec(have[i].c_str(), want[i].c_str())) return false;
  }
  return true;
}

bool MatchesUnix(const std::string& pattern, const char* storedName) {
  std::string path = storedName;
  for (char& c : path) c = c == '\\' ? '/' : c;
  return fnmatch(pattern.c_str(), path.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

bool Selects(PatternSet& set, const char* storedName) {
  if (set.patterns.empty()) return true;
  set.used.resize(set.patterns.size(), false);
  bool taken = false;
  // The loop runs on after a match, since a later pattern left unmarked would be reported as
  // matching nothing.
  for (std::size_t i = 0; i < set.patterns.size(); ++i) {
    bool match = set.unix ? MatchesUnix(set.patterns[i], storedName)
                          : MatchesDos(set.patterns[i], storedName);
    if (match) set.used[i] = true;
    taken = taken || match;
  }
  return taken;
}

bool AllPatternsMatched(const PatternSet& set, const std::string& archive) {
  bool all = true;
  for (std::size_t i = 0; i < set.patterns.size(); ++i) {
    // `used` is shorter than the patterns if Selects never ran; those patterns count as unmatched.
    if (i < set.used.size() && set.used[i]) continue;
    Complain(nullptr, archive, set.patterns[i] + ": no entry matches this pattern");
    all = false;
  }
  return all;
}

}  // namespace arv
