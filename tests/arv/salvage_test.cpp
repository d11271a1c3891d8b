// `arv extract --salvage` and `arv test --json` on archives damaged at test time: zeroed ranges,
// flipped bytes and cut volumes in stored and compressed entries. For each, the bytes kept equal
// the original where the report says good, and the report's ranges are the damaged ones.
#include <gtest/gtest.h>

#include <functional>

#include "arv_fixtures.h"
#include "arv_process.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

using Volumes = std::vector<std::vector<uint8_t>>;

// The tests look for exact fragments of the report text and do not parse it, so the spacing and
// quoting of the JSON count as part of what is checked.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Where the data of the entry stored as `name` begins in a volume (its first piece there).
std::size_t DataOffset(const std::vector<uint8_t>& volume, const std::string& name) {
  // The search takes the first match, so the name must not occur earlier in the volume, in another
  // name or in stored data.
  const std::string text = Text(volume);
  std::size_t at = text.find(name);
  EXPECT_NE(at, std::string::npos) << name;
  // The header goes on for 28 bytes after the name, and the data follows. A name of 11 characters
  // found at 100 gives 100 + 11 + 28 = 139.
  return at + name.size() + 28;
}

// The line of the report that describes entry `name`, or empty.
std::string Row(const std::string& report, const std::string& name) {
  // The search includes the quote that closes the name, so a longer name with the same beginning
  // does not match. This relies on each entry standing on one line with its name as the first key.
  std::size_t at = report.find("{\"name\": \"" + name + "\"");
  if (at == std::string::npos) return {};
  // On a last line without a newline, find gives npos and substr clamps the huge count to the end
  // of the text.
  return report.substr(at, report.find('\n', at) - at);
}

// Writes offset and length pairs just as the report prints them: {{0, 12345}} becomes [{"offset":
// 0, "length": 12345}], and no ranges become []. The separators must match the program's output to
// the space.
std::string Ranges(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  std::string out = "[";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) out += ", ";
    out += "{\"offset\": " + std::to_string(ranges[i].first) +
           ", \"length\": " + std::to_string(ranges[i].second) + "}";
  }
  return out + "]";
}

// Repetitive text for the compressed entries and a pattern of 20000 bytes for the stored ones. The
// expected ranges in the damage table are worked out from that 20000, so the two must change
// together.
const std::string kText =
    Repeated("The quick brown fox jumps over the lazy dog. 0123456789\r\n", 400);
const std::string kNoise = Pattern(20000, 7);

// One way to damage an entry and what the report must then say. The fields are read together: a
// null error with suspect false means that nothing of the entry could be read, while a null error
// with suspect true only leaves the error text unchecked.
struct Damage {
  const char* what;
  EntryMethod method;
  // Damages the volumes; gives the expected good and bad ranges and whether the entry is suspect.
  std::function<void(Volumes&, const std::string& name)> apply;
  // Pairs of offset and length within the unpacked entry, not within the volume. Both lists stay
  // empty for a suspect entry: a checksum mismatch tells that something is wrong but not where, so
  // no byte can be called good or bad.
  std::vector<std::pair<int64_t, int64_t>> good;
  std::vector<std::pair<int64_t, int64_t>> bad;
  bool suspect;
  const char* error;
};

class Salvage : public ::testing::Test {
 protected:
  // BEFORE.TXT, then the damaged entry DAMAGED.DAT, then AFTER.TXT, in one volume.
  Volumes Make(EntryMethod method, const std::string& data) {
    // Kept for the later comparisons with what salvage wrote. A test that builds its volumes
    // without this method has to set it itself before comparing.
    original = data;
    return Build({Entry("BEFORE.TXT", "before\r\n"), Entry("DAMAGED.DAT", data, method),
                  Entry("AFTER.TXT", "after\r\n")});
  }
  ArvRun Extract(const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"extract", "--salvage", "-d", "out"};
    // Further options go in before the archive path, so that one taking a value, such as
    // --salvage-suffix, is followed by that value and not by the archive.
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back("disk1/SETUPMN.ARV");
    return RunArv(arguments, dir.path());
  }
  // The report lies beside the extracted files, so this is only meaningful after Extract has run.
  // It gives the report on disk, which an earlier run may have left there.
  std::string Report() { return ReadHostFile(dir / "out/arv-salvage.json"); }
  TempDir dir;
  std::string original;
};

TEST_F(Salvage, KeepsEveryReadableByteAndNamesTheDamage) {
  const std::vector<Damage> damages = {
      {"zeroed range in a stored entry",
       EntryMethod::Store,
       [](Volumes& v, const std::string&) {
         // The range lies wholly inside the 20000 data bytes and the volume keeps its length, so
         // the headers still lead from block to block and only the checksum can show the damage.
         std::size_t at = DataOffset(v[0], "DAMAGED.DAT");
         std::fill(v[0].begin() + at + 4096, v[0].begin() + at + 8192, 0);
       },
       {},
       {},
       true,
       "Incorrect file checksum"},
      {"flipped bytes in a stored entry",
       EntryMethod::Store,
       [](Volumes& v, const std::string&) {
         std::size_t at = DataOffset(v[0], "DAMAGED.DAT");
         // One bit is changed near the start and one far into the data, at 10 and at 15000.
         v[0][at + 10] ^= 0x40;
         v[0][at + 15000] ^= 0x01;
       },
       {},
       {},
       true,
       "Incorrect file checksum"},
      {"stored entry cut by the end of its volume",
       EntryMethod::Store,
       [](Volumes& v, const std::string&) { v[0].resize(DataOffset(v[0], "DAMAGED.DAT") + 12345); },
       {{0, 12345}},
       {{12345, 20000 - 12345}},
       false,
       "Corrupted archive file"},
      {"stored entry cut inside its header",
       EntryMethod::Store,
       [](Volumes& v, const std::string&) { v[0].resize(DataOffset(v[0], "DAMAGED.DAT") - 10); },
       {},
       {},
       false,
       nullptr},
      {"zeroed range in a compressed entry",
       EntryMethod::Compress,
       [](Volumes& v, const std::string&) {
         // Only 100 bytes inside the packed stream are zeroed, and the header before them stays
         // intact. How far decoding gets after that is not fixed, so the table names no error text
         // here.
         std::size_t at = DataOffset(v[0], "DAMAGED.DAT");
         std::fill(v[0].begin() + at + 200, v[0].begin() + at + 300, 0);
       },
       {},
       {},
       true,
       nullptr},
      {"flipped byte in a compressed entry",
       EntryMethod::Compress,
       [](Volumes& v, const std::string&) { v[0][DataOffset(v[0], "DAMAGED.DAT") + 100] ^= 0x10; },
       {},
       {},
       true,
       nullptr},
  };
  // All cases share one temporary directory. The volumes and the salvage output are removed first,
  // because an existing report or file is not overwritten and would be checked in place of the new
  // one.
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    fs::remove_all(dir / "disk1");
    fs::remove_all(dir / "out");
    Volumes volumes = Make(damage.method, damage.method == EntryMethod::Store ? kNoise : kText);
    // The damage is done in memory before the disks are written, so `volumes` afterwards holds the
    // same bytes as the files and can serve for comparison further down.
    damage.apply(volumes, "DAMAGED.DAT");
    WriteDisks(dir.path(), "SETUPMN.ARV", volumes);

    // Without --salvage a damaged entry must leave nothing behind, neither under its own name nor
    // under the marked one.
    ArvRun strict = RunArv({"extract", "-d", "strict", "disk1/SETUPMN.ARV"}, dir.path());
    EXPECT_NE(strict.status, 0);
    EXPECT_FALSE(fs::exists(dir / "strict/DAMAGED.DAT"));
    EXPECT_FALSE(fs::exists(dir / "strict/DAMAGED.DAT.damaged"));

    ArvRun run = Extract();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(ReadHostFile(dir / "out/BEFORE.TXT"), "before\r\n");
    const std::string report = Report();
    EXPECT_TRUE(Has(Row(report, "BEFORE.TXT"), "\"status\": \"whole\"")) << report;
    EXPECT_FALSE(fs::exists(dir / "out/DAMAGED.DAT"));
    const std::string row = Row(report, "DAMAGED.DAT");
    // This pair of values marks the cut inside the header. Everything below needs a kept file, so
    // the case ends here.
    if (damage.error == nullptr && !damage.suspect) {
      // Nothing of the entry could be read: no file, the rest of the volume is a gap.
      EXPECT_TRUE(row.empty() || Has(row, "\"status\": \"missing\"")) << report;
      EXPECT_FALSE(fs::exists(dir / "out/DAMAGED.DAT.damaged"));
      continue;
    }
    EXPECT_TRUE(Has(row, "\"status\": \"damaged\"")) << report;
    EXPECT_TRUE(Has(row, "\"file\": \"DAMAGED.DAT.damaged\"")) << row;
    // This is compared for compressed entries too: a suspect one must claim no good range, even if
    // most of its bytes came out right.
    EXPECT_TRUE(Has(row, "\"good\": " + Ranges(damage.good))) << row;
    // A compressed stream damaged inside may end early: the bytes it never gave are bad.
    if (damage.method == EntryMethod::Store || !damage.suspect) {
      EXPECT_TRUE(Has(row, "\"bad\": " + Ranges(damage.bad))) << row;
    }
    EXPECT_TRUE(Has(row, std::string("\"suspect\": ") + (damage.suspect ? "true" : "false")))
        << row;
    if (damage.error != nullptr) {
      EXPECT_TRUE(Has(row, damage.error)) << row;
    }
    EXPECT_TRUE(Has(run.err, "DAMAGED.DAT: ")) << run.err;

    const std::string kept = ReadHostFile(dir / "out/DAMAGED.DAT.damaged");
    // A compressed entry may stop short, so only an upper limit holds for both methods. The exact
    // size is checked for stored entries below.
    EXPECT_LE(kept.size(), original.size());
    for (const auto& [offset, length] : damage.good) {
      EXPECT_EQ(kept.substr(offset, length), original.substr(offset, length));
    }
    if (damage.method == EntryMethod::Store) {
      // A stored entry keeps its full length, with zeros for the bytes that were lost. With the
      // cut at 12345, the file still has 20000 bytes and the last 7655 of them are zero.
      EXPECT_EQ(kept.size(), original.size());
      for (const auto& [offset, length] : damage.bad) {
        EXPECT_EQ(kept.substr(offset, length), std::string(length, '\0'));
      }
    }
    if (damage.method == EntryMethod::Store && damage.suspect) {
      // All bytes were read: the file is the damaged data as it stands in the archive.
      std::size_t at = DataOffset(volumes[0], "DAMAGED.DAT");
      EXPECT_EQ(kept, Text(volumes[0]).substr(at, original.size()));
      EXPECT_TRUE(Has(row, "\"firstBadOffset\": null")) << row;
    }
    // A cut volume has lost AFTER.TXT along with the tail of the damaged entry, so it is checked
    // only where it came out.
    if (fs::exists(dir / "out/AFTER.TXT")) {
      EXPECT_EQ(ReadHostFile(dir / "out/AFTER.TXT"), "after\r\n");
      EXPECT_TRUE(Has(Row(report, "AFTER.TXT"), "\"status\": \"whole\""));
    }
  }
}

TEST_F(Salvage, CompressedEntryKeepsWhatWasDecodedBeforeTheCut) {
  // The text comes first because it packs well: the 3000 packed bytes left by the cut then decode
  // to more than 3000 bytes. With the noise first that would not be certain.
  Volumes volumes = Make(EntryMethod::Compress, kText + kNoise);
  const std::size_t at = DataOffset(volumes[0], "DAMAGED.DAT");
  volumes[0].resize(at + 3000);
  WriteDisks(dir.path(), "SETUPMN.ARV", volumes);
  ArvRun run = Extract();
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string kept = ReadHostFile(dir / "out/DAMAGED.DAT.damaged");
  ASSERT_GT(kept.size(), 3000u);  // text compresses: more came out than went in
  // Both limits are assertions because the ranges below are built from this size. A complete file
  // would give a bad range of length 0.
  ASSERT_LT(kept.size(), original.size());
  EXPECT_EQ(kept, original.substr(0, kept.size()));
  const std::string row = Row(Report(), "DAMAGED.DAT");
  const int64_t n = static_cast<int64_t>(kept.size());
  const int64_t size = static_cast<int64_t>(original.size());
  // The good and bad ranges meet at n and together cover the entry. The first bad offset is that
  // same n, the first byte the decoder did not deliver.
  EXPECT_TRUE(Has(row, "\"good\": " + Ranges({{0, n}}))) << row;
  EXPECT_TRUE(Has(row, "\"bad\": " + Ranges({{n, size - n}}))) << row;
  EXPECT_TRUE(Has(row, "\"firstBadOffset\": " + std::to_string(n))) << row;
  // Decoding never reached the end, so there is no checksum of the whole entry to report.
  EXPECT_TRUE(Has(row, "\"foundCrc\": null")) << row;

  // The test command has to find the same offset by itself, on its own output and without writing
  // the entry.
  ArvRun test = RunArv({"test", "--json", "disk1/SETUPMN.ARV"}, dir.path());
  EXPECT_EQ(test.status, 1) << test.err;
  EXPECT_TRUE(Has(Row(test.out, "DAMAGED.DAT"), "\"firstBadOffset\": " + std::to_string(n)))
      << test.out;
}

// An entry split over three disks whose first volume is cut: the bytes of the later pieces stay
// at their offsets, the lost tail of the first piece reads as zeros.
TEST_F(Salvage, SplitStoredEntryKeepsTheLaterPiecesAtTheirOffsets) {
  original = Pattern(9000, 4);
  Volumes volumes = Build({Entry("SPLIT.DAT", original)}, 4000);
  ASSERT_EQ(volumes.size(), 3u);
  const std::size_t at = DataOffset(volumes[0], "SPLIT.DAT");
  // The data of the first piece runs to the end of the volume, so its length must be taken before
  // the cut. With data starting at 70 in a volume of 4000 bytes it would be 3930, giving good
  // ranges {0, 1000} and {3930, 5070} and the bad range {1000, 2930}.
  const int64_t firstPiece = static_cast<int64_t>(volumes[0].size() - at);
  volumes[0].resize(at + 1000);
  WriteDisks(dir.path(), "SETUPMN.ARV", volumes);
  ArvRun run = Extract();
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string kept = ReadHostFile(dir / "out/SPLIT.DAT.damaged");
  ASSERT_EQ(kept.size(), original.size());
  EXPECT_EQ(kept.substr(0, 1000), original.substr(0, 1000));
  EXPECT_EQ(kept.substr(1000, firstPiece - 1000), std::string(firstPiece - 1000, '\0'));
  EXPECT_EQ(kept.substr(firstPiece), original.substr(firstPiece));
  const std::string row = Row(Report(), "SPLIT.DAT");
  EXPECT_TRUE(Has(row, "\"good\": " + Ranges({{0, 1000}, {firstPiece, 9000 - firstPiece}}))) << row;
  EXPECT_TRUE(Has(row, "\"bad\": " + Ranges({{1000, firstPiece - 1000}}))) << row;
}

// A zeroed block header breaks the chain: the walk finds the next block, the bytes between are
// reported as a gap, and the entries behind it come out whole.
TEST_F(Salvage, WalkGoesOnPastAnUnreadableHeader) {
  Volumes volumes = Build({Entry("ONE.TXT", "one\r\n"), Entry("TWO.DAT", Pattern(3000, 2)),
                           Entry("THREE.TXT", "three\r\n", EntryMethod::Compress)});
  // Steps back from the data over the 28 bytes after the name, the 7 characters of TWO.DAT and the
  // 17 bytes before it, to the start of the block. It is worked out before the fill, which wipes
  // the name that the search needs.
  const std::size_t header = DataOffset(volumes[0], "TWO.DAT") - 28 - 7 - 17;
  // The 30 bytes cover the 17 before the name, the name itself and 6 of those after it. The data
  // of TWO.DAT stays, but nothing is left that says what it is.
  std::fill(volumes[0].begin() + header, volumes[0].begin() + header + 30, 0);
  WriteDisks(dir.path(), "SETUPMN.ARV", volumes);

  ArvRun strict = RunArv({"extract", "-d", "strict", "disk1/SETUPMN.ARV"}, dir.path());
  // Status 2 here and 1 below: the strict run stops at the unreadable header, while salvage gets
  // through and reports damage.
  EXPECT_EQ(strict.status, 2);
  EXPECT_FALSE(fs::exists(dir / "strict/THREE.TXT"));

  ArvRun run = Extract();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(ReadHostFile(dir / "out/ONE.TXT"), "one\r\n");
  EXPECT_EQ(ReadHostFile(dir / "out/THREE.TXT"), "three\r\n");
  const std::string report = Report();
  // The same 17 bytes lead from the name back to the start of the next block. The gap ends there,
  // so it takes in the data of TWO.DAT as well as its header.
  const std::size_t three = Text(volumes[0]).find("THREE.TXT") - 17;
  EXPECT_TRUE(Has(report, "\"gaps\": [{\"disk\": 1, \"offset\": " + std::to_string(header) +
                              ", \"length\": " + std::to_string(three - header) + "}]"))
      << report;
  EXPECT_TRUE(Has(run.err, "hold no readable block")) << run.err;
}

TEST_F(Salvage, MarkedNamesAndWhatIsNeverOverwritten) {
  Volumes volumes = Make(EntryMethod::Store, kNoise);
  volumes[0].resize(DataOffset(volumes[0], "DAMAGED.DAT") + 500);
  WriteDisks(dir.path(), "SETUPMN.ARV", volumes);

  ArvRun suffixed = Extract({"--salvage-suffix", ".part"});
  EXPECT_EQ(suffixed.status, 1) << suffixed.err;
  EXPECT_TRUE(fs::exists(dir / "out/DAMAGED.DAT.part"));
  // A second run finds the report and the files: all are kept.
  WriteHostFile(dir / "out/DAMAGED.DAT.part", "mine");
  // Without --overwrite neither the report nor the salvaged file is replaced, and the run says so
  // for the report.
  ArvRun again = Extract({"--salvage-suffix", ".part"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(ReadHostFile(dir / "out/DAMAGED.DAT.part"), "mine");
  EXPECT_TRUE(Has(again.err, "arv-salvage.json: not written: the file exists")) << again.err;

  // Now --overwrite lets the report be replaced too, which the check of its "file" value below
  // depends on. The closing quote in that check keeps DAMAGED.DAT.part from matching.
  ArvRun inPlace = Extract({"--salvage-in-place", "--overwrite"});
  EXPECT_EQ(inPlace.status, 1) << inPlace.err;
  const std::string kept = ReadHostFile(dir / "out/DAMAGED.DAT");
  EXPECT_EQ(kept.substr(0, 500), original.substr(0, 500));
  EXPECT_EQ(kept.size(), original.size());
  EXPECT_TRUE(Has(Report(), "\"file\": \"DAMAGED.DAT\""));

  for (const char* suffix : {"", "a/b"}) {
    // Refused options give status 2, apart from the 1 that stands for damage found. The two runs
    // after the loop are refused likewise: --salvage-in-place without --salvage, and --salvage
    // together with -p.
    ArvRun refused = Extract({"--salvage-suffix", suffix});
    EXPECT_EQ(refused.status, 2) << suffix;
  }
  EXPECT_EQ(RunArv({"extract", "--salvage-in-place", "disk1/SETUPMN.ARV"}, dir.path()).status, 2);
  EXPECT_EQ(RunArv({"extract", "--salvage", "-p", "disk1/SETUPMN.ARV"}, dir.path()).status, 2);
}

TEST_F(Salvage, WholeArchiveGivesWholeEntriesAndTheSameFiles) {
  // Nothing is damaged here, in spite of the entry's name. Salvage must then behave like a plain
  // extract: status 0, the usual file name and one good range over the whole entry.
  Volumes volumes = Make(EntryMethod::Compress, kText);
  WriteDisks(dir.path(), "SETUPMN.ARV", volumes);
  ArvRun run = Extract({"--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadHostFile(dir / "out/DAMAGED.DAT"), kText);
  // With --json, standard output carries the same text as the report file, byte for byte.
  EXPECT_EQ(run.out, Report());
  EXPECT_TRUE(Has(run.out, "\"whole\": 3, \"damaged\": 0, \"missing\": 0")) << run.out;
  EXPECT_TRUE(Has(Row(run.out, "DAMAGED.DAT"),
                  "\"good\": " + Ranges({{0, static_cast<int64_t>(kText.size())}})));

  ArvRun test = RunArv({"test", "--json", "disk1/SETUPMN.ARV"}, dir.path());
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_TRUE(Has(test.out, "\"format\": \"arv-test\"")) << test.out;
  // The test command writes no files, so its report must not name one.
  EXPECT_FALSE(Has(test.out, "\"file\""));
}

TEST_F(Salvage, TestJsonNamesTheFirstBadOffsetAndExitsOne) {
  Volumes volumes = Make(EntryMethod::Store, kNoise);
  const std::size_t at = DataOffset(volumes[0], "DAMAGED.DAT");
  // XOR with 0xFF changes the byte whatever its value was, so the checksum is sure to differ.
  volumes[0][at + 77] ^= 0xFF;
  WriteDisks(dir.path(), "SETUPMN.ARV", volumes);
  ArvRun test = RunArv({"test", "--json", "disk1/SETUPMN.ARV"}, dir.path());
  EXPECT_EQ(test.status, 1) << test.err;
  const std::string row = Row(test.out, "DAMAGED.DAT");
  EXPECT_TRUE(Has(row, "\"status\": \"damaged\"")) << test.out;
  EXPECT_TRUE(Has(row, "\"firstBadOffset\": null")) << row;  // a CRC mismatch alone
  EXPECT_TRUE(Has(row, "\"expectedCrc\": \"")) << row;
  EXPECT_FALSE(fs::exists(dir / "DAMAGED.DAT"));
}

}  // namespace
