#include "fileservices/path_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct PartsCase {
  const char* path;
  const char* fileName;
  const char* directory;
  const char* name;
  const char* extension;
};

TEST(PathParts, TypicalInputs) {
  const PartsCase cases[] = {
      {"C:\\TMP\\SETUP.EXE", "SETUP.EXE", "C:\\TMP\\", "SETUP", ".EXE"},
      {"SETUP.EXE", "SETUP.EXE", "", "SETUP", ".EXE"},
      {"C:README", "README", "C:", "README", ""},
      {"C:\\TMP\\", "", "C:\\TMP\\", "", ""},
      {"NAME.", "NAME.", "", "NAME", "."},
      {"A.B.C", "A.B.C", "", "A", ".B.C"},
      {"LONGFILENAME.TXT", "LONGFILENAME.TXT", "", "LONGFILE", ".TXT"},
      {".CFG", ".CFG", "", "", ".CFG"},
      {"", "", "", "", ""},
      {"C:\\DIR.X\\FILE", "FILE", "C:\\DIR.X\\", "FILE", ""},  // dots of the directory don't count
      {"A:B\\C:D", "C:D", "A:B\\", "C:D", ""},                 // backslash wins over a later colon
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.path);
    char buffer[256];
    const char* fileName = FileNamePart(c.path);
    EXPECT_STREQ(fileName, c.fileName);
    EXPECT_GE(fileName, c.path);  // a position inside the text, not a copy
    EXPECT_LE(fileName, c.path + std::strlen(c.path));
    EXPECT_STREQ(DirectoryPart(buffer, c.path), c.directory);
    EXPECT_STREQ(NamePart(buffer, c.path), c.name);
    EXPECT_STREQ(CopyExtension(buffer, c.path), c.extension);
    EXPECT_STREQ(ExtensionPart(c.path), c.extension);
    EXPECT_STREQ(CopyFileNamePart(buffer, c.path), c.fileName);
  }
}

TEST(PathParts, DirectoryPartIsCutTo67Characters) {
  std::string directory = "C:\\" + std::string(80, 'D') + "\\";
  std::string path = directory + "FILE.TXT";
  char buffer[256];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(std::string(DirectoryPart(buffer, path.c_str())), directory.substr(0, 67));
  EXPECT_EQ(buffer[67], '\0');
  EXPECT_EQ(buffer[68], 'x');  // nothing written behind the terminator
}

TEST(PathParts, HasWildcardsLooksAtTheFileNamePartOnly) {
  EXPECT_TRUE(HasWildcards("C:\\TMP\\*.EXE"));
  EXPECT_TRUE(HasWildcards("SETUP?.EXE"));
  EXPECT_TRUE(HasWildcards("C:*"));
  EXPECT_FALSE(HasWildcards("C:\\T*P\\"));
  EXPECT_FALSE(HasWildcards("C:\\T?P\\FILE"));
  EXPECT_FALSE(HasWildcards(""));
}

struct AppendCase {
  const char* path;
  const char* name;
  const char* result;
};

TEST(AppendPath, JoinsWithExactlyOneBackslash) {
  const AppendCase cases[] = {
      {"C:\\TMP", "SETUP.EXE", "C:\\TMP\\SETUP.EXE"},
      {"C:\\TMP\\", "SETUP.EXE", "C:\\TMP\\SETUP.EXE"},
      {"C:\\TMP\\", "\\SETUP.EXE", "C:\\TMP\\SETUP.EXE"},
      {"C:\\TMP\\", "\\\\SETUP.EXE", "C:\\TMP\\\\SETUP.EXE"},  // only one is skipped
      {"C:\\TMP", "\\SETUP.EXE", "C:\\TMP\\SETUP.EXE"},
      {"", "\\SETUP.EXE", "SETUP.EXE"},
      {"", "SETUP.EXE", "SETUP.EXE"},
      {"C:", "SETUP.EXE", "C:\\SETUP.EXE"},
      {"C:\\TMP", "", "C:\\TMP\\"},
      {"C:\\TMP", "SUB\\A.TXT", "C:\\TMP\\SUB\\A.TXT"},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.name);
    char buffer[256];
    std::strcpy(buffer, c.path);
    EXPECT_EQ(AppendPath(buffer, c.name), buffer);
    EXPECT_STREQ(buffer, c.result);
  }
}

TEST(AppendPath, NeverWritesPast256Bytes) {
  struct Case {
    size_t pathLength;
    size_t nameLength;
    const char* expectedTail;  // the last characters kept
  } cases[] = {
      {200, 100, nullptr},  // cut inside the name
      {254, 10, "\\"},      // room for the backslash only
      {255, 10, "P"},       // no room at all: not even the backslash
      {100, 154, "N"},      // fits exactly: 100 + 1 + 154 = 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathLength);
    char guarded[256 + 16];
    std::memset(guarded, '#', sizeof guarded);
    std::string path(c.pathLength, 'P');
    std::string name(c.nameLength, 'N');
    std::memcpy(guarded, path.c_str(), path.size() + 1);
    AppendPath(guarded, name.c_str());
    EXPECT_EQ(std::strlen(guarded), std::min<size_t>(255, c.pathLength + 1 + c.nameLength));
    for (size_t i = 256; i < sizeof guarded; ++i) ASSERT_EQ(guarded[i], '#') << i;
    if (c.expectedTail != nullptr) {
      EXPECT_EQ(guarded[std::strlen(guarded) - 1], c.expectedTail[0]);
    }
  }
}

TEST(StripTrailingBackslash, RemovesOneExceptFromDriveRoots) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"\\", "\\"},
      {"C:\\", "C:\\"},
      {"C:\\TMP\\", "C:\\TMP"},
      {"C:\\TMP", "C:\\TMP"},
      {"C:\\\\", "C:\\"},
      {"AB\\", "AB"},
      {"\\\\", "\\"},
  };
  for (const auto& [path, result] : cases) {
    SCOPED_TRACE(path);
    char buffer[256];
    std::strcpy(buffer, path);
    EXPECT_EQ(StripTrailingBackslash(buffer), buffer);
    EXPECT_STREQ(buffer, result);
  }
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(MatchFileSpec, WorkedExamples) {
  const MatchCase cases[] = {
      {"SETUP*.*", "setup.exe", true},
      {"SETUP*.*", "SETUP", true},
      {"SETUP*.*", "SUB\\SETUP.INI", true},
      {"BBRD*.BMP", "BBRD1.BMP", true},
      {"BBRD*.BMP", "BBRD.BMP", true},
      {"BBRD*.BMP", "SETUP.EXE", false},
      {"CTL3DV2.DLL", "ctl3dv2.dll", true},
      {"*.*", "README", true},
      {"*.*", "INDEX.HTML", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"SETUP?.EXE", "SETUP1.EXE", true},
      {"SETUP?.EXE", "SETUP.EXE", true},
      {"SETUP?.EXE", "SETUP12.EXE", false},
      {"*.HTM", "INDEX.HTML", false},
      {"LONGFILE.TXT", "LONGFILENAME.TXT", true},
      {"A.B", "A.B.C", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(MatchFileSpec(c.name, c.pattern), c.matches);
  }
}

TEST(MatchFileSpec, EdgeCases) {
  const MatchCase cases[] = {
      {"README.", "README", true},  // a bare dot and no extension compare alike
      {"README", "README.", true},
      {"SETUP*.*", "C:\\TMP\\SETUP", true},       // the directory of the name is ignored
      {"C:\\X\\SETUP.EXE", "SETUP.EXE", true},    // and that of the pattern
      {"LONGNAME*.TXT", "LONGNAMEX.TXT", true},   // pattern cut to 8: asterisk lost
      {"LONGNAMEX*.TXT", "LONGNAMEY.TXT", true},  // both cut to LONGNAME
      {"*.TXT*", "A.TXT", false},  // asterisk beyond the name's field is never reached
      {"*.TX*", "A.TXT", true},
      {"*.T", "A.TXT", false},                  // name extension longer, no asterisk
      {"?????.???", "A.B", true},               // question marks meet the filling spaces
      {"S\xC4TUP.EXE", "s\xE4tup.exe", false},  // only ASCII letters ignore case
      {"S\xC4TUP.EXE", "s\xC4tup.EXE", true},
      {"SETUP.EXE", "SETUP?.EXE", false},  // wildcards in the name are plain characters
      {"*.*", "", true},
      {"", "", true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(MatchFileSpec(c.name, c.pattern), c.matches);
  }
}

TEST(MatchFileSpec, ExtensionsLongerThanTheirField) {
  std::string longExtension = "A." + std::string(250, 'X');
  const MatchCase cases[] = {
      {"*.*", "INDEX.HTMLX", true},       // asterisk at the second position
      {"*.HTM*", "INDEX.HTMLX", true},    // asterisk at the fifth position, still compared
      {"*.HTML*", "INDEX.HTMLX", false},  // a sixth position is beyond the field's room
      {"*.HTMLX", "INDEX.HTMLX", false},  // the letters alone never match an overlong field
      {"*.HTML", "INDEX.HTMLX", false},
      {"*.HTMLX*", "INDEX.HTMLXY", false},  // the asterisk lies beyond the field's room
      {"*.HTMLX", "INDEX.HTM", false},
      {"*.HT?LX", "INDEX.HTMLX", false},
      {"*.*", longExtension.c_str(), true},
      {"*.XX", longExtension.c_str(), false},
      {longExtension.c_str(), "A.XXXX", false},
      {longExtension.c_str(), longExtension.c_str(), false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(MatchFileSpec(c.name, c.pattern), c.matches);
  }
}

TEST(MatchField, QuestionMarksAsterisksAndLengths) {
  EXPECT_TRUE(MatchField("abc", "abc"));
  EXPECT_TRUE(MatchField("abc", "a?c"));
  EXPECT_TRUE(MatchField("abc", "a*"));
  EXPECT_TRUE(MatchField("abc", "a*zzzz"));  // nothing after the asterisk is looked at
  EXPECT_FALSE(MatchField("abc", "abcd"));
  EXPECT_FALSE(MatchField("abcd", "abc"));
  EXPECT_FALSE(MatchField("abc", "abd"));
  EXPECT_FALSE(MatchField("a*c", "abc"));
  EXPECT_FALSE(MatchField("", "*"));  // no common position: lengths decide
  EXPECT_TRUE(MatchField("", ""));
}

}  // namespace
