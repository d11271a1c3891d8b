// The archive reader's texts, registered with the error texts of fileservices/.
#include "archive/archive_codes.h"

#include <gtest/gtest.h>

#include "fileservices/error_texts.h"

namespace {

TEST(ErrorTexts, ArchiveTextsAreRegisteredForTheirCodes) {
  // The registered texts outlive a test, so they are cleared both first and last; a code without a
  // text reads as its number.
  ClearErrorTexts();
  EXPECT_STREQ(ErrorText(ErrCorrupted), "Error #903");
  RegisterArchiveErrors();
  EXPECT_STREQ(ErrorText(900), "Not an archive file");
  EXPECT_STREQ(ErrorText(903), "Corrupted archive file");
  EXPECT_STREQ(ErrorText(907), "Unable to access required disk");
  EXPECT_STREQ(ErrorText(909), "Archive spans disks");
  // 899 and 910 lie just outside the registered range and must keep the numbered form.
  EXPECT_STREQ(ErrorText(899), "Error #899");
  EXPECT_STREQ(ErrorText(910), "Error #910");
  ClearErrorTexts();
  EXPECT_STREQ(ErrorText(903), "Error #903");
}

}  // namespace
