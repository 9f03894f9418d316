// The frames the program paints reach the screen: the real display engine
// and the real main window (under a virtual X server; on Windows under Wine
// there too). Each step changes one small thing (a time digit, the scope,
// two places far apart, nothing, the window hidden or minimised and back,
// the mini bar) and the window's pixels must come to equal the back buffer;
// a part left undrawn keeps them apart until the time limit.
#if defined(_WIN32)
#include <windows.h>
#else
#include <gtk/gtk.h>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host/display.h"
#include "host/hit_regions.h"
#include "host/paint.h"
#include "host/skin.h"
#include "platform/window.h"

namespace {

struct NoEvents : platform::WindowEvents {
  void LeftButtonDown(int, int, int, int) override {}
  void LeftButtonUp(int, int) override {}
  void RightButtonDown(int, int) override {}
  void RightButtonUp(int, int) override {}
  void MouseMove(int, int, int, int) override {}
  bool Key(int, unsigned) override { return false; }
  void FileDropped(const char*) override {}
  void Timer(int) override {}
  void Activated(bool) override {}
  void Close() override {}
  void Command(int, const char*) override {}
  void Destroyed() override {}
};

// ---- what the window system holds of the window --------------------------

#if defined(_WIN32)
void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  GdiFlush();
}

// The client area's pixels as 0xRRGGBB, read back through the window's DC.
bool ReadWindow(TlWindow window, int w, int h, std::vector<uint32_t>* out) {
  HWND hwnd = static_cast<HWND>(window);
  RECT client;
  if (!GetClientRect(hwnd, &client) || client.right != w || client.bottom != h) return false;
  HDC source = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY);
    GdiFlush();
    if (ok) {
      out->assign(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + size_t(w) * h);
      for (uint32_t& p : *out) p &= 0xFFFFFF;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(hwnd, source);
  return ok;
}

void SetShown(TlWindow window, int how) { ShowWindow(static_cast<HWND>(window), how); }
#else
void Pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gdk_display_sync(gdk_display_get_default());
}

// The window's pixels as the X server holds them, 0xRRGGBB.
bool ReadWindow(TlWindow window, int w, int h, std::vector<uint32_t>* out) {
  GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(window));
  if (!gdk || gdk_window_get_width(gdk) != w || gdk_window_get_height(gdk) != h) return false;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, w, h);
  if (!shot) return false;
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* p = gdk_pixbuf_read_pixels(shot);
  out->resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* q = p + y * stride + x * channels;
      (*out)[size_t(y) * w + x] = uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2];
    }
  g_object_unref(shot);
  return true;
}

constexpr int SW_HIDE = 0, SW_SHOW = 5;
void SetShown(TlWindow window, int how) {
  GtkWidget* widget = static_cast<GtkWidget*>(window);
  how == SW_HIDE ? gtk_widget_hide(widget) : gtk_widget_show(widget);
}
#endif

// Pixels of the back buffer that differ from what the window shows (-1:
// nothing to read yet).
long Unshown(TlWindow window) {
  int w = 0, h = 0;
  const uint32_t* back = DisplayBackBuffer(&w, &h);
  std::vector<uint32_t> shown;
  if (!back || !ReadWindow(window, w, h, &shown)) return -1;
  long differ = 0;
  for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != (back[i] & 0xFFFFFF);
  return differ;
}

// Runs the event loop until the window shows the back buffer, within 10 s.
bool Shows(TlWindow window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  long last = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    Pump();
    if ((last = Unshown(window)) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << last << " pixels of the back buffer never reached the screen";
  return false;
}

class PresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowOptions o = {};
    o.className = "PresentTest";
    o.title = "present";
    o.clientWidth = 300;
    o.clientHeight = 250;
    window = platform::CreateMainWindow(o, &events);
    ASSERT_NE(window, nullptr);
    ClearSkinList();
    ASSERT_EQ(LoadSkin(0), 0);
    ASSERT_EQ(DisplayInit(window, 300, 250), 1);
    for (int k = 0; k < 100; ++k) {
      scope[2 * k] = int8_t(100 * std::sin(k * 0.7));
      scope[2 * k + 1] = int8_t(90 * std::sin(k * 0.3));
    }
    std::memset(&block, 0, sizeof block);
    std::snprintf(block.entries[0].title, sizeof block.entries[0].title, "Green Hill Morning");
    block.entries[0].lengthSeconds = 100;
    block.count = 1;
    LayoutRegions(false);
    std::memcpy(regions, HitRegions(), sizeof regions);
    in = {};
    in.active = true;
    in.outputStarted = true;
    in.elapsedSeconds = 61;
    in.visualization = 3;  // the line
    in.scope = scope;
    in.volume = 80;
    in.info[0] = "GAME";
    in.info[1] = "AUTHOR";
    in.info[2] = "";
    in.playlist = &block;
    in.regions = regions;
  }
  void TearDown() override {
    ReleaseSkin();
    DisplayRelease();
    if (window) platform::DestroyWindow(window);
    Pump();
  }
  // Paints and presents a frame; gives how many pixels it changed.
  long Frame() {
    int w = 0, h = 0;
    const uint32_t* back = DisplayBackBuffer(&w, &h);
    const std::vector<uint32_t> before(back, back + size_t(w) * h);
    PaintFrame(in);
    DisplayPresent();
    long changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != back[i];
    return changed;
  }

  NoEvents events;
  TlWindow window = nullptr;
  int8_t scope[200];
  PlaylistBlock block;
  HitRegion regions[HIT_REGION_COUNT];
  PaintInput in;
};

TEST_F(PresentTest, EveryChangeReachesTheScreen) {
  EXPECT_GT(Frame(), 10000);
  ASSERT_TRUE(Shows(window));

  in.elapsedSeconds = 62;  // one digit
  const long digit = Frame();
  EXPECT_GT(digit, 0);
  EXPECT_LT(digit, 144);
  EXPECT_TRUE(Shows(window));

  for (int k = 0; k < 100; ++k) scope[2 * k] = int8_t(-scope[2 * k]);  // the scope alone
  EXPECT_GT(Frame(), 0);
  EXPECT_TRUE(Shows(window));

  in.visualization = 1;  // bars in place of the line
  EXPECT_GT(Frame(), 0);
  EXPECT_TRUE(Shows(window));

  // Far apart in one frame: a pressed button, the volume, the time.
  regions[3].pressed = 1;
  in.volume = 30;
  in.elapsedSeconds = 125;
  EXPECT_GT(Frame(), 0);
  EXPECT_TRUE(Shows(window));

  EXPECT_EQ(Frame(), 0);  // nothing new
  EXPECT_TRUE(Shows(window));

  // Gone from the screen and back: the window draws what it showed, and
  // what changed meanwhile.
  SetShown(window, SW_HIDE);
  Pump();
  SetShown(window, SW_SHOW);
  EXPECT_TRUE(Shows(window));
  in.elapsedSeconds = 126;
  EXPECT_GT(Frame(), 0);
  EXPECT_TRUE(Shows(window));
  SetShown(window, SW_HIDE);
  Pump();
  in.elapsedSeconds = 127;
  EXPECT_GT(Frame(), 0);
  SetShown(window, SW_SHOW);
  EXPECT_TRUE(Shows(window));
#if defined(_WIN32)
  // Minimised, frames are not shown at all; restored, the window shows the
  // latest whole, and the next small change after it.
  SetShown(window, SW_MINIMIZE);
  Pump();
  in.elapsedSeconds = 188;
  EXPECT_GT(Frame(), 0);
  SetShown(window, SW_RESTORE);
  EXPECT_TRUE(Shows(window));
  in.elapsedSeconds = 189;
  EXPECT_GT(Frame(), 0);
  EXPECT_TRUE(Shows(window));
#endif
}

TEST_F(PresentTest, TheMiniBarAndBack) {
  Frame();
  ASSERT_TRUE(Shows(window));
  for (const bool mini : {true, false}) {
    SCOPED_TRACE(mini);
    ReleaseSkin();
    DisplayRelease();
    platform::SetClientSize(window, 300, mini ? 15 : 250);
    ASSERT_EQ(DisplayInit(window, 300, mini ? 15 : 250), 1);
    ASSERT_EQ(LoadSkin(0), 0);
    in.mini = mini;
    Frame();
    EXPECT_TRUE(Shows(window));
    in.elapsedSeconds += 1;
    EXPECT_GT(Frame(), 0);
    EXPECT_TRUE(Shows(window));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
#if !defined(_WIN32)
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 77;
  }
#endif
  return RUN_ALL_TESTS();
}
