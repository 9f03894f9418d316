// The access layer when the RAR library cannot be used: one message, 0, and
// every later call safe. No test here may bind the real library.
#include <unistd.h>

#include <string>

#include "drivers/common/rar_access.h"
#include "tests/common/test_support.h"

namespace {

std::string BindOutput(int* result) {
  ::testing::internal::CaptureStderr();
  *result = RarBind();
  return ::testing::internal::GetCapturedStderr();
}

TEST(RarUnboundTest, MissingLibraryIsReportedOnceAndNothingOpens) {
  // A program folder without the library.
  ASSERT_EQ(chdir(testsupport::TempDir().c_str()), 0);
  int result = -1;
  EXPECT_EQ(BindOutput(&result), "RAR Error: Could not load UNRAR.DLL.\n");
  EXPECT_EQ(result, 0);

  std::string archive = testsupport::FixturePath("rar/solid.rar");
  EXPECT_EQ(RarCountMembers(archive.c_str(), "txt"), 0);
  EXPECT_EQ(RarOpenForExtract(archive.c_str()), 0);
  EXPECT_STREQ(RarNextMemberName(), "");
  EXPECT_EQ(RarMemberSize(), 0u);
  RarSkipMember();
  uint8_t block[4];
  EXPECT_EQ(RarExtractMember(block), 0);
  RarClose();
}

TEST(RarUnboundTest, LibraryLackingEntryPointsIsRefusedLikeAMissingOne) {
  ASSERT_EQ(chdir(RAR_INCOMPLETE_LIBRARY_DIR), 0);
  int result = -1;
  EXPECT_EQ(BindOutput(&result), "RAR Error: Could not load UNRAR.DLL.\n");
  EXPECT_EQ(result, 0);
  std::string archive = testsupport::FixturePath("rar/solid.rar");
  EXPECT_EQ(RarCountMembers(archive.c_str(), "txt"), 0);
}

}  // namespace
