// The ini layer: reading with defaults, and writes that keep the rest of the
// file as it was.
#include "emuplugins/common/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/common/test_support.h"

namespace {

// Binary mode keeps \r\n as it stands, which the line-end test depends on. A missing file reads as
// empty text.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file; the temporary stream is closed when the statement ends, so the next
// call sees the full text.
void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class EmuProfileTest : public ::testing::Test {
 protected:
  // Must stay above ini, which is built from it: members are initialised in the order they are
  // declared.
  std::string dir = testsupport::TempDir();
  std::string ini = dir + "/snes.ini";
};

struct ReadCase {
  const char* file;
  const char* key;
  int32_t expected;
};

// The default is 7, so the result tells two cases apart: 7 means that no value was found, 0 that a
// value was there but did not start with a number.
TEST_F(EmuProfileTest, ReadsIntegersWithTheirDefaults) {
  // Digits are taken up to the first other character, so 12px gives 12, and a number too large for
  // 32 bits stops at INT32_MAX. Spaces and a trailing \r around names and values do not count.
  const ReadCase cases[] = {
      {"[surfaceview]\nuserw=800\n", "userw", 800},
      {"[SurfaceView]\nUSERW=800\n", "userw", 800},  // names match without case
      {"[ surfaceview ]\n  userw =  800  \n", "userw", 800},
      {"[surfaceview]\r\nuserw=800\r\nuserh=600\r\n", "userw", 800},
      {"[surfaceview]\nuserw=800", "userw", 800},  // no final line end
      {"[surfaceview]\nuserw=-5\n", "userw", -5},
      {"[surfaceview]\nuserw=12px\n", "userw", 12},
      {"[surfaceview]\nuserw=wide\n", "userw", 0},
      {"[surfaceview]\nuserw=99999999999\n", "userw", INT32_MAX},
      {"[surfaceview]\nuserw=\n", "userw", 7},  // empty: the default
      {"[surfaceview]\n;userw=800\n", "userw", 7},  // a comment is not a key
      {"userw=800\n[surfaceview]\n", "userw", 7},  // outside any section
      {"[glideview]\nuserw=800\n[surfaceview]\nuserh=1\n", "userw", 7},
      {"[surfaceview]\nuserw=1\nuserw=2\n[surfaceview]\nuserw=3\n", "userw", 1},  // the first counts
      {"[other]\nx=1\n", "userw", 7},
  };
  for (const ReadCase& c : cases) {
    Spit(ini, c.file);
    EXPECT_EQ(profile::ReadInt("surfaceview", c.key, 7, ini.c_str()), c.expected) << c.file;
  }
  // A missing file and a null path both behave like a file without the key.
  EXPECT_EQ(profile::ReadInt("surfaceview", "userw", 7, (dir + "/missing.ini").c_str()), 7);
  EXPECT_EQ(profile::ReadInt("surfaceview", "userw", 7, nullptr), 7);
}

TEST_F(EmuProfileTest, FirstWriteCreatesTheFile) {
  ASSERT_TRUE(profile::WriteInt("glideview", "glwidth", 640, ini.c_str()));
  // The second write must find the section made by the first and add to it, not start another one.
  ASSERT_TRUE(profile::WriteString("glideview", "glheight", "480", ini.c_str()));
  EXPECT_EQ(Slurp(ini), "[glideview]\nglwidth=640\nglheight=480\n");
}

TEST_F(EmuProfileTest, WritesKeepEverythingElseAsItWas) {
  const std::string before =
      "; emulator settings\n"
      "[Video]\n"
      "driver = surfaceview.so ; chosen in the menu\n"
      "\n"
      "[surfaceview]\n"
      "; user mode\n"
      "UserW=320\n"
      "userh=240\n"
      "\n"
      "[sound]\n"
      "rate=44100\n";
  // The file mixes comments, blank lines, an inline comment and odd spacing, all of which would be
  // lost if it were parsed and written out anew.
  Spit(ini, before);
  ASSERT_TRUE(profile::WriteInt("surfaceview", "userw", 800, ini.c_str()));  // in place, its spelling kept
  ASSERT_TRUE(profile::WriteInt("SURFACEVIEW", "fullscreen", 0, ini.c_str()));  // at the section's end
  ASSERT_TRUE(profile::WriteInt("padreader", "joy1_enabled", 1, ini.c_str()));  // a new section
  // fullscreen lands before the blank line that ends the section, so the gap to [sound] stays
  // where it was. The section asked for as SURFACEVIEW is found under its own spelling and not
  // duplicated.
  EXPECT_EQ(Slurp(ini),
            "; emulator settings\n"
            "[Video]\n"
            "driver = surfaceview.so ; chosen in the menu\n"
            "\n"
            "[surfaceview]\n"
            "; user mode\n"
            "UserW=800\n"
            "userh=240\n"
            "fullscreen=0\n"
            "\n"
            "[sound]\n"
            "rate=44100\n"
            "[padreader]\n"
            "joy1_enabled=1\n");
}

// The first write replaces a line and the second adds one; both must end in \r\n, or the file
// would end up with mixed line ends.
TEST_F(EmuProfileTest, WritesFollowTheFilesLineEnds) {
  Spit(ini, "[surfaceview]\r\nuserw=320\r\n");
  ASSERT_TRUE(profile::WriteInt("surfaceview", "userw", 640, ini.c_str()));
  ASSERT_TRUE(profile::WriteInt("surfaceview", "userh", 480, ini.c_str()));
  EXPECT_EQ(Slurp(ini), "[surfaceview]\r\nuserw=640\r\nuserh=480\r\n");
  // Reads the added value back to show that its \r is not taken as part of the number.
  EXPECT_EQ(profile::ReadInt("surfaceview", "userh", 0, ini.c_str()), 480);
}

TEST_F(EmuProfileTest, WritesGoThroughALinkAndKeepTheMode) {
  const std::string real = dir + "/real.ini", link = dir + "/link.ini";
  Spit(real, "[a]\nx=1\n");
  // 0640 differs from the mode a new file commonly gets, so a write that replaced the file without
  // copying its mode would be noticed.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // Written by way of the link: the target has to change while the link stays a link and is not
  // replaced by a plain file.
  ASSERT_TRUE(profile::WriteInt("a", "x", 2, link.c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Slurp(real), "[a]\nx=2\n");
  struct stat st;
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The two entries are real.ini and link.ini.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2) << "a temporary file was left";
}

TEST_F(EmuProfileTest, AFileThatCannotBeWrittenIsReported) {
  // Missing folders are not created on the way; the write just answers false.
  EXPECT_FALSE(profile::WriteInt("a", "x", 1, (dir + "/no/such/dir/x.ini").c_str()));
  EXPECT_FALSE(profile::WriteInt("a", "x", 1, nullptr));
}

}  // namespace
