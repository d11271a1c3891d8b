/*
 * Checks that a command line splits into arguments by the Windows quoting rules and that splitting
 * undoes joining. A table of cases pins down how spaces, quotes and backslashes are read. The join
 * tests first fix the exact text produced, then feed joined text back through SplitCommandLine, so
 * a change to one function that the other does not follow shows up as a broken round trip.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/windows/kernel.h"

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* text;
  Args arguments;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, FollowsTheWindowsRules) {
  EXPECT_EQ(SplitCommandLine(GetParam().text), GetParam().arguments);
}

// What backslashes before a quote mean depends on their number: two make one backslash, and one
// left over makes the quote literal. So three and a quote give one backslash and a quote
// character, while four and a quote give two backslashes and open a quoted stretch.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{" \t ", {}}, SplitCase{"a", {"a"}},
                      SplitCase{"  a \t b  ", {"a", "b"}}, SplitCase{"\"\"", {""}},
                      SplitCase{"\"abc\" d e", {"abc", "d", "e"}},
                      // Backslashes are literal unless a quote follows them.
                      SplitCase{R"(a\\\b d"e f"g h)", {R"(a\\\b)", "de fg", "h"}},
                      SplitCase{R"(a\\\"b c d)", {R"(a\"b)", "c", "d"}},
                      SplitCase{R"(a\\\\"b c" d e)", {R"(a\\b c)", "d", "e"}},
                      SplitCase{R"(C:\Program Files\ x)", {R"(C:\Program)", R"(Files\)", "x"}},
                      // A doubled quote inside quotes is one literal quote.
                      SplitCase{R"(a"b"" c d)", {R"(ab" c d)"}},
                      SplitCase{R"("x""y" z)", {R"(x"y)", "z"}},
                      // An open quote runs to the end.
                      SplitCase{"\"a b", {"a b"}}, SplitCase{"a\"", {"a"}},
                      SplitCase{"/F:SETUP.EXE /S:18704 ", {"/F:SETUP.EXE", "/S:18704"}}));

TEST(JoinCommandLine, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(JoinCommandLine({}), "");
  EXPECT_EQ(JoinCommandLine({"/X", "a\\b"}), "/X a\\b");
  EXPECT_EQ(JoinCommandLine({"a b", ""}), "\"a b\" \"\"");
  EXPECT_EQ(JoinCommandLine({"say \"hi\""}), R"("say \"hi\"")");
  // Trailing backslashes are doubled so the closing quote stays a quote.
  EXPECT_EQ(JoinCommandLine({R"(C:\Program Files\)"}), R"("C:\Program Files\\")");
}

TEST(JoinCommandLine, SplitsBackIntoTheSameArguments) {
  const Args awkward[] = {
      {"plain", "two words", "", "tab\there"},
      {"\"", "\\", "\\\\", "a\\", "a\\\\", "\\\"", "\\\\\"", "\"\""},
      {R"(C:\Program Files\)", R"(\\server\share\dir\)", R"(a\\"b)", R"(x""y)"},
      {"new\nline", "caf\xE9", "100%", "*.*", "a'b", "'quoted'"},
  };
  for (const Args& arguments : awkward) {
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(arguments)), arguments);
  }
  // And any mix of the characters that matter.
  std::mt19937 random(12345);
  const char alphabet[] = {'a', ' ', '\t', '"', '\\'};
  // The fixed seed repeats the same 2000 rounds on every run. Each has 0 to 3 arguments of 0 to 6
  // characters, so empty lists and empty arguments come up too.
  for (int round = 0; round < 2000; ++round) {
    Args arguments(random() % 4);
    for (std::string& argument : arguments) {
      const size_t length = random() % 7;
      for (size_t i = 0; i < length; ++i) argument += alphabet[random() % sizeof alphabet];
    }
    ASSERT_EQ(SplitCommandLine(JoinCommandLine(arguments)), arguments)
        << JoinCommandLine(arguments);
  }
}

}  // namespace
