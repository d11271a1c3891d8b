/*
 * Decides whether patterns take an entry and remembers which of them ever matched. Selects decodes
 * the stored name once, tries each pattern with the DOS or the Unix matcher and sets its flag in
 * PatternSet::used. AllPatternsMatched reads those flags, so it must come after the last Selects
 * call.
 */
#include "tools/arv/text/entry_patterns.h"

#include <fnmatch.h>
#include <locale.h>

#include <optional>

#include "fileservices/path_helpers.h"
#include "tools/arv/output/messages.h"
#include "tools/arv/text/code_page.h"

namespace arv {
namespace {

// Splits at either slash and keeps empty parts: "\GAMES\*.*" gives "", "GAMES" and "*.*", so a
// leading slash changes the count that MatchesDos compares.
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

// Name and pattern as the code page's bytes, upper-cased, so that the 8.3 rules count
// characters and case is ignored beyond ASCII too. Nothing when the page cannot hold either.
std::optional<std::string> Folded(const std::string& text) {
  std::string why;
  return EncodeName(UpperText(text), why);
}

bool MatchesDos(const std::string& pattern, const std::string& name) {
  std::optional<std::string> wanted = Folded(pattern);
  std::optional<std::string> stored = Folded(name);
  if (!wanted || !stored) return false;
  if (wanted->find_first_of("\\/") == std::string::npos) {
    return MatchFileSpec(stored->c_str(), wanted->c_str());
  }
  std::vector<std::string> want = Components(*wanted);
  std::vector<std::string> have = Components(*stored);
  if (want.size() != have.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!MatchFileSpec(have[i].c_str(), want[i].c_str())) return false;
  }
  return true;
}

// In a UTF-8 locale, so that ? takes one character and case is ignored beyond ASCII.
bool MatchesUnix(const std::string& pattern, const std::string& name) {
  std::string path = name;
  for (char& c : path) c = c == '\\' ? '/' : c;
  // Made once and kept for later calls. uselocale switches this thread only and is undone below;
  // if newlocale fails, matching goes on in the current locale.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  locale_t before = utf8 == static_cast<locale_t>(0) ? nullptr : uselocale(utf8);
  // Without FNM_PATHNAME a '*' also crosses '/', so "*.TXT" takes "DOCS/A.TXT".
  bool match = fnmatch(pattern.c_str(), path.c_str(), FNM_CASEFOLD) == 0;
  if (before != nullptr) uselocale(before);
  return match;
}

}  // namespace

bool Selects(PatternSet& set, const char* storedName) {
  if (set.patterns.empty()) return true;
  set.used.resize(set.patterns.size(), false);
  bool taken = false;
  const std::string name = DecodeName(storedName);
  for (std::size_t i = 0; i < set.patterns.size(); ++i) {
    bool match = set.unix ? MatchesUnix(set.patterns[i], name) : MatchesDos(set.patterns[i], name);
    // There is no early exit: SETUP.EXE must mark both *.EXE and SETUP.*, or the second could be
    // reported as unmatched.
    if (match) set.used[i] = true;
    taken = taken || match;
  }
  return taken;
}

bool AllPatternsMatched(const PatternSet& set, const std::string& archive) {
  bool all = true;
  for (std::size_t i = 0; i < set.patterns.size(); ++i) {
    // `used` is still empty if Selects never ran; a missing flag counts as unmatched.
    if (i < set.used.size() && set.used[i]) continue;
    Complain(nullptr, archive, set.patterns[i] + ": no entry matches this pattern");
    all = false;
  }
  return all;
}

}  // namespace arv
