// Messages to the user on standard error: "arv: SUBJECT: TEXT", cleaned for a terminal and
// printed where the progress line stood.
#pragma once

#include <string>

#include "tools/arv/output/progress_meter.h"

namespace arv {

// Messages dropped from now on (true) or shown again: `scan` tells what it met in its own rows.
void HoldMessages(bool hold);

// The meter, when given, is wiped first. Subject and text are cleaned of control characters.
void Complain(ProgressMeter* meter, const std::string& subject, const std::string& text);
// A line on standard output (results, not errors), also after wiping the meter.
void Say(ProgressMeter* meter, const std::string& line);
// A result line on standard error, for when standard output carries data.
void SayAside(ProgressMeter* meter, const std::string& line);

}  // namespace arv
