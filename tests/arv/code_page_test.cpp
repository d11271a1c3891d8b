// The code page of stored names: decoding, encoding back, case, and the pages refused.
#include <gtest/gtest.h>

#include <string>

#include "tools/arv/text/code_page.h"
#include "tools/arv/text/display_text.h"
#include "tools/arv/text/dos_names.h"
#include "tools/arv/text/entry_patterns.h"

namespace {

using namespace arv;

// Every test leaves the run's page as the default it found.
class CodePage : public testing::Test {
 protected:
  void Use(const char* name) {
    std::string why;
    ASSERT_TRUE(SelectCodePage(name, why)) << why;
  }
  void TearDown() override { Use(kDefaultCodePage); }
};

TEST_F(CodePage, DecodesEachPageAndEncodesBack) {
  struct Case {
    const char* page;
    std::string stored;
    std::string text;
  } cases[] = {
      {"CP437", "\x82\x90\x81\x9a", "\xc3\xa9\xc3\x89\xc3\xbc\xc3\x9c"},  // éÉüÜ
      {"CP437", "\xe1\xe9\xb0", "\xc3\x9f\xce\x98\xe2\x96\x91"},          // ßΘ░
      {"850", "\x9b\x9d", "\xc3\xb8\xc3\x98"},                            // øØ as 850 says
      {"cp866", "\x80\xa0", "\xd0\x90\xd0\xb0"},                          // Аа
      {"IBM437", "README.TXT", "README.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Use(c.page);
    EXPECT_EQ(DecodeName(c.stored), c.text);
    std::string why;
    EXPECT_EQ(EncodeName(c.text, why), c.stored) << why;
  }
}

TEST_F(CodePage, EncodingNamesWhatThePageCannotHold) {
  std::string why;
  EXPECT_EQ(EncodeName("\xc3\xb8.TXT", why), std::nullopt);  // ø is not in 437
  EXPECT_EQ(why, "has a character that code page CP437 cannot hold (\"\xc3\xb8\")");
  EXPECT_EQ(EncodeName("A\xff", why), std::nullopt);
  EXPECT_EQ(why, "is no UTF-8 text");
  Use("CP850");
  EXPECT_EQ(EncodeName("\xc3\xb8.TXT", why), "\x9b.TXT");
}

TEST_F(CodePage, UndefinedBytesAreNeverTakenForText) {
  Use("CP857");  // 0xD5 is a hole in it
  EXPECT_EQ(DecodeName("A\xd5"), "A\xef\xbf\xbd");
  EXPECT_EQ(TerminalName("A\xd5"), "A?");
  EXPECT_EQ(JsonName("A\xd5"), "\"A\xef\xbf\xbd\"");
  EXPECT_TRUE(DosNameFault(DecodeName("A\xd5.TXT")).has_value());
}

TEST_F(CodePage, OnlySingleBytePagesThatKeepAsciiAreTaken) {
  for (const char* page : {"NO-SUCH-PAGE", "UTF-8", "CP932", "EBCDIC-US", ""}) {
    std::string why;
    EXPECT_FALSE(SelectCodePage(page, why)) << page;
    EXPECT_NE(why.find("code page"), std::string::npos) << why;
  }
  EXPECT_EQ(CodePageName(), kDefaultCodePage);  // a refused page changes nothing
}

TEST_F(CodePage, CaseFoldsWhereThePageHoldsBothForms) {
  EXPECT_EQ(UpperText("caf\xc3\xa9 \xc3\xbc"), "CAF\xc3\x89 \xc3\x9c");  // é→É, ü→Ü in 437
  EXPECT_EQ(UpperText("\xc3\xa0"), "\xc3\xa0");  // à: 437 has no À, so it stays
  EXPECT_EQ(LowerText("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(UpperText("\xc4\xb1"), "\xc4\xb1");  // never folded into ASCII
  Use("CP850");
  EXPECT_EQ(UpperText("\xc3\xa0"), "\xc3\x80");  // 850 has both
}

TEST_F(CodePage, LimitsCountCharacters) {
  Use("CP850");
  const std::string unicode =
      "\xc3\xbcn\xc3\xaf"
      "c\xc3\xb8"
      "d\xc3\xa9";  // ünïcødé: 7
  EXPECT_EQ(DosNameFault(unicode), std::nullopt);
  EXPECT_EQ(DosNameFault(unicode + ".\xc3\xa9\xc3\xa9\xc3\xa9"), std::nullopt);
  EXPECT_EQ(DosNameFault(unicode + "xy"), "has more than 8 characters before the extension");
  std::string why;
  EXPECT_EQ(StoredName({unicode + ".txt"}, why),
            "\x9aN\xd8"
            "C\x9d"
            "D\x90.TXT")
      << why;
  Use("CP437");
  EXPECT_EQ(DosNameFault(unicode),
            "has a character that code page CP437 cannot hold (\"\xc3\xb8\")");
}

TEST_F(CodePage, PatternsMatchTheDecodedName) {
  struct Case {
    const char* pattern;
    bool unix;
    const char* stored;
    bool taken;
  } cases[] = {
      {"\xc3\xa9*.*", false, "\x90T\x90.TXT", true},  // é* takes ÉTÉ.TXT, case ignored
      {"????????.TXT", false, "\x90\x90\x90\x90\x90\x90\x90\x90.TXT", true},  // ? is one character
      {"???.TXT", false, "\x90\x90\x90\x90.TXT", false},
      {"\xce\x98.TXT", false, "\xe9.TXT", true},   // Θ is 0xE9 in 437
      {"\xc3\xa9.TXT", false, "\xe9.TXT", false},  // the Windows é is not
      {"\xc3\xb8*", false, "\xe9.TXT", false},     // a pattern 437 cannot hold
      {"sub/?.txt", true, "SUB\\\x90.TXT", true},  // shell-style, one character
      {"sub/\xc3\xa9.txt", true, "SUB\\\x90.TXT", true},
  };
  for (const Case& c : cases) {
    PatternSet set{{c.pattern}, c.unix, {}};
    EXPECT_EQ(Selects(set, c.stored), c.taken) << c.pattern;
  }
}

}  // namespace
