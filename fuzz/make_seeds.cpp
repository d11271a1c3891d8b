// Writes the seed corpora of the fuzz targets, made at run time by the encoder and the archive
// writer: fuzz_seeds <directory> fills <directory>/corpus-<target>/.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/volume_input.h"
#include "platform/dos_stamp.h"
#include "producer/archive_writer.h"
#include "producer/encoder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Errors are counted instead of ending the run, so the remaining seeds are still written; main
// turns a count above zero into exit status 1.
int failures = 0;

void WriteSeed(const fs::path& directory, const std::string& name, const Bytes& content) {
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  // A file that could not be opened leaves the stream in a failed state too, so this one test
  // after the write also reports a missing directory.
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
  // The order is part of the contract: callers pick samples by position, 2 for the text, 3 for the
  // zeros, 4 for the ramp and 5 for the noise. Add new samples at the end.
  std::vector<std::pair<std::string, Bytes>> samples;
  samples.emplace_back("empty", Bytes{});
  samples.emplace_back("one", FromText("A"));
  std::string text;
  // Whole copies are added until 3000 is reached: 47 copies of 64 bytes make 3008. The repetition
  // gives the encoder long matches.
  while (text.size() < 3000) {
    text += "[Setup]\r\nTitle=Sample Application\r\nDisk1=SETUP.EXE,SETUPMN.EXE\r\n";
  }
  samples.emplace_back("text", FromText(text));
  samples.emplace_back("zeros", Bytes(5000, 0));
  Bytes ramp;
  // As 7 is odd, each block of 256 steps holds every byte value once. The term i / 256 shifts each
  // block by one, so the blocks do not simply repeat: step 0 gives 0, step 256 gives 1793, which
  // is cut to 1.
  for (int i = 0; i < 1024; ++i) ramp.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  samples.emplace_back("ramp", ramp);
  Bytes noise;
  uint32_t x = 0x12345678;
  for (int i = 0; i < 2500; ++i) {
    // A linear congruential generator with a fixed start, so the seed is the same on each run. The
    // top byte is taken because the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<uint8_t>(x >> 24));
  }
  samples.emplace_back("noise", noise);
  return samples;
}

// After a failure the bytes produced so far are still returned and become a seed; the counted
// failure shows in the exit status.
Bytes Encoded(const Bytes& data, EncodeLevel level) {
  Bytes out;
  EncodeResult result = EncodeBuffer(data.data(), data.size(), level, out);
  if (!result.ok) {
    std::fprintf(stderr, "fuzz_seeds: encoder failed: %s\n", result.error.c_str());
    ++failures;
  }
  return out;
}

// Low byte first: 8192 is 0x2000 and is stored as 00 20.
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
        // The first byte is the number of rows less one, 0 for "whole" and 3 for the four rows of
        // "mixed". Each row then takes six bytes, so the stream starts at offset 7 or 25 in these
        // two.
        seed.push_back(static_cast<uint8_t>(table.cuts.size() - 1));
        for (const auto& cut : table.cuts) {
          for (uint16_t value : cut) PutWord(seed, value);
        }
        seed.insert(seed.end(), stream.begin(), stream.end());
        // Sample, level and table together make the name unique, as in "text-fast-whole". Two
        // seeds of one name would overwrite each other. Six samples, two levels and five tables
        // give 60 files.
        WriteSeed(directory,
                  sampleName + (level == EncodeLevel::Fast ? "-fast-" : "-best-") + table.name,
                  seed);
        ++n;
      }
    }
  }
  // A stream cut short, and one with bytes after its end code.
  Bytes text = Encoded(SampleContents()[2].second, EncodeLevel::Fast);
  // The table "whole" written out by hand: 0 for one row, then the words 8192, 8192 and 0, low
  // byte first.
  Bytes cutShort = {0, 0x00, 0x20, 0x00, 0x20, 0, 0};
  // Half of the stream is left out, so the input runs dry before the end code is reached.
  cutShort.insert(cutShort.end(), text.begin(), text.begin() + static_cast<long>(text.size() / 2));
  WriteSeed(directory, "cut-short", cutShort);
  Bytes trailing = {0, 0x00, 0x20, 0x00, 0x20, 0, 0};
  trailing.insert(trailing.end(), text.begin(), text.end());
  trailing.insert(trailing.end(), {0xC2, 0xFF, 0x00, 0x55});
  WriteSeed(directory, "trailing", trailing);
}

// Seeds of fuzz_path_helpers: two texts separated by a NUL.
void PathHelperSeeds(const fs::path& directory) {
  // 255 characters is the longest text the path fuzzer passes on. The path below comes to 254: 3
  // for the drive, 120 and 120 for the directories, 9 for the name and 2 for the backslashes
  // between them.
  const std::string longName(255, 'N');
  const std::string longPath =
      "C:\\" + std::string(120, 'D') + "\\" + std::string(120, 'E') + "\\" + std::string(9, 'F');
  // The fuzzer runs its checks with the two texts in both orders, so a pair need not be listed
  // again the other way round.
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
  // Seeds are named by position, so a pair put in the middle renames those after it.
  int n = 0;
  for (const auto& [first, second] : pairs) {
    Bytes seed = FromText(first);
    // This NUL is where the fuzzer splits its input. The second text needs none at its end,
    // because the end of the input closes it.
    seed.push_back(0);
    seed.insert(seed.end(), second.begin(), second.end());
    WriteSeed(directory, "pair-" + std::to_string(n++), seed);
  }
}

ArchiveEntry Entry(std::string name, Bytes data, EntryMethod method = EntryMethod::Default,
                   uint8_t attributes = 0x20) {
  ArchiveEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.method = method;
  entry.attributes = attributes;
  // A fixed time instead of the present one keeps the time stamps in the archives the same from
  // run to run.
  entry.dateTime = PackDosStamp({1995, 6, 15, 12, 34, 56});
  return entry;
}

// The control bytes of volume_input.h, then the volumes joined by the marker.
Bytes VolumeSeed(uint8_t control, uint16_t startOffset, const std::vector<Bytes>& volumes) {
  // The offset goes low byte first: 300 is 0x012C and is stored as 2C 01.
  Bytes seed = {control, static_cast<uint8_t>(startOffset & 0xFF),
                static_cast<uint8_t>(startOffset >> 8)};
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    // The marker stands between volumes alone: three volumes carry two of them, a single volume
    // none.
    if (i > 0)
      seed.insert(seed.end(), fuzzinput::kVolumeMarker.begin(), fuzzinput::kVolumeMarker.end());
    seed.insert(seed.end(), volumes[i].begin(), volumes[i].end());
  }
  return seed;
}

std::vector<Bytes> Built(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options) {
  std::vector<std::vector<uint8_t>> volumes;
  ArchiveResult result = BuildArchive(entries, options, volumes);
  if (!result.ok) {
    std::fprintf(stderr, "fuzz_seeds: archive writer failed: %s\n", result.error.c_str());
    ++failures;
  }
  // The volumes may be missing after a failure, so ArchiveSeeds tests for an empty result before
  // it touches the first one.
  return volumes;
}

// Damaged copies of an archive's volumes for fuzz_salvage: the first volume cut in half, a
// range zeroed, bytes flipped.
void SalvageSeeds(const fs::path& directory, const std::string& name, uint8_t answers,
                  uint16_t prefix, const std::vector<Bytes>& volumes) {
  // The undamaged volumes come first under the plain name; each damaged form below starts from a
  // fresh copy, so no damage adds to another.
  WriteSeed(directory, name, VolumeSeed(answers, prefix, volumes));
  std::vector<Bytes> cut = volumes;
  // The bytes in front of the archive are kept and the archive itself is halved: 1300 bytes with a
  // prefix of 300 become 800. There must be a first volume at least as long as the prefix, or the
  // unsigned subtraction wraps; the caller sees to both.
  cut[0].resize(prefix + (cut[0].size() - prefix) / 2);
  WriteSeed(directory, name + "-cut", VolumeSeed(answers, prefix, cut));
  std::vector<Bytes> zeroed = volumes;
  Bytes& last = zeroed.back();
  // The zeroed range starts a third of the way into the last volume and stops at its end: 900
  // bytes lose 300 to 811, 600 bytes lose 200 to 599.
  const std::size_t from = last.size() / 3;
  std::fill(last.begin() + static_cast<long>(from),
            last.begin() + static_cast<long>(std::min(last.size(), from + 512)), 0);
  WriteSeed(directory, name + "-zeroed", VolumeSeed(answers, prefix, zeroed));
  std::vector<Bytes> flipped = volumes;
  // With a prefix of 300 the bytes at 397, 728, 1059 and so on change. The prefix is spared so
  // that the damage falls on the archive, and a first volume that ends before the first position
  // stays as it was.
  for (std::size_t at = prefix + 97; at < flipped[0].size(); at += 331) flipped[0][at] ^= 0x5A;
  WriteSeed(directory, name + "-flipped", VolumeSeed(answers, prefix, flipped));
}

// Seeds of fuzz_archive_walk, fuzz_extract and fuzz_salvage: archives of one and of several
// volumes, stored and compressed entries, split entries, an archive behind other bytes, names
// with and without directories, and names that try to leave the destination. fuzz_identify
// gets the first two volumes of each as files.
void ArchiveSeeds(const fs::path& walkDirectory, const fs::path& extractDirectory,
                  const fs::path& salvageDirectory, const fs::path& identifyDirectory) {
  const auto samples = SampleContents();
  // References into samples, which must therefore outlive them.
  const Bytes& text = samples[2].second;
  const Bytes& noise = samples[5].second;
  // Explicit methods are mixed with the default one, and the attributes with plain ones: 0x21 is
  // read-only with the archive bit, 0x01 read-only alone. The empty entry and the nested
  // directories are edge cases for the extraction.
  const std::vector<ArchiveEntry> installer = {
      Entry("SETUP.EXE", noise, EntryMethod::Store, 0x21),
      Entry("SETUPMN.INF", text),
      Entry("BBRD1.BMP", samples[3].second),
      Entry("SUB\\README.TXT", FromText("Read me.\r\n"), EntryMethod::Store),
      Entry("EMPTY.DAT", Bytes{}),
      Entry("DEEP\\ER\\ONE.TXT", samples[4].second, EntryMethod::Compress, 0x01),
  };
  // The ordinary OK.TXT stands last, so a reader that refuses the names before it still has an
  // entry to reach.
  const std::vector<ArchiveEntry> hostile = {
      Entry("..\\..\\ESCAPE.TXT", FromText("out"), EntryMethod::Store),
      Entry("C:\\ABSOLUTE.TXT", FromText("abs"), EntryMethod::Store),
      Entry("\\ROOTED.TXT", FromText("root"), EntryMethod::Store),
      Entry("SUB/../../SLASH.TXT", FromText("slash"), EntryMethod::Store),
      Entry(". .\\DOTS.TXT", FromText("dots"), EntryMethod::Compress),
      Entry("OK.TXT", FromText("fine"), EntryMethod::Store),
  };

  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;
    ArchiveOptions options;
    uint16_t prefix;  // bytes in front of the first volume
  };
  std::vector<Case> cases;
  cases.push_back({"installer", installer, ArchiveOptions{}, 0});
  ArchiveOptions best;
  best.level = EncodeLevel::Best;
  cases.push_back({"installer-best", installer, best, 0});
  ArchiveOptions stored;
  stored.method = EntryMethod::Store;
  cases.push_back({"stored", installer, stored, 0});
  ArchiveOptions spanned;
  // The stored SETUP.EXE alone has 2500 bytes, more than one volume of 1500 can hold, so it has to
  // be split.
  spanned.volumeSize = 1500;
  cases.push_back({"spanned", installer, spanned, 0});
  // Copied from stored so that the method is kept and the volume size is the one difference.
  ArchiveOptions spannedStored = stored;
  spannedStored.volumeSize = 900;
  cases.push_back({"spanned-stored", installer, spannedStored, 0});
  ArchiveOptions behind;
  // Must equal the prefix of the case: the writer is told that the archive starts at 300, and 300
  // bytes are put in front of it below.
  behind.startOffset = 300;
  cases.push_back({"behind", installer, behind, 300});
  cases.push_back({"hostile", hostile, ArchiveOptions{}, 0});
  cases.push_back({"header-only", {}, ArchiveOptions{}, 0});

  for (const Case& c : cases) {
    std::vector<Bytes> volumes = Built(c.entries, c.options);
    if (volumes.empty()) continue;
    if (c.prefix > 0) {
      // Filler that begins with MZ, as a DOS executable does, so the archive looks attached to a
      // program. A prefix above zero must be at least 2 for the two letters.
      Bytes stub(c.prefix, 0x90);
      stub[0] = 'M';
      stub[1] = 'Z';
      volumes[0].insert(volumes[0].begin(), stub.begin(), stub.end());
    }
    // An archive of one volume gets no disk answers; the others start with 7 in the control byte.
    const uint8_t answers = volumes.size() > 1 ? 7 : 0;
    // These seeds are the bare volume, without control bytes or marker, because this target takes
    // its input as a file.
    WriteSeed(identifyDirectory, c.name, volumes[0]);
    if (volumes.size() > 1) WriteSeed(identifyDirectory, c.name + "-2", volumes[1]);
    SalvageSeeds(salvageDirectory, c.name, answers, c.prefix, volumes);
    WriteSeed(walkDirectory, c.name, VolumeSeed(answers, c.prefix, volumes));
    WriteSeed(extractDirectory, c.name + "-flat", VolumeSeed(answers, c.prefix, volumes));
    // The value 8 is added to the answers: 0 becomes 8 and 7 becomes 15. The "-flat" seed is the
    // same input without it.
    WriteSeed(extractDirectory, c.name + "-paths",
              VolumeSeed(static_cast<uint8_t>(answers | 8), c.prefix, volumes));
    if (volumes.size() > 1) {
      // The same volumes with the answers set to 0, which makes sense just where a second volume
      // has to be asked for.
      WriteSeed(walkDirectory, c.name + "-refused", VolumeSeed(0, c.prefix, volumes));
      WriteSeed(extractDirectory, c.name + "-refused", VolumeSeed(8, c.prefix, volumes));
      // The same disk inserted again: the wrong number.
      WriteSeed(walkDirectory, c.name + "-same-disk", VolumeSeed(7, c.prefix, {volumes[0]}));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
    return 2;
  }
  const fs::path root = argv[1];
  // The directory is made before its path is handed out, because opening a seed for writing does
  // not create directories. One that exists is kept, along with files of other names in it.
  auto corpus = [&](const std::string& target) {
    fs::path directory = root / ("corpus-" + target);
    fs::create_directories(directory);
    return directory;
  };
  DecodeChunkSeeds(corpus("decode_chunk"));
  PathHelperSeeds(corpus("path_helpers"));
  ArchiveSeeds(corpus("archive_walk"), corpus("extract"), corpus("salvage"), corpus("identify"));
  // Status 1 tells the caller that some seed is missing or incomplete, 2 that the program was
  // called wrongly.
  return failures == 0 ? 0 : 1;
}
