// fmchip with no RAR library in the program folder: an archive is refused
// with the archive layer's message alone, and plain logs still play. No test
// here may bind the real library, so they live in a program of their own.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"

namespace {

TEST(FmchipUnbound, ArchivesAreRefusedWithTheLayersMessageOnly) {
  const std::string dir = testsupport::TempDir();
  ASSERT_EQ(chdir(dir.c_str()), 0);  // a program folder without the library
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // The driver looks beside its own folder too, so it runs from a copy here.
  ASSERT_EQ(std::system("mkdir -p Input && cp '" FMCHIP_SO "' Input/fmchip.so"), 0);
  testsupport::DriverLibrary driver(dir + "/Input/fmchip.so");
  ASSERT_NE(driver.record(), nullptr);
  auto block = std::make_unique<PlaylistBlock>();
  std::memset(block.get(), 0, sizeof *block);

  const std::string archive = dir + "/songs.rgm";
  std::ofstream(archive) << "whatever is inside";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(driver->AddToPlaylist(nullptr, archive.c_str(), block.get()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RAR Error: Could not load UNRAR.DLL.\n");
  PlaylistEntry entry{};
  std::snprintf(entry.path, sizeof entry.path, "%s", archive.c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(driver->Play(nullptr, &entry, 1), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RAR Error: Could not load UNRAR.DLL.\n");
  EXPECT_EQ(testsupport::Audio().opens, 0);

  const std::string plain = dir + "/song.gym";
  std::ofstream(plain, std::ios::binary).write("\0\0", 2);
  ASSERT_EQ(driver->AddToPlaylist(nullptr, plain.c_str(), block.get()), 1);
  testsupport::Audio().pcmLimit = 5880;
  ASSERT_EQ(driver->Play(nullptr, &block->entries[0], 0), 1);
  EXPECT_TRUE(testsupport::DriverLibrary::WaitForBytes(5880));
  driver->Stop(nullptr);
}

}  // namespace
