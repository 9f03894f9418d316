// The plug-ins' message boxes on Windows, through the real DLLs: each box
// has its caption, text and owner (the host's window, or none), and closes
// when its OK button is clicked. Run under Wine on a virtual X server.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "emuplugins/input/input_plugin.h"
#include "emuplugins/video/video_plugin.h"

namespace {

// With backslashes: the loader looks for a DLL's own imports (glideview's
// glide2x.dll) beside it only when its path is a full Windows path.
std::string EmuDir() {
  std::string dir = TUNELARK_DECK_DIR "/emu/";
  for (char& c : dir)
    if (c == '/') c = '\\';
  return dir;
}

struct Seen {
  bool found = false;
  HWND owner = nullptr;
  std::string text;
};

// Waits (up to 20 s) for the dialog box with this caption, reads it, and
// clicks its OK button.
Seen CloseBox(const char* caption) {
  Seen seen;
  for (int i = 0; i < 2000 && !seen.found; ++i) {
    HWND box = FindWindowA("#32770", caption);
    if (!box || !IsWindowVisible(box)) {
      Sleep(10);
      continue;
    }
    seen.found = true;
    seen.owner = GetWindow(box, GW_OWNER);
    char text[256] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message's static control
    seen.text = text;
    SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  return seen;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "emuhost_test";
    RegisterClassA(&c);
    host = CreateWindowExA(0, "emuhost_test", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                           nullptr, c.hInstance, nullptr);
    ASSERT_NE(host, nullptr);
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    ini = std::string(dir) + "emu_message_box_test.ini";
    DeleteFileA(ini.c_str());
  }
  void TearDown() override {
    DestroyWindow(host);
    DeleteFileA(ini.c_str());
  }
  // Runs call on this thread (the box is modal to it) while another thread
  // waits for the box and clicks OK.
  template <typename Call>
  Seen WithBox(const char* caption, Call call) {
    Seen seen;
    std::thread closer([&] { seen = CloseBox(caption); });
    call();
    closer.join();
    return seen;
  }
  HMODULE Load(const char* name) {
    HMODULE m = LoadLibraryExA((EmuDir() + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    EXPECT_NE(m, nullptr) << name << " error " << GetLastError();
    return m;
  }
  template <typename Proc>
  Proc Find(HMODULE m, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  }

  HWND host = nullptr;
  std::string ini;
  uint8_t frame[240 * 256] = {};
};

TEST_F(MessageBoxTest, SurfaceviewConfigureIsAMessageOwnedByTheHostsWindow) {
  std::ofstream(ini) << "[surfaceview]\nfullscreen=0\n";
  HMODULE m = Load("surfaceview.dll");
  ASSERT_NE(m, nullptr);
  auto init = Find<VideoInitProc>(m, "VideoInit");
  auto cfg = Find<VideoCfgProc>(m, "VideoCfg");
  auto shutdown = Find<VideoShutdownProc>(m, "VideoShutdown");
  ASSERT_EQ(init(256, 240, EmuWindow(host), 0, frame, ini.c_str()), 1);
  int32_t result = -1;
  const Seen seen = WithBox("Message", [&] { result = cfg(); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, host);
  EXPECT_EQ(seen.text, "Nothing to configure...yet");
  EXPECT_EQ(result, 0);
  shutdown();
  FreeLibrary(m);
}

TEST_F(MessageBoxTest, SurfaceviewRefusesAUserModeOtherThan32BitsWithAnErrorWithoutOwner) {
  std::ofstream(ini) << "[surfaceview]\nusermode=1\nuserbpp=16\n";
  HMODULE m = Load("surfaceview.dll");
  ASSERT_NE(m, nullptr);
  auto init = Find<VideoInitProc>(m, "VideoInit");
  int32_t result = -1;
  const Seen seen = WithBox("Error", [&] { result = init(256, 240, EmuWindow(host), 0, frame, ini.c_str()); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_EQ(seen.text, "The userbpp should be 32 only");
  EXPECT_EQ(result, 0);
  Find<VideoShutdownProc>(m, "VideoShutdown")();
  FreeLibrary(m);
}

TEST_F(MessageBoxTest, GlideviewConfigureIsOwnedAndNoBoardIsAnError) {
  HMODULE m = Load("glideview.dll");
  ASSERT_NE(m, nullptr);
  auto init = Find<VideoInitProc>(m, "VideoInit");
  auto cfg = Find<VideoCfgProc>(m, "VideoCfg");
  auto shutdown = Find<VideoShutdownProc>(m, "VideoShutdown");
  ASSERT_EQ(init(256, 240, EmuWindow(host), 0, frame, ini.c_str()), 1);
  Seen seen = WithBox("Message", [&] { cfg(); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, host);
  EXPECT_EQ(seen.text, "Nothing to configure...yet (use the snorvik ini file for setting the res)");
  shutdown();

  _putenv("GLIDE2X_BOARDS=0");  // the stand-in shares the C runtime's environment
  int32_t result = -1;
  seen = WithBox("Error", [&] { result = init(256, 240, EmuWindow(host), 0, frame, ini.c_str()); });
  _putenv("GLIDE2X_BOARDS=");
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_EQ(seen.text, "There seems to be no 3dfx cards installed");
  EXPECT_EQ(result, 0);
  FreeLibrary(m);
}

TEST_F(MessageBoxTest, PadreaderConfigureIsAFriendlyMessageWithoutOwner) {
  HMODULE m = Load("padreader.dll");
  ASSERT_NE(m, nullptr);
  int32_t result = -1;
  const Seen seen = WithBox("Friendly message", [&] { result = Find<InputCfgProc>(m, "InputCfg")(); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_EQ(seen.text.rfind("Sorry, i'm too lazy to finish the configuration stuff", 0), 0u) << seen.text;
  EXPECT_EQ(result, 0);
  FreeLibrary(m);
}

}  // namespace
