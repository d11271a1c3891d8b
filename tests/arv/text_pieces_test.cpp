// The small pure pieces of arv: cleaning and escaping of names, stamps, ratios, 8.3 names, disk
// directories, the status line and the folding of split entries.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/headers.h"
#include "tools/arv/output/listing_format.h"
#include "tools/arv/output/progress_meter.h"
#include "tools/arv/sources/disk_changer.h"
#include "tools/arv/sources/entry_rows.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/dos_names.h"
#include "tools/arv/text/stamp_text.h"

namespace {

using namespace arv;

// Stored names are read as code page 437 and written as UTF-8, so a byte such as 0x90 grows to
// two, while a control byte becomes a single question mark. In the second row only the ESC byte
// changes, because the rest of the sequence is plain text without it.
TEST(DisplayText, TerminalNamesLoseEveryControlAndBecomeUtf8) {
  struct Case {
    std::string stored, shown;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"A\x1b[2JB", "A?[2JB"},             // an escape sequence cannot reach the terminal
      {"A\rB\nC\x7f", "A?B?C?"},           // nor line control or DEL
      {"CAF\x90.TXT", "CAF\xc3\x89.TXT"},  // code page 437: 0x90 is U+00C9
      {"\xe9.TXT", "\xce\x98.TXT"},        // 0xE9 is U+0398, not the Windows e-acute
      {"\x80\x9d", "\xc3\x87\xc2\xa5"},    // 0x80 and 0x9D are no controls in a DOS page
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalName(c.stored), c.shown) << c.stored;
}

TEST(DisplayText, TerminalPathsKeepUtf8AndLoseControls) {
  EXPECT_EQ(TerminalPath("/tmp/caf\xc3\xa9/a.arv"), "/tmp/caf\xc3\xa9/a.arv");
  EXPECT_EQ(TerminalPath("a\x1b]0;x\x07.arv"), "a?]0;x?.arv");
  // The two bytes are one character, U+009B, and give one question mark. The literal is split
  // because a hex escape takes in the hex digits that follow it, and the 1 would join it.
  EXPECT_EQ(TerminalPath("a\xc2\x9b"
                         "1m"),
            "a?1m");  // C1 CSI written as UTF-8
  EXPECT_EQ(TerminalPath("a\x9b"
                         "1m"),
            "a?1m");  // a lone byte that is no UTF-8
}

TEST(DisplayText, JsonStringsAreEscapedAndUtf8) {
  EXPECT_EQ(JsonName("A\"B\\C"), "\"A\\\"B\\\\C\"");
  EXPECT_EQ(JsonName("A\x01\t\n"), "\"A\\u0001\\t\\n\"");
  EXPECT_EQ(JsonName("\x82\x81"), "\"\xc3\xa9\xc3\xbc\"");
  EXPECT_EQ(JsonPath("ok/\xc3\xa9"), "\"ok/\xc3\xa9\"");
  EXPECT_EQ(JsonPath("bad\xff"), "\"bad\xef\xbf\xbd\"");
  // The two bytes are replaced one by one, each by U+FFFD, so the sequence does not decode to a
  // slash.
  EXPECT_EQ(JsonPath("\xc0\xaf"), "\"\xef\xbf\xbd\xef\xbf\xbd\"");  // overlong form of '/'
}

TEST(StampText, DatesTimesAndAttributesReadAsStored) {
  // The date fills the high 16 bits as years since 1980, month and day, so 15 gives 1995; the low
  // 16 bits hold hour, minute and halved seconds, so 28 reads as 56.
  const uint32_t stamp = ((uint32_t{15} << 9 | 6 << 5 | 15) << 16) | (12 << 11 | 34 << 5 | 28);
  EXPECT_EQ(FormatDosDate(stamp), "1995-06-15");
  EXPECT_EQ(FormatDosTime(stamp), "12:34:56");
  EXPECT_EQ(FormatDosDate(0), "1980-00-00");  // shown as stored, not made up
  // With the time bits all set the hour is 31, the minute 63 and the halved seconds 31, printed as
  // 62 with no clamping.
  EXPECT_EQ(FormatDosTime(0xFFFF), "31:63:62");
  EXPECT_EQ(AttributeLetters(0x00), "----");
  EXPECT_EQ(AttributeLetters(0x21), "R--A");
  EXPECT_EQ(AttributeLetters(0x27), "RHSA");
  // 0x10 has no letter here. The 0x27 above is the sum of 0x01, 0x02, 0x04 and 0x20, shown as R,
  // H, S and A.
  EXPECT_EQ(AttributeLetters(0x10), "----");
}

TEST(ListingFormat, RatioIsPackedShareOfUnpacked) {
  EXPECT_EQ(FormatRatio(50, 200), "25.0%");
  EXPECT_EQ(FormatRatio(210, 200), "105.0%");
  // An unpacked size of 0 gives no share to compute, so a dash takes the place of a division by
  // zero.
  EXPECT_EQ(FormatRatio(12, 0), "-");
}

TEST(DosNames, EightDotThreeOrAReason) {
  struct Case {
    const char* component;
    bool fits;
  } cases[] = {
      {"README.TXT", true},
      {"readme.txt", true},
      {"A", true},
      {"A.B", true},
      {"12345678.123", true},
      {"$~!#%&'(.)@^", true},
      {"123456789.TXT", false},
      {"A.TEXT", false},
      {"A.B.C", false},
      {".PROFILE", false},
      {".", false},
      {"A.", false},
      {"A.TXT ", false},
      {"A ", false},
      {"SPACE X.TXT", false},
      {"A+B.TXT", false},
      {"CAF\xc3\xa9.TXT", true},  // code page 437 holds e-acute
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.\xc3\xa9\xc3\xa9\xc3\xa9",
       true},  // 8.3 characters
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", false},
      {"\xc3\xb8.TXT", false},  // o-slash: not in 437
      {"\xc2\x85.TXT", false},  // a C1 control
      {"CAF\xe9.TXT", false},   // no UTF-8
      {"CON", false},
      {"nul.txt", false},
      {"COM1.DAT", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // DosNameFault returns a reason only for a name that does not fit, so an empty optional means
    // it fits. Length counts code page 437 characters: eight e-acutes take 16 bytes of UTF-8 and
    // still pass.
    EXPECT_EQ(!DosNameFault(c.component).has_value(), c.fits) << c.component;
  }
}

TEST(DosNames, StoredNamesAreUpperCaseWithBackslashes) {
  std::string why;
  EXPECT_EQ(StoredName({"sub", "Dir", "file.txt"}, why), "SUB\\DIR\\FILE.TXT");
  EXPECT_EQ(StoredName({"caf\xc3\xa9",
                        "\xc3\xbc"
                        "ber.txt"},
                       why),
            "CAF\x90\\\x9a"
            "BER.TXT");
  // Failure is an empty result, with the reason in why naming the component at fault.
  EXPECT_EQ(StoredName({"sub", "long_name.txt"}, why), "");
  EXPECT_NE(why.find("long_name.txt"), std::string::npos);
  // Each component is valid alone, but 30 times 8 characters plus 29 backslashes make 269, over
  // the limit of 255.
  std::vector<std::string> deep(30, "ABCDEFGH");
  EXPECT_EQ(StoredName(deep, why), "");
  EXPECT_NE(why.find("255"), std::string::npos);
}

TEST(DiskChanger, NextDiskIsTheSiblingWithTheNextNumber) {
  // Only digits at the very end count as the number: vol09 keeps its two digits as vol10, d99
  // grows to d100, and 1a has none to raise.
  struct Case {
    const char* directory;
    const char* next;  // nullptr: none
  } cases[] = {
      {"/m/disk1", "/m/disk2"}, {"/m/disk1/", "/m/disk2"}, {"/m/vol09", "/m/vol10"},
      {"/m/d99", "/m/d100"},    {"/m/7", "/m/8"},          {"/m/disk", nullptr},
      {"/m/1a", nullptr},
  };
  for (const Case& c : cases) {
    auto next = NextDiskDirectory(c.directory);
    if (c.next == nullptr) {
      EXPECT_FALSE(next.has_value()) << c.directory;
    } else {
      ASSERT_TRUE(next.has_value()) << c.directory;
      EXPECT_EQ(next->string(), c.next);
    }
  }
}

TEST(ProgressMeter, LineFitsTheWidthAndKeepsTheNameEnd) {
  ProgressMeter meter;
  meter.name = "DATA\\VERYLONGNAME.DAT";
  meter.entryDone = 1536;
  meter.entrySize = 3072;
  meter.totalDone = 4096;
  meter.totalSize = 1 << 20;
  EXPECT_EQ(MeterLine(meter, 200),
            "DATA\\VERYLONGNAME.DAT  1.5 KiB/3.0 KiB (50%)  total 4.0 KiB/1.0 MiB");
  // The full line is 67 characters, 21 of name and 46 of figures. At width 60 the name gets 14: a
  // tilde and its last 13 characters.
  std::string narrow = MeterLine(meter, 60);
  EXPECT_EQ(narrow.size(), 60u);
  EXPECT_EQ(narrow.substr(0, 15), "~YLONGNAME.DAT ");
  // Width 10 cannot hold even the figures, so only the upper bound is checked.
  EXPECT_LE(MeterLine(meter, 10).size(), 10u);
  EXPECT_EQ(HumanSize(1023), "1023 B");
}

BlockHeader Piece(const char* name, uint32_t flags, int32_t dataSize, int32_t unpackedSize,
                  uint32_t crc) {
  // Zeroing first leaves the fields not set here at 0. The name must fit h.name with its
  // terminator, as strcpy does not check.
  BlockHeader h{};
  std::strcpy(h.name, name);
  h.flags = flags;
  h.dataSize = dataSize;
  h.unpackedSize = unpackedSize;
  h.crc = crc;
  h.attributes = 0x20;
  return h;
}

TEST(EntryRows, PiecesOfASplitEntryFoldIntoOneRow) {
  EntryFolder folder;
  FoldPiece(folder, Piece("A.TXT", PosOnly | MethodStored, 10, 10, 1), 1);
  FoldPiece(folder, Piece("B.DAT", PosFirst | MethodCompressed, 100, 0, 0), 1);
  FoldPiece(folder, Piece("B.DAT", PosMiddle | MethodCompressed, 200, 0, 0), 2);
  FoldPiece(folder, Piece("B.DAT", PosLast | MethodStored, 50, 900, 7), 3);
  FoldPiece(folder, Piece("C.TXT", 0 | MethodStored, 5, 5, 2), 3);  // no bit: continues
  // Five pieces make three rows, one per entry; the assertion guards the indexing below.
  ASSERT_EQ(folder.rows.size(), 3u);
  const EntryRow& split = folder.rows[1];
  // Packed sizes add up over the pieces: 100 + 200 + 50.
  EXPECT_EQ(split.packedSize, 350);
  EXPECT_EQ(split.unpackedSize, 900);  // counted from the last piece
  EXPECT_EQ(split.crc, 7u);
  EXPECT_EQ(split.pieces, 3u);
  EXPECT_EQ(split.firstDisk, 1);
  EXPECT_EQ(split.lastDisk, 3);
  EXPECT_EQ(split.method, "mixed");
  EXPECT_TRUE(split.complete);
  EXPECT_FALSE(folder.rows[2].complete);  // the archive ended inside C.TXT
  // When both method bits are set, compressed wins.
  EXPECT_STREQ(PieceMethod(MethodStored | MethodCompressed), "compressed");
  EXPECT_STREQ(PieceMethod(0), "unknown");
}

}  // namespace
