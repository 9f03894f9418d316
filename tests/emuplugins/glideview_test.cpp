// glideview against our Glide stand-in (on SDL's dummy video driver): the
// calls and values it makes, the picture on the board, the settings.
#include "emuplugins/video/glideview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "emuplugins/common/message_box_recorder.h"
#include "emuplugins/video/video_plugin.h"
#include "standins/glide/glide2x.h"
#include "standins/glide/glide_standin.h"
#include "tests/common/test_support.h"

extern "C" {
// The tests are linked with the plug-in and call its entry points directly; C linkage makes these
// names match.
int32_t VideoInit(int32_t, int32_t, EmuWindow, int32_t, const uint8_t*, const char*);
int32_t VideoShutdown();
int32_t VideoBlit();
void VideoSetPalette(int32_t, uint8_t, uint8_t, uint8_t);
int32_t VideoApplyPalette();
int32_t VideoFullscreen();
int32_t VideoCfg();
}

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The screen pixel expected for palette entry i, as 0x00RRGGBB, computed with the same formulas
// SetUp feeds to VideoSetPalette. Entry 5 is red 250, green 20, blue 10, so 0x00FA140A.
uint32_t Colour(int i) { return uint32_t(255 - i) << 16 | uint32_t(i * 4) << 8 | uint32_t(i * 2); }

// The plug-in keeps its window, palette and frame pointer between calls, so the fixture puts all
// of them into a known state before a test and shuts the plug-in down after it. A test writes its
// settings with Ini first, then calls Init, draws with VideoBlit and compares the screen or the
// call log.
class GlideviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("GLIDE2X_BOARDS");
    emu::RecordedMessages().clear();
    // Starts a new log, so Calls returns what happened since the latest GlideStandinTrace(1).
    // Tests repeat this between phases to check each phase on its own.
    GlideStandinTrace(1);
    for (int i = 0; i < 64; ++i) VideoSetPalette(i, uint8_t(255 - i), uint8_t(i * 4), uint8_t(i * 2));
    // The bytes wrap past 255 and so cover values above 63 as well: x = 20, y = 0 gives 100, which
    // must be drawn with entry 100 % 64 = 36. Rows and columns differ, so a shifted picture shows
    // up as wrong pixels.
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 256; ++x) frame[size_t(y) * 256 + size_t(x)] = uint8_t(x * 5 + y);
  }
  void TearDown() override {
    // Runs even when an ASSERT left the test early, so no window leaks into the next one. Tests
    // that already shut down reach this as a second call, which must be harmless.
    VideoShutdown();
    unsetenv("GLIDE2X_BOARDS");
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before Init
  // reads it.
  void Ini(const std::string& text) { std::ofstream(ini) << "[glideview]\n" << text; }
  // The plug-in draws from this pointer at later blits, which take no arguments. The tests may
  // change the bytes of frame after Init but must not resize it.
  int32_t Init() { return VideoInit(256, 240, 4242, 0, frame.data(), ini.c_str()); }
  std::vector<std::string> Calls() { return Lines(GlideStandinCallLog()); }
  // The board shows the frame at x0, y0 of a black screen.
  void ExpectScreen(int width, int height, int x0, int y0) {
    int32_t w = 0, h = 0;
    const uint32_t* screen = GlideStandinFrontBuffer(&w, &h);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // x0 and y0 may be negative when the screen is smaller than the frame. At 320x200 they are
        // 32 and -20, so screen row 0 must show frame row 20.
        const int fx = x - x0, fy = y - y0;
        const bool inFrame = fx >= 0 && fy >= 0 && fx < 256 && fy < 240;
        const uint32_t want = inFrame ? Colour(frame[size_t(fy) * 256 + size_t(fx)] % 64) : 0;
        // wrong counts the bad pixels, but just the first three are printed; a shifted picture
        // would otherwise report thousands.
        if (screen[size_t(y) * size_t(w) + size_t(x)] != want && wrong++ < 3)
          ADD_FAILURE() << "screen pixel " << x << "," << y;
      }
  }

  std::string ini = testsupport::TempDir() + "/emu.ini";
  std::vector<uint8_t> frame = std::vector<uint8_t>(256 * 240);
};

// A size counts only as an exact pair: a swapped, negative or one-off size gives 0xFF, the value
// that later makes the window fail to open.
TEST(GlideResolution, EachKnownSizeHasItsConstantAndAnyOtherPairNone) {
  struct Case {
    int w, h, resolution;
  };
  const Case cases[] = {
      {320, 200, 0x0},  {320, 240, 0x1},  {400, 256, 0x2},   {512, 384, 0x3},   {640, 200, 0x4},
      {640, 350, 0x5},  {640, 400, 0x6},  {640, 480, 0x7},   {800, 600, 0x8},   {960, 720, 0x9},
      {856, 480, 0xA},  {512, 256, 0xB},  {1024, 768, 0xC},  {1280, 1024, 0xD}, {1600, 1200, 0xE},
      {400, 300, 0xF},  {700, 500, 0xFF}, {0, 0, 0xFF},      {480, 640, 0xFF},  {640, 481, 0xFF},
      {-640, -480, 0xFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glideview::ResolutionFor(c.w, c.h), c.resolution) << c.w << "x" << c.h;
}

TEST_F(GlideviewTest, DefaultSettingsOpenA640By480ScreenAndDrawTheFrameInItsMiddle) {
  ASSERT_EQ(Init(), 1);
  // The whole log is compared, so order and arguments are both fixed. In grSstWinOpen, 4242 is the
  // window given to Init and 7 is the constant for 640x480 from the table above.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "grSstQueryBoards",
                         "grGlideInit",
                         "grSstQueryHardware",
                         "grSstSelect 0",
                         "grSstWinOpen 4242 7 0 2 0 2 0",
                         "grDitherMode 0",
                         "grChromakeyMode 0",
                         "grCullMode 0",
                         "grColorCombine 0 0 1 2 0",
                         "grDisableAllEffects",
                         "grConstantColorValue 0xFFFFFFFF",
                         "grRenderBuffer 1",
                     }));
  EXPECT_TRUE(emu::RecordedMessages().empty());
  GlideStandinTrace(1);
  VideoBlit();
  // The clear follows the swap, so it blackens the buffer the next frame is drawn into and the
  // borders stay black.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"grLfbLock 1 1 5 0 0", "grLfbUnlock 1 1", "grBufferSwap 1",
                                               "grBufferClear 0x00000000 0 0"}));
  // 192 is 640 / 2 - 128 and 120 is 480 / 2 - 120, half the screen less half the frame.
  ExpectScreen(640, 480, 192, 120);
  GlideStandinTrace(1);
  VideoShutdown();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"grSstWinClose", "grGlideShutdown"}));
  // No ini file existed, so both defaults have been written out by now.
  EXPECT_EQ(Slurp(ini), "[glideview]\nglwidth=640\nglheight=480\n");
}

TEST_F(GlideviewTest, TheSettingsPickTheResolution) {
  struct Case {
    const char* settings;
    const char* open;
    int width, height;
  };
  const Case cases[] = {
      {"glwidth=800\nglheight=600\n", "grSstWinOpen 4242 8 0 2 0 2 0", 800, 600},
      {"glwidth=400\nglheight=300\n", "grSstWinOpen 4242 15 0 2 0 2 0", 400, 300},
      // A screen smaller than the frame shows the frame's middle.
      {"glwidth=320\nglheight=200\n", "grSstWinOpen 4242 0 0 2 0 2 0", 320, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Ini(c.settings);
    GlideStandinTrace(1);
    ASSERT_EQ(Init(), 1);
    // Index 4 is the open call, after the board query, the init, the hardware query and the
    // select.
    EXPECT_EQ(Calls().at(4), c.open);
    VideoBlit();
    ExpectScreen(c.width, c.height, c.width / 2 - 128, c.height / 2 - 120);
    // Closes the window so that the next case opens one with its own size.
    VideoShutdown();
  }
}

TEST_F(GlideviewTest, FailuresSayWhyAndStillWriteBothSettings) {
  struct Case {
    const char* boards;
    const char* settings;
    const char* message;
    const char* written;
  };
  // The two cases stop at different steps: without a board no window is tried, while 700x500
  // passes the board check and fails on opening with resolution 255.
  const Case cases[] = {
      {"0", "", "There seems to be no 3dfx cards installed", "[glideview]\nglwidth=640\nglheight=480\n"},
      {"1", "glwidth=700\nglheight=500\n", "Unable to create a main glide window",
       "[glideview]\nglwidth=700\nglheight=500\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    setenv("GLIDE2X_BOARDS", c.boards, 1);
    emu::RecordedMessages().clear();
    Ini(c.settings);
    GlideStandinTrace(1);
    EXPECT_EQ(Init(), 0);
    ASSERT_EQ(emu::RecordedMessages().size(), 1u);
    EXPECT_EQ(emu::RecordedMessages()[0].text, c.message);
    EXPECT_EQ(emu::RecordedMessages()[0].caption, "Error");
    EXPECT_EQ(emu::RecordedMessages()[0].icon, emu::MessageIcon::Error);
    EXPECT_EQ(emu::RecordedMessages()[0].owner, 0u);
    EXPECT_EQ(Slurp(ini), c.written);
    const std::vector<std::string> calls = Calls();
    // Glide must be shut down on the failure paths too, as the host gets 0 from Init and may never
    // call VideoShutdown.
    EXPECT_EQ(calls.back(), "grGlideShutdown");
    // The case without a board never gets as far as the open call, so its log has no such entry to
    // look at.
    if (std::string(c.boards) == "1") {
      EXPECT_EQ(calls.at(4), "grSstWinOpen 4242 255 0 2 0 2 0");
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "grSstWinClose"), 0) << "no window was open";
  }
}

TEST_F(GlideviewTest, OnlyColoursBelow64ChangeThePalette) {
  ASSERT_EQ(Init(), 1);
  VideoSetPalette(5, 255, 128, 0);
  // 69 is 5 + 64: an index cut down to six bits instead of rejected would overwrite entry 5, set
  // just above.
  for (int32_t index : {64, 69, 1024, -1}) VideoSetPalette(index, 9, 9, 9);
  // The first four pixels of a row hold 5, 69, 133 and 197, which all draw with entry 5; the rest
  // hold their own x.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 256; ++x) frame[size_t(y) * 256 + size_t(x)] = uint8_t(x < 4 ? 5 + 64 * x : x);
  VideoBlit();
  int32_t w, h;
  const uint32_t* screen = GlideStandinFrontBuffer(&w, &h);
  ASSERT_NE(screen, nullptr);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(screen[120 * 640 + 192 + x], 0x00FF8000u) << "entry " << 5 + 64 * x;
  // Pixels whose value is 5 modulo 64 use the changed entry, so they are left out; the others must
  // still show the colours from SetUp.
  for (int x = 4; x < 256; ++x)
    if (x % 64 != 5) {
      EXPECT_EQ(screen[120 * 640 + 192 + x], Colour(x % 64)) << "entry " << x;
    }
}

TEST_F(GlideviewTest, TheOtherExportsAnswerAsFixed) {
  ASSERT_EQ(Init(), 1);
  EXPECT_EQ(VideoFullscreen(), 1);
  EXPECT_EQ(VideoApplyPalette(), 1);
  EXPECT_EQ(VideoCfg(), 0);
  ASSERT_EQ(emu::RecordedMessages().size(), 1u);
  EXPECT_EQ(emu::RecordedMessages()[0].text,
            "Nothing to configure...yet (use the snorvik ini file for setting the res)");
  EXPECT_EQ(emu::RecordedMessages()[0].caption, "Message");
  // After a successful Init the message belongs to the host's window, unlike the failure messages,
  // whose owner is 0.
  EXPECT_EQ(emu::RecordedMessages()[0].owner, 4242u);
}

}  // namespace
