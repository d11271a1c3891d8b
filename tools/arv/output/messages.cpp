/*
 * Prints cleaned lines for the user, with one flag shared by the whole program that silences
 * complaints and asides while results still go out.
 */
#include "tools/arv/output/messages.h"

#include <cstdio>

#include "tools/arv/output/standard_output.h"
#include "tools/arv/text/display_text.h"

namespace arv {
namespace {

bool held = false;

}  // namespace

void HoldMessages(bool hold) {
  held = hold;
}

void Complain(ProgressMeter* meter, const std::string& subject, const std::string& text) {
  // Returns before the meter is wiped, so a held message leaves the progress line standing.
  if (held) return;
  if (meter != nullptr) MeterClear(*meter);
  FlushOut();  // what came before stays before
  std::string line = "arv: ";
  if (!subject.empty()) line += TerminalPath(subject) + ": ";
  line += TerminalPath(text);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Say(ProgressMeter* meter, const std::string& line) {
  if (meter != nullptr) MeterClear(*meter);
  // The flush follows only when PutOut reports success.
  if (PutOut(TerminalPath(line) + "\n")) FlushOut();
}

void SayAside(ProgressMeter* meter, const std::string& line) {
  if (held) return;
  if (meter != nullptr) MeterClear(*meter);
  std::fprintf(stderr, "%s\n", TerminalPath(line).c_str());
}

}  // namespace arv
