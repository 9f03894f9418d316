// The five built plug-ins as a host meets them: loaded with dlopen, looked
// up by name. Only the contract is exported, the null plug-ins answer as
// fixed, and without GTK or a display the message boxes go to stderr.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "emuplugins/input/input_plugin.h"
#include "emuplugins/video/video_plugin.h"
#include "tests/common/test_support.h"

namespace {

const std::string kEmuDir = std::string(TUNELARK_DECK_DIR) + "/emu/";

// Compared as a whole set, so a missing export and a surplus one both fail the test.
const std::set<std::string> kVideoExports = {"VideoInit",       "VideoShutdown",     "VideoBlit", "VideoSetPalette",
                                             "VideoApplyPalette", "VideoFullscreen", "VideoCfg"};

// Loaded afresh for each test, so each starts from the library's load state.
class Plugin {
 public:
  // RTLD_NOW resolves all functions at load, so an unmet dependency fails here and not in the
  // middle of a test. RTLD_LOCAL keeps the equally named exports of different plug-ins apart. A
  // constructor cannot use ASSERT, so a failed load is recorded and handle_ stays null.
  explicit Plugin(const std::string& name) : handle_(dlopen((kEmuDir + name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle_, nullptr) << dlerror();
  }
  ~Plugin() {
    if (handle_) dlclose(handle_);
  }
  template <typename Proc>
  Proc Get(const char* name) {
    // Gives null for an unknown name or a plug-in that did not load. Callers call the result at
    // once, so a missing function ends the test program; the idlepad test compares it with null
    // instead.
    return reinterpret_cast<Proc>(handle_ ? dlsym(handle_, name) : nullptr);
  }

 private:
  void* handle_;
};

// Reads the dynamic symbol table through nm, whose lines hold an address, a type and a name.
// --defined-only matters to the parsing: undefined symbols have no address and would shift the
// three fields.
std::set<std::string> DefinedFunctions(const std::string& name) {
  int status = 0;
  std::istringstream out(testsupport::RunCommand("nm -D --defined-only " + kEmuDir + name, &status));
  EXPECT_EQ(status, 0);
  std::set<std::string> functions;
  // T marks a global function in the code section. Data and weak symbols are passed over.
  for (std::string address, type, symbol; out >> address >> type >> symbol;)
    if (type == "T") functions.insert(symbol);
  return functions;
}

TEST(EmuPluginExports, EachPluginExportsItsContractAndNothingElse) {
  const std::set<std::string> input = {"InputInit", "InputShutdown", "InputReadJoystick", "InputReadPowerPad",
                                       "InputCfg"};
  std::set<std::string> idlepad = input;
  // idlepad leaves the mat function out altogether, so a host has to cope with a failed lookup.
  idlepad.erase("InputReadPowerPad");
  EXPECT_EQ(DefinedFunctions("surfaceview.so"), kVideoExports);
  EXPECT_EQ(DefinedFunctions("glideview.so"), kVideoExports);
  EXPECT_EQ(DefinedFunctions("idleview.so"), kVideoExports);
  EXPECT_EQ(DefinedFunctions("padreader.so"), input);
  EXPECT_EQ(DefinedFunctions("idlepad.so"), idlepad);
}

TEST(EmuPluginExports, IdleviewAcceptsEverythingAndShowsNothing) {
  Plugin p("idleview.so");
  // Capturing starts before the first call, so a message at any point up to the end makes the last
  // check fail.
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.Get<VideoInitProc>("VideoInit")(0, 0, 0, 0, nullptr, nullptr), 1);
  // A second Init without a shutdown between, with a negative size, no frame and an ini path that
  // does not exist: the null plug-in still answers 1.
  EXPECT_EQ(p.Get<VideoInitProc>("VideoInit")(-1, 100000, 99, 7, nullptr, "/no/such.ini"), 1);
  p.Get<VideoBlitProc>("VideoBlit")();
  p.Get<VideoSetPaletteProc>("VideoSetPalette")(1000, 1, 2, 3);
  EXPECT_EQ(p.Get<VideoApplyPaletteProc>("VideoApplyPalette")(), 1);
  EXPECT_EQ(p.Get<VideoFullscreenProc>("VideoFullscreen")(), 0);
  EXPECT_EQ(p.Get<VideoCfgProc>("VideoCfg")(), 0);
  p.Get<VideoShutdownProc>("VideoShutdown")();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(EmuPluginExports, IdlepadReportsNothingAndWritesNothing) {
  Plugin p("idlepad.so");
  const std::string ini = testsupport::TempDir() + "/emu.ini";
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.Get<InputInitProc>("InputInit")(0, 0, ini.c_str()), 1);
  // Runs from 0 to 5 to take in the numbers just outside the pads 1 to 4.
  for (int32_t pad = 0; pad <= 5; ++pad) EXPECT_EQ(p.Get<InputReadJoystickProc>("InputReadJoystick")(pad), 0);
  EXPECT_EQ(p.Get<InputReadPowerPadProc>("InputReadPowerPad"), nullptr);
  EXPECT_EQ(p.Get<InputCfgProc>("InputCfg")(), 0);
  EXPECT_NE(p.Get<InputShutdownProc>("InputShutdown")(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Checked after shutdown, the moment at which padreader would write its key map.
  EXPECT_FALSE(std::filesystem::exists(ini));
}

TEST(EmuPluginExports, SurfaceviewBeforeAnyInit) {
  // The library is fresh from dlopen and nothing has been set up, so the calls must cope without a
  // window or a frame.
  Plugin p("surfaceview.so");
  EXPECT_EQ(p.Get<VideoFullscreenProc>("VideoFullscreen")(), 0);
  EXPECT_EQ(p.Get<VideoBlitProc>("VideoBlit")(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.Get<VideoCfgProc>("VideoCfg")(), 0);
  // With no message box to show, the text is written as caption, colon, message and line end.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Message: Nothing to configure...yet\n");
}

TEST(EmuPluginExports, GlideviewFindsTheStandInBesideIt) {
  Plugin p("glideview.so");
  setenv("GLIDE2X_BOARDS", "0", 1);
  const std::string ini = testsupport::TempDir() + "/emu.ini";
  uint8_t frame[256 * 240] = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.Get<VideoInitProc>("VideoInit")(256, 240, 0, 0, frame, ini.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: There seems to be no 3dfx cards installed\n");
  // Later tests run in the same process and would inherit the setting.
  unsetenv("GLIDE2X_BOARDS");
}

TEST(EmuPluginExports, PadreaderWithoutADisplaySeesNoKeys) {
  Plugin p("padreader.so");
  const std::string ini = testsupport::TempDir() + "/emu.ini";
  ASSERT_EQ(p.Get<InputInitProc>("InputInit")(0, 0, ini.c_str()), 1);
  for (int32_t pad = 1; pad <= 4; ++pad) EXPECT_EQ(p.Get<InputReadJoystickProc>("InputReadJoystick")(pad), 0);
  EXPECT_EQ(p.Get<InputReadPowerPadProc>("InputReadPowerPad")(1), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.Get<InputCfgProc>("InputCfg")(), 0);
  // rfind with start 0 can match at the beginning alone, so this tests for a prefix and leaves the
  // rest of the long text to the padreader tests.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Friendly message: Sorry, i'm too lazy", 0), 0u);
  EXPECT_NE(p.Get<InputShutdownProc>("InputShutdown")(), 0);
  // The key map is written even though no key could ever be read.
  EXPECT_TRUE(std::filesystem::exists(ini));
}

}  // namespace

namespace {

// SDL would otherwise turn the signals into quit events for a host that
// never asked for SDL, and the plug-in drops those events.
TEST(EmuPluginExportsDeathTest, SdlPluginsLeaveTheHostsSignalsAlone) {
  for (const char* name : {"surfaceview.so", "glideview.so"}) {
    // The block runs in a child process, so the signal cannot end the test program. Exit code 3
    // means that Init failed and 0 that the child outlived SIGTERM; neither counts as killed by
    // the signal, so both fail the test.
    EXPECT_EXIT(
        {
          setenv("SDL_VIDEODRIVER", "dummy", 1);
          Plugin p(name);
          const std::string ini = testsupport::TempDir() + "/emu.ini";
          static uint8_t frame[256 * 240];
          if (p.Get<VideoInitProc>("VideoInit")(256, 240, 1, 0, frame, ini.c_str()) != 1) std::_Exit(3);
          std::raise(SIGTERM);
          p.Get<VideoBlitProc>("VideoBlit")();
          std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "")
        << name;
  }
}

}  // namespace
