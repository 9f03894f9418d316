// surfaceview over the SDL2 backend, on SDL's dummy video driver (one
// display mode, 1024 x 768 with 4-byte pixels): modes, the picture that is
// presented, modes the display lacks, a window that goes away.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "emuplugins/common/message_box_recorder.h"
#include "emuplugins/video/video_plugin.h"
#include "tests/common/test_support.h"

extern "C" {
// Entry points of the plugin, declared by hand with C linkage, so a signature that drifts from the
// definition is not caught at link time. The palette may be set before VideoInit; VideoBlit then
// draws from the frame pointer given to VideoInit, so that buffer has to live until VideoShutdown.
int32_t VideoInit(int32_t, int32_t, EmuWindow, int32_t, const uint8_t*, const char*);
void VideoShutdown();
int32_t VideoBlit();
void VideoSetPalette(int32_t, uint8_t, uint8_t, uint8_t);
}

namespace {

// The plugin hands out no window, so this tries SDL's window ids, which start at 1 and go up with
// each window created. Windows of earlier tests use up ids too, and one past 63 would not be
// found. Null when no window is full screen.
SDL_Window* FullscreenWindow() {
  for (uint32_t id = 1; id < 64; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id))
      if (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) return w;
  return nullptr;
}

// Reads one pixel as 0xRRGGBB, without the unused top byte. A failed read leaves 0, which looks
// the same as black.
uint32_t Shown(SDL_Window* window, int x, int y) {
  uint32_t pixel = 0;
  const SDL_Rect at{x, y, 1, 1};
  SDL_RenderReadPixels(SDL_GetRenderer(window), &at, SDL_PIXELFORMAT_RGB888, &pixel, 4);
  return pixel & 0xFFFFFF;
}

class SurfaceviewSdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::RecordedMessages().clear();
    for (int i = 0; i < 64; ++i) VideoSetPalette(i, uint8_t(i * 4), 0, uint8_t(255 - i));
    // The period of 251 is not the row length of 256, so each row starts 5 further on than the
    // last and a wrong row offset shows up.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i % 251);
  }
  void TearDown() override { VideoShutdown(); }
  // Writes the settings file anew on each call, so nothing carries over from an earlier one.
  int32_t Init(const char* settings) {
    FILE* f = std::fopen(ini.c_str(), "w");
    std::fprintf(f, "[surfaceview]\n%s", settings);
    std::fclose(f);
    return VideoInit(256, 240, 1, 0, frame.data(), ini.c_str());
  }
  std::string ini = testsupport::TempDir() + "/emu.ini";
  std::vector<uint8_t> frame = std::vector<uint8_t>(256 * 240);
};

TEST_F(SurfaceviewSdlTest, TheDisplaysModeIsChosenAndThePresentedPictureHoldsTheCentredFrame) {
  ASSERT_EQ(Init(""), 1) << (emu::RecordedMessages().empty() ? "" : emu::RecordedMessages()[0].text);
  ASSERT_EQ(VideoBlit(), 0);
  SDL_Window* window = FullscreenWindow();
  ASSERT_NE(window, nullptr);
  SDL_Renderer* renderer = SDL_GetRenderer(window);
  ASSERT_NE(renderer, nullptr);
  std::vector<uint32_t> shown(1024 * 768);
  ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), 1024 * 4), 0)
      << SDL_GetError();
  const int x0 = 512 - 128, y0 = 384 - 120;
  for (int y : {0, 1, 120, 239})
    for (int x : {0, 1, 128, 255}) {
      // Only 64 colours exist, so the frame byte is taken modulo 64. At x = 1, y = 1 the byte is
      // 257 % 251 = 6, which gives 0x1800F9.
      const int i = frame[size_t(y) * 256 + size_t(x)] % 64;
      EXPECT_EQ(shown[size_t(y0 + y) * 1024 + size_t(x0 + x)] & 0xFFFFFF, uint32_t(i * 4) << 16 | uint32_t(255 - i))
          << x << "," << y;
    }
  // The pixels just above and just right of the frame must be black.
  EXPECT_EQ(shown[size_t(y0 - 1) * 1024 + size_t(x0)] & 0xFFFFFF, 0u);
  EXPECT_EQ(shown[size_t(y0) * 1024 + size_t(x0 + 256)] & 0xFFFFFF, 0u);
}

TEST_F(SurfaceviewSdlTest, AModeTheDisplayLacksCannotBeSet) {
  struct Case {
    const char* settings;
    const char* message;
  };
  // Each case leaves out some settings, so the message also shows the defaults: 640x480 in the
  // first, 32 bits in the second.
  for (const Case& c : {Case{"usermode=2\nuserbpp=16\n", "Cannot set video mode (640x480x16)"},
                        Case{"usermode=1\nuserw=800\nuserh=600\n", "Cannot set video mode (800x600x32)"}}) {
    SCOPED_TRACE(c.settings);
    emu::RecordedMessages().clear();
    EXPECT_EQ(Init(c.settings), 0);
    ASSERT_EQ(emu::RecordedMessages().size(), 1u);
    EXPECT_EQ(emu::RecordedMessages()[0].text, c.message);
    VideoShutdown();
  }
}

TEST_F(SurfaceviewSdlTest, AHiddenWindowIsLeftAloneAndDrawnAgainOnceBack) {
  ASSERT_EQ(Init(""), 1);
  ASSERT_EQ(VideoBlit(), 0);
  SDL_Window* window = FullscreenWindow();
  ASSERT_NE(window, nullptr);
  const uint32_t before = Shown(window, 384, 264);
  // Byte 0 becomes 1, which moves the pixel from 0x0000FF to 0x0400FE, so a redraw can be told
  // from the old picture.
  frame[0] = uint8_t(frame[0] + 1);  // a new frame
  SDL_HideWindow(window);
  EXPECT_EQ(VideoBlit(), 0);  // lost: skipped, and restoring waits for the window
  EXPECT_EQ(VideoBlit(), 0);
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) << "restoring must not bring the window back";
  SDL_ShowWindow(window);
  // One blit after the window returns has to draw. Skipped blits return 0 as well, so only the
  // pixel proves it.
  EXPECT_EQ(VideoBlit(), 0);
  EXPECT_NE(Shown(window, 384, 264), before);
}

}  // namespace
