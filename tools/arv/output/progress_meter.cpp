/*
 * Keeps byte counts for the current entry and for the whole run, and redraws one terminal line
 * from them in place. InitProgressMeter has to come first, since it resets the struct and decides
 * whether anything is drawn; MeterStartEntry and MeterAdvance then feed the counts. Draw formats
 * the line with MeterLine and records the time that limits the next redraw. A disabled meter still
 * counts but writes nothing.
 */
#include "tools/arv/output/progress_meter.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace arv {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::size_t TerminalWidth(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Display columns of UTF-8 text, counting each code point as one.
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

// The last `columns` code points of UTF-8 text, marked as cut.
std::string KeepTail(const std::string& text, std::size_t columns) {
  if (Columns(text) <= columns) return text;
  if (columns < 2) return std::string(columns, '.');
  std::size_t at = text.size();
  std::size_t kept = 0;
  // Walks back from the end counting only bytes that begin a code point, so the cut never falls
  // inside one. One column is kept for the mark: "abcdef" in 4 columns gives "~def".
  while (at > 0 && kept < columns - 1) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++kept;
  }
  return "~" + text.substr(at);
}

void Draw(ProgressMeter& meter) {
  // One column stays free: a line that wrapped would leave its upper row behind, as the erase
  // clears only the cursor's row.
  std::string line = MeterLine(meter, TerminalWidth(meter.out) - 1);
  std::fprintf(meter.out, "\r\x1b[K%s", line.c_str());
  std::fflush(meter.out);
  meter.drawn = true;
  meter.lastDraw = std::chrono::steady_clock::now();
}

}  // namespace

std::string HumanSize(int64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // Stops at the last unit, so 2 TiB reads "2048.0 GiB".
  while (value >= 1024.0 && unit < 2) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string MeterLine(const ProgressMeter& meter, std::size_t width) {
  std::string figures = "  " + HumanSize(meter.entryDone);
  if (meter.entrySize > 0) {
    figures += "/" + HumanSize(meter.entrySize);
    int64_t percent = meter.entryDone * 100 / meter.entrySize;
    figures += " (" + std::to_string(percent > 100 ? 100 : percent) + "%)";
  }
  figures += "  total " + HumanSize(meter.totalDone);
  if (meter.totalSize >= 0) figures += "/" + HumanSize(meter.totalSize);
  std::size_t figureColumns = Columns(figures);
  // The figures take precedence: the name gets only the columns they leave, and none when they
  // fill the width.
  if (figureColumns >= width) return KeepTail(figures, width);
  return KeepTail(meter.name, width - figureColumns) + figures;
}

void InitProgressMeter(ProgressMeter& meter, bool quiet, int64_t totalSize) {
  // The reset also puts `out` back to stderr before isatty looks at it.
  meter = ProgressMeter{};
  meter.enabled = !quiet && isatty(fileno(meter.out)) == 1;
  meter.totalSize = totalSize;
}

void MeterStartEntry(ProgressMeter& meter, const std::string& cleanedName, int64_t size) {
  meter.name = cleanedName;
  meter.entryDone = 0;
  meter.entrySize = size;
  if (meter.enabled) Draw(meter);
}

void MeterAdvance(ProgressMeter& meter, int64_t bytes) {
  meter.entryDone += bytes;
  meter.totalDone += bytes;
  // Bytes arriving within the interval are counted but stay undrawn until a later draw.
  if (meter.enabled && std::chrono::steady_clock::now() - meter.lastDraw >= kRedrawInterval) {
    Draw(meter);
  }
}

void MeterRefresh(ProgressMeter& meter) {
  if (meter.enabled) Draw(meter);
}

void MeterClear(ProgressMeter& meter) {
  if (!meter.enabled || !meter.drawn) return;
  std::fputs("\r\x1b[K", meter.out);
  std::fflush(meter.out);
  meter.drawn = false;
}

}  // namespace arv
