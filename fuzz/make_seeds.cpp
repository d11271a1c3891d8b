// Writes the seed corpora of the fuzz targets, made at run time by the encoder and the archive
// writer: fuzz_seeds <directory> fills <directory>/corpus-<target>/.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "producer/encoder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

int failures = 0;

void WriteSeed(const fs::path& directory, const std::string& name, const Bytes& content) {
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (directory / name).c_str());
    ++failures;
  }
}

Bytes FromText(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Sample contents: text, runs, binary noise, every byte value, nothing.
std::vector<std::pair<std::string, Bytes>> SampleContents() {
  std::vector<std::pair<std::string, Bytes>> samples;
  samples.emplace_back("empty", Bytes{});
  samples.emplace_back("one", FromText("A"));
  std::string text;
  while (text.size() < 3000) {
    text += "[Setup]\r\nTitle=Sample Application\r\nDisk1=SETUP.EXE,SETUPMN.EXE\r\n";
  }
  samples.emplace_back("text", FromText(text));
  samples.emplace_back("zeros", Bytes(5000, 0));
  Bytes ramp;
  for (int i = 0; i < 1024; ++i) ramp.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  samples.emplace_back("ramp", ramp);
  Bytes noise;
  uint32_t x = 0x12345678;
  for (int i = 0; i < 2500; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<uint8_t>(x >> 24));
  }
  samples.emplace_back("noise", noise);
  return samples;
}

Bytes Encoded(const Bytes& data, EncodeLevel level) {
  Bytes out;
  EncodeResult result = EncodeBuffer(data.data(), data.size(), level, out);
  if (!result.ok) {
    std::fprintf(stderr, "fuzz_seeds: encoder failed: %s\n", result.error.c_str());
    ++failures;
  }
  return out;
}

void PutWord(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Seeds of fuzz_decode_chunk: a cut table in front of a compressed stream.
void DecodeChunkSeeds(const fs::path& directory) {
  struct CutTable {
    const char* name;
    std::vector<std::array<uint16_t, 3>> cuts;  // input piece, output room, output start
  };
  const std::vector<CutTable> tables = {
      {"whole", {{8192, 8192, 0}}},
      {"bytewise", {{1, 1, 0}}},
      {"narrow-out", {{8192, 1, 0}, {0, 3, 1}}},
      {"narrow-in", {{1, 8192, 0}}},
      {"mixed", {{3, 7, 2}, {0, 1, 0}, {5, 0, 0}, {2, 33, 31}}},
  };
  int n = 0;
  for (const auto& [sampleName, content] : SampleContents()) {
    for (EncodeLevel level : {EncodeLevel::Fast, EncodeLevel::Best}) {
      const Bytes stream = Encoded(content, level);
      for (const CutTable& table : tables) {
        Bytes seed;
        seed.push_back(static_cast<uint8_t>(table.cuts.size() - 1));
        for (const auto& cut : table.cuts) {
          for (uint16_t value : cut) PutWord(seed, value);
        }
        seed.insert(seed.end(), stream.begin(), stream.end());
        WriteSeed(directory,
                  sampleName + (level == EncodeLevel::Fast ? "-fast-" : "-best-") + table.name,
                  seed);
        ++n;
      }
    }
  }
  // A stream cut short, and one with bytes after its end code.
  Bytes text = Encoded(SampleContents()[2].second, EncodeLevel::Fast);
  Bytes cutShort = {0, 0x00, 0x20, 0x00, 0x20, 0, 0};
  cutShort.insert(cutShort.end(), text.begin(), text.begin() + static_cast<long>(text.size() / 2));
  WriteSeed(directory, "cut-short", cutShort);
  Bytes trailing = {0, 0x00, 0x20, 0x00, 0x20, 0, 0};
  trailing.insert(trailing.end(), text.begin(), text.end());
  trailing.insert(trailing.end(), {0xC2, 0xFF, 0x00, 0x55});
  WriteSeed(directory, "trailing", trailing);
}

// Seeds of fuzz_path_helpers: two texts separated by a NUL.
void PathHelperSeeds(const fs::path& directory) {
  const std::string longName(255, 'N');
  const std::string longPath =
      "C:\\" + std::string(120, 'D') + "\\" + std::string(120, 'E') + "\\" + std::string(9, 'F');
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"C:\\TMP\\SETUP.EXE", "SETUP*.*"},
      {"SUB\\SETUP.INI", "SETUP*.*"},
      {"BBRD1.BMP", "BBRD*.BMP"},
      {"INDEX.HTML", "*.HTM"},
      {"LONGFILENAME.TXT", "LONGFILE.TXT"},
      {"A.B.C", "A.B"},
      {"README", "*"},
      {"SETUP12.EXE", "SETUP?.EXE"},
      {"C:README", ".CFG"},
      {"C:\\TMP\\", "\\\\NAME"},
      {"C:", "\\NAME.TXT*"},
      {"NAME.", "ctl3dv2.dll"},
      {"\xE4\xF6\xFC.\xC4", "\xC4*.?"},
      {longPath, longName},
      {longName, "\\" + longName},
      {std::string(254, 'P') + "\\", "X"},
  };
  int n = 0;
  for (const auto& [first, second] : pairs) {
    Bytes seed = FromText(first);
    seed.push_back(0);
    seed.insert(seed.end(), second.begin(), second.end());
    WriteSeed(directory, "pair-" + std::to_string(n++), seed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
    return 2;
  }
  const fs::path root = argv[1];
  auto corpus = [&](const std::string& target) {
    fs::path directory = root / ("corpus-" + target);
    fs::create_directories(directory);
    return directory;
  };
  DecodeChunkSeeds(corpus("decode_chunk"));
  PathHelperSeeds(corpus("path_helpers"));
  return failures == 0 ? 0 : 1;
}
