// The X11 key state against a real X server (run under xvfb-run), with keys
// pressed by xdotool through XTEST as a keyboard would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "emuplugins/input/input_plugin.h"
#include "emuplugins/input/keystate.h"

using namespace keystate;

namespace {

// ASSERT_EQ in a helper returns from the helper alone, so a failed xdotool marks the test as
// failed but the test goes on.
void Xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

class KeystateX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty DISPLAY counts as none. Skipping here keeps the test body from running.
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }
  // The keys live in the X server, not in this process, so a key left down by a failed test would
  // spoil the next one. This runs after a skip too, hence the silenced errors.
  void TearDown() override { std::system("xdotool keyup x Up q Return KP_Enter Tab 2>/dev/null"); }
};

TEST_F(KeystateX11Test, HeldKeysAreDownAndReleasedOnesAreNot) {
  EXPECT_EQ(AsyncKeyState('X'), 0);
  Xdotool("keydown x Up");
  EXPECT_NE(AsyncKeyState('X') & 0x8000, 0);
  EXPECT_NE(AsyncKeyState(VK_UP) & 0x8000, 0);
  EXPECT_EQ(AsyncKeyState('Z'), 0);
  EXPECT_EQ(AsyncKeyState(VK_DOWN), 0);
  EXPECT_NE(AsyncKeyState('X'), 0) << "still held";
  Xdotool("keyup x Up");
  EXPECT_EQ(AsyncKeyState('X'), 0);
  EXPECT_EQ(AsyncKeyState(VK_UP), 0);
}

TEST_F(KeystateX11Test, AKeyTappedBetweenQueriesIsReportedByTheNextQueryOnly) {
  EXPECT_EQ(AsyncKeyState('Q'), 0);
  Xdotool("key q");
  const int32_t state = AsyncKeyState('Q');
  EXPECT_NE(state, 0);
  // A tap gives a non-zero value without the 0x8000 bit, which stands for a key that is down at
  // the time of the query.
  EXPECT_EQ(state & 0x8000, 0) << "no longer down";
  EXPECT_EQ(AsyncKeyState('Q'), 0);
}

TEST_F(KeystateX11Test, EitherEnterKeyIsTheReturnKey) {
  for (const char* key : {"Return", "KP_Enter"}) {
    EXPECT_EQ(AsyncKeyState(VK_RETURN), 0) << key;
    Xdotool(std::string("keydown ") + key);
    EXPECT_NE(AsyncKeyState(VK_RETURN) & 0x8000, 0) << key;
    Xdotool(std::string("keyup ") + key);
    AsyncKeyState(VK_RETURN);  // takes the press that was latched
  }
}

TEST_F(KeystateX11Test, CodesOutsideTheKeyRangeAreNeverPressed) {
  Xdotool("keydown Tab");
  EXPECT_NE(AsyncKeyState(VK_TAB), 0);
  // Tab is held meanwhile, so a zero here comes from the code being refused and not from an idle
  // keyboard.
  for (int32_t code : {0, -1, 255, 256, 1000}) EXPECT_EQ(AsyncKeyState(code), 0) << code;
  Xdotool("keyup Tab");
}

// The real plug-in, as a host loads it: a key pressed after InputInit and
// before the first read is reported by that read, since InputInit already
// listens for key presses.
TEST_F(KeystateX11Test, PadreaderReportsAKeyTappedBetweenInputInitAndTheFirstRead) {
  void* library = dlopen(PADREADER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto init = reinterpret_cast<InputInitProc>(dlsym(library, "InputInit"));
  auto read = reinterpret_cast<InputReadJoystickProc>(dlsym(library, "InputReadJoystick"));
  ASSERT_TRUE(init && read);
  const std::string ini = ::testing::TempDir() + "/keystate_x11_test.ini";
  std::remove(ini.c_str());
  ASSERT_EQ(init(0, 0, ini.c_str()), 1);
  Xdotool("key x");  // pad 1's A: down and up again
  EXPECT_EQ(read(1), PAD_A);
  EXPECT_EQ(read(1), 0);
  dlclose(library);
}

}  // namespace
