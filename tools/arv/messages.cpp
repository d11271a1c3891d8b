/*
 * Prints cleaned lines for the user, with complaints and asides on standard error and results on
 * standard output, after wiping the progress meter if one is given.
 */
#include "tools/arv/messages.h"

#include <cstdio>

#include "tools/arv/display_text.h"

namespace arv {

void Complain(ProgressMeter* meter, const std::string& subject, const std::string& text) {
  if (meter != nullptr) MeterClear(*meter);
  // Buffered results go out first, so they do not appear after a complaint that followed them.
  std::fflush(stdout);
  std::string line = "arv: ";
  if (!subject.empty()) line += TerminalPath(subject) + ": ";
  line += TerminalPath(text);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Say(ProgressMeter* meter, const std::string& line) {
  if (meter != nullptr) MeterClear(*meter);
  std::printf("%s\n", TerminalPath(line).c_str());
  std::fflush(stdout);
}

void SayAside(ProgressMeter* meter, const std::string& line) {
  if (meter != nullptr) MeterClear(*meter);
  std::fprintf(stderr, "%s\n", TerminalPath(line).c_str());
}

}  // namespace arv
