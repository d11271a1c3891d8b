// One status line on a terminal while entries are read or written: the entry's name, its bytes
// and the running total. Drawn at most a few times a second, and wiped before any message.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace arv {

struct ProgressMeter {
  bool enabled = false;
  std::FILE* out = stderr;
  std::string name;  // cleaned for the terminal
  int64_t entryDone = 0, entrySize = 0;
  int64_t totalDone = 0, totalSize = -1;  // -1: not known in advance
  bool drawn = false;
  std::chrono::steady_clock::time_point lastDraw{};
};

// On when standard error is a terminal and the user did not ask for quiet.
void InitProgressMeter(ProgressMeter& meter, bool quiet, int64_t totalSize = -1);
void MeterStartEntry(ProgressMeter& meter, const std::string& cleanedName, int64_t size);
void MeterAdvance(ProgressMeter& meter, int64_t bytes);
// Draws the line now, whatever the time since the last drawing (at the end of an entry).
void MeterRefresh(ProgressMeter& meter);
// Removes the line, so that a message can be printed in its place.
void MeterClear(ProgressMeter& meter);

// "1.5 KiB", "12 B": sizes for the status line.
std::string HumanSize(int64_t bytes);
// The status line itself, at most `width` columns.
std::string MeterLine(const ProgressMeter& meter, std::size_t width);

}  // namespace arv
