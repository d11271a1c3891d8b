// The pure pieces of `arv create`: short names with numbered tails, the naming of one
// directory's children, and the spellings of a volume size.
#include <gtest/gtest.h>

#include "tools/arv/create/short_names.h"
#include "tools/arv/create/volume_size.h"
#include "tools/arv/text/dos_names.h"

namespace {

using namespace arv;

TEST(ShortNames, TailsAsWindowsMakesThem) {
  struct Case {
    const char* host;
    int number;
    const char* shortName;
  } cases[] = {
      {"Long File.txt", 1, "LONGFI~1.TXT"},
      {"Long File.txt", 2, "LONGFI~2.TXT"},
      {"Long File.txt", 10, "LONGF~10.TXT"},
      {"Long File.txt", 123456, "L~123456.TXT"},
      {"changelog.Debian.gz", 1, "CHANGE~1.GZ"},  // dots but the last go
      {"README.markdown", 1, "README~1.MAR"},
      {"a b.c", 1, "AB~1.C"},  // spaces go
      {"c++", 1, "C__~1"},     // what DOS cannot hold becomes _
      {"x[1];y=2", 1, "X_1__Y~1"},
      {".bashrc", 1, "BASHRC~1"},  // a leading dot is no extension
      {"...", 1, "_~1"},
      {"caf\xc3\xa9 au lait.txt", 1, "CAF_AU~1.TXT"},  // one _ per UTF-8 character
      {"con.txt", 1, "CON~1.TXT"},
      {"noext", 3, "NOEXT~3"},
      {"archive.tar.gz", 1, "ARCHIV~1.GZ"},
      {"name.", 1, "NAME~1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string made = ShortNameWithTail(c.host, c.number);
    EXPECT_EQ(made, c.shortName);
    EXPECT_EQ(DosNameFault(made), std::nullopt) << *DosNameFault(made);
  }
}

std::vector<std::string> Components(const std::vector<NameGrant>& grants) {
  std::vector<std::string> out;
  for (const NameGrant& g : grants) out.push_back(g.component);
  return out;
}

TEST(ShortNames, ChildrenOfOneDirectory) {
  const std::vector<NameRequest> children = {
      {"Long File One.txt", false},
      {"Long File Two.txt", false},
      {"longfi~1.txt", false},
      {"readme", false},
      {"README", false},
      {"Sub Dir", true},
      {"sub", true},
      {"SUB", true},
  };
  NameSpace space;
  const std::vector<NameGrant> grants = NameChildren(space, children, true);
  // Names that fit are served first, so the literal LONGFI~1.TXT keeps its name; a second
  // README gets a tail; directories of one stored name merge.
  EXPECT_EQ(Components(grants),
            (std::vector<std::string>{"LONGFI~2.TXT", "LONGFI~3.TXT", "LONGFI~1.TXT", "README",
                                      "README~1", "SUBDIR~1", "SUB", "SUB"}));
  const bool shortened[] = {true, true, false, false, true, true, false, false};
  for (std::size_t i = 0; i < grants.size(); ++i) {
    EXPECT_EQ(grants[i].fault, NameFault::kNone) << i;
    EXPECT_EQ(grants[i].shortened, shortened[i]) << i;
  }
  // The same names in the same order give the same short names.
  NameSpace again;
  EXPECT_EQ(Components(NameChildren(again, children, true)), Components(grants));

  // A second directory merged into the same stored one shares its names.
  const std::vector<NameGrant> more =
      NameChildren(space, {{"Long File Three.txt", false}, {"readme", false}}, true);
  EXPECT_EQ(Components(more), (std::vector<std::string>{"LONGFI~4.TXT", "README~2"}));
}

TEST(ShortNames, WithoutShorteningNothingIsMadeUp) {
  NameSpace space;
  const std::vector<NameGrant> grants = NameChildren(space,
                                                     {{"ok.txt", false},
                                                      {"TooLongName.txt", false},
                                                      {"OK.TXT", false},
                                                      {"ok.txt", true},
                                                      {"dir", true},
                                                      {"DIR", true},
                                                      {"dir", false}},
                                                     false);
  ASSERT_EQ(grants.size(), 7u);
  EXPECT_EQ(grants[0].fault, NameFault::kNone);
  EXPECT_EQ(grants[1].fault, NameFault::kDoesNotFit);
  EXPECT_EQ(grants[1].why, "has more than 8 characters before the extension");
  EXPECT_EQ(grants[2].fault, NameFault::kTaken);  // by a file
  EXPECT_EQ(grants[3].fault, NameFault::kTaken);  // a directory where a file is
  EXPECT_EQ(grants[4].fault, NameFault::kNone);
  EXPECT_EQ(grants[5].fault, NameFault::kNone);   // merges with dir
  EXPECT_EQ(grants[6].fault, NameFault::kTaken);  // a file where a directory is
  for (const NameGrant& g : grants) EXPECT_FALSE(g.shortened);
}

TEST(VolumeSize, Spellings) {
  struct Case {
    const char* text;
    int64_t bytes;  // 0: refused
    const char* why;
  } cases[] = {
      {"1457664", 1457664, ""},
      {"1", 1, ""},
      {"2147483647", 2147483647, ""},
      // A floppy size is what the formatted disk holds; KiB spelled out stay KiB.
      {"360k", 362496, ""},
      {"720k", 730112, ""},
      {"720K", 730112, ""},
      {"1440k", 1474560, ""},
      {"1.2M", 1213952, ""},
      {"1.2m", 1213952, ""},
      {"1.44M", 1457664, ""},
      {"2.88M", 2931712, ""},
      {"2M", 2097152, ""},
      {"1.5M", 1572864, ""},
      {"64KiB", 65536, ""},
      {"1MiB", 1048576, ""},
      {"1.5k", 1536, ""},
      {"abc", 0, "\"abc\" is not a number; give bytes"},
      {"", 0, "\"\" is not a number"},
      {"-5", 0, "is not a number"},
      {".5k", 0, "is not a number"},
      {"1.", 0, "is not a number"},
      {"1.44", 0, "is not a whole number of bytes"},
      {"1440x", 0, "has an unknown unit; give"},
      {"1440kb", 0, "has an unknown unit"},
      {"0", 0, "a volume holds at least one byte"},
      {"0k", 0, "a volume holds at least one byte"},
      {"2147483648", 0, "too large: a volume holds at most 2147483647 bytes"},
      {"2048M", 0, "too large"},
      {"99999999999999999999999", 0, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t bytes = -1;
    std::string why;
    const bool ok = ParseVolumeSize(c.text, bytes, why);
    EXPECT_EQ(ok, c.bytes != 0) << why;
    if (ok) {
      EXPECT_EQ(bytes, c.bytes);
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

}  // namespace
