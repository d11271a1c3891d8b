/*
 * Checks how a 16-bit error number becomes text: fixed wording for certain DOS numbers, registered
 * texts for 500 to 999, and a generic "Error #n" otherwise. Registrations are state shared between
 * tests, so the fixture clears them before and after each one.
 */
#include "fileservices/error_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ErrorTexts : public ::testing::Test {
 protected:
  void SetUp() override { ClearErrorTexts(); }
  void TearDown() override { ClearErrorTexts(); }
};

TEST_F(ErrorTexts, DosNumbersHaveFixedTextsAndTheRestAreGeneric) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "Error #0"},
      {1, "Invalid function number"},
      {2, "File not found"},
      {5, "File or directory access denied"},
      {12, "Invalid file access code"},
      {13, "Error #13"},
      {14, "Error #14"},
      {15, "Invalid drive number"},
      {18, "Error #18"},
      {19, "Disk is write-protected"},
      {26, "Non-DOS disk"},
      {27, "Error #27"},
      {32, "File sharing violation"},
      {33, "Error #33"},
      {64, "Error #64"},
      {65, "Access denied"},
      {499, "Error #499"},
      {500, "Error #500"},
      {950, "Error #950"},
      {999, "Error #999"},
      {1000, "Error #1000"},
      {65535, "Error #65535"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_STREQ(ErrorText(code), text) << code;
  }
}

TEST_F(ErrorTexts, RegistrationOutsideItsRangeIsIgnored) {
  // Static, because ErrorText hands back this very pointer: a registered text has to live as long
  // as its registration.
  static const char kText[] = "Own text";
  RegisterErrorText(1000, kText);
  RegisterErrorText(499, kText);
  RegisterErrorText(2, kText);
  EXPECT_STREQ(ErrorText(1000), "Error #1000");
  EXPECT_STREQ(ErrorText(499), "Error #499");
  EXPECT_STREQ(ErrorText(2), "File not found");
  RegisterErrorText(500, kText);
  RegisterErrorText(999, kText);
  EXPECT_EQ(ErrorText(500), kText);  // the text itself, not a copy
  EXPECT_EQ(ErrorText(999), kText);
}

TEST_F(ErrorTexts, ASecondRegistrationReplacesTheFirst) {
  RegisterErrorText(600, "first");
  RegisterErrorText(600, "second");
  EXPECT_STREQ(ErrorText(600), "second");
}

// A generic text lasts only until the next generic one is built. Here first pointed at "Error #18"
// and reads "Error #65535" after the second call, so a caller keeping such a text must copy it.
TEST_F(ErrorTexts, GenericTextsShareOneBuffer) {
  const char* first = ErrorText(18);
  const char* second = ErrorText(65535);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "Error #65535");
}

}  // namespace
