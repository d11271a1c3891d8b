/*
 * Builds the JSON pieces that several documents share; the array builders only join and bracket,
 * so their elements must already be valid JSON text.
 */
#include "tools/arv/output/json_document.h"

#include <cinttypes>
#include <cstdio>

#include "fileservices/error_texts.h"
#include "tools/arv/text/display_text.h"

namespace arv {

namespace {

std::string Joined(const std::vector<std::string>& values, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) out += (i > 0 ? separator : "") + values[i];
  return out;
}

}  // namespace

std::string JsonLines(const std::vector<std::string>& objects) {
  if (objects.empty()) return "[]";
  return "[\n    " + Joined(objects, ",\n    ") + "\n  ]";
}

std::string JsonInline(const std::vector<std::string>& values) {
  return "[" + Joined(values, ", ") + "]";
}

std::string JsonRatio(int64_t packedSize, int64_t unpackedSize) {
  // Avoids a division by zero; otherwise 271 over 1000 gives 0.2710.
  if (unpackedSize <= 0) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f",
                static_cast<double>(packedSize) / static_cast<double>(unpackedSize));
  return text;
}

std::string JsonError(uint16_t code) {
  if (code == 0) return "null";
  // The text passes through JsonName, so it is decoded as code page text, escaped and quoted.
  return "{\"code\": " + std::to_string(code) + ", \"text\": " + JsonName(ErrorText(code)) + "}";
}

std::string CrcText(uint32_t crc) {
  char text[12];
  // Padded with zeros to a fixed width: 0x1A2B becomes 00001A2B.
  std::snprintf(text, sizeof text, "%08" PRIX32, crc);
  return text;
}

}  // namespace arv
