// surfaceview on the scripted display: every branch of VideoInit, the blit,
// the settings and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "emuplugins/common/message_box_recorder.h"
#include "emuplugins/common/profile.h"
#include "emuplugins/video/ddraw_scripted.h"
#include "emuplugins/video/video_plugin.h"
#include "tests/common/test_support.h"

extern "C" {
// Declared by hand with C linkage, so the linker matches these by name alone: a parameter list
// that drifts from the plug-in's still links and fails only at run time. In the tests below 1 from
// VideoInit means ready and 0 means failed.
int32_t VideoInit(int32_t, int32_t, EmuWindow, int32_t, const uint8_t*, const char*);
void VideoShutdown();
int32_t VideoBlit();
void VideoSetPalette(int32_t, uint8_t, uint8_t, uint8_t);
int32_t VideoApplyPalette();
int32_t VideoFullscreen();
int32_t VideoCfg();
}

namespace script = ddraw::script;

namespace {

// An arbitrary handle, chosen to be recognisable: it comes back as window=77 in the scripted log
// and as the owner of message boxes.
constexpr EmuWindow kWindow = 77;

// A file that can't be opened gives an empty string, so a missing settings file shows up as a text
// mismatch in the caller.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What palette entry i must look like on screen, as 0x00RRGGBB: entry 5 is red 20, green 235, blue
// 6, so 0x0014EB06. It must stay in step with the VideoSetPalette loop in SetUp. Blue is at least
// 1, so no entry can be mistaken for the black around the frame.
uint32_t Colour(int i) { return uint32_t(i * 4) << 16 | uint32_t(255 - i * 4) << 8 | uint32_t(i + 1); }

// The plug-in is driven through free functions and keeps its state between calls, so each test
// starts from a reset script and a full palette and ends with a shutdown. Tests that loop over
// cases repeat the reset and the shutdown themselves.
class SurfaceviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script::Reset();
    script::SetPitchPadding(64);  // a pitch that is not width * 4
    emu::RecordedMessages().clear();
    // Set before VideoInit, so the tests also rely on the plug-in keeping its palette through
    // initialisation. All 64 entries are written because an earlier test may have changed some.
    for (int i = 0; i < 64; ++i) VideoSetPalette(i, uint8_t(i * 4), uint8_t(255 - i * 4), uint8_t(i + 1));
    // Every byte value, so the four copies of each colour are all used.
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 256; ++x) frame[size_t(y) * 256 + size_t(x)] = uint8_t(x * 7 + y * 3);
  }
  // Runs after tests that have already shut down or whose VideoInit failed, so VideoShutdown must
  // cope with having nothing left to release.
  void TearDown() override {
    VideoShutdown();
    EXPECT_EQ(script::LiveObjects(), 0) << "display objects left behind";
  }

  // Replaces the whole file, including whatever an earlier VideoShutdown wrote back. A test that
  // never calls this starts without a file, hence with the default settings.
  void Ini(const std::string& text) { std::ofstream(ini) << "[surfaceview]\n" << text; }
  // The plug-in holds on to the frame pointer: later changes to the bytes show at the next
  // VideoBlit. The vector must therefore not be resized between here and VideoShutdown.
  int32_t Init(int32_t width = 256, int32_t height = 240) {
    return VideoInit(width, height, kWindow, 1234, frame.data(), ini.c_str());
  }
  bool Logged(const std::string& entry) const {
    const auto& log = script::Log();
    return std::find(log.begin(), log.end(), entry) != log.end();
  }
  // The frame (w x h of it) shows on the screen with its top left at x0, y0,
  // clipped to the screen, and nothing else is drawn.
  void ExpectFrameAt(int x0, int y0, int w = 256, int h = 240) {
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Either start may be negative when the screen is smaller than the frame; those pixels are
        // skipped rather than read from outside the screen.
        const int sx = x0 + x, sy = y0 + y;
        if (sx < 0 || sy < 0 || sx >= script::ScreenWidth() || sy >= script::ScreenHeight()) continue;
        // Byte 200 must show entry 200 % 64 = 8, as the palette repeats every 64. The counter
        // moves only on a mismatch, and only the first three are reported, so a wholly wrong frame
        // doesn't print 61,440 failures.
        if (script::ScreenPixel(sx, sy) != Colour(frame[size_t(y) * 256 + size_t(x)] % 64) && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " of the frame";
      }
    EXPECT_TRUE(script::ScreenOutsideIsBlack(x0, y0, w, h));
  }
  void ExpectMessage(const char* text, EmuWindow owner) {
    // Stops this helper before it indexes an empty list, but the calling test goes on. Exactly one
    // message is allowed, so callers that loop must clear the recorder for each case.
    ASSERT_EQ(emu::RecordedMessages().size(), 1u);
    const emu::RecordedMessage& m = emu::RecordedMessages()[0];
    EXPECT_EQ(m.text, text);
    EXPECT_EQ(m.caption, "Error");
    EXPECT_EQ(m.icon, emu::MessageIcon::Error);
    EXPECT_EQ(m.owner, owner);
  }

  std::string ini = testsupport::TempDir() + "/emu.ini";
  std::vector<uint8_t> frame = std::vector<uint8_t>(256 * 240);
};

TEST_F(SurfaceviewTest, DefaultSettingsTakeTheFirstLargeEnough32BitModeAndCentreTheFrame) {
  // 320x200 is too low, the first 640x480 has the wrong depth and 1280x1024 is too large, so the
  // fourth entry is the first that fits. 800x600 would fit too but comes later.
  for (auto [w, h, bpp] : {std::tuple{320, 200, 32}, {640, 480, 16}, {1280, 1024, 32}, {640, 480, 32}, {800, 600, 32}})
    script::AddMode(w, h, bpp);
  ASSERT_EQ(Init(), 1);
  // The entire log is compared, so an extra, missing or reordered display call fails here.
  EXPECT_EQ(script::Log(), (std::vector<std::string>{
                               "DirectDrawCreate",
                               "IDirectDraw::GetCaps 364 364",
                               "IDirectDraw::SetCooperativeLevel window=77 flags=0x8",
                               "IDirectDraw::QueryInterface IDirectDraw2",
                               "IDirectDraw2::SetCooperativeLevel window=77 flags=0x51",
                               "IDirectDraw2::EnumDisplayModes flags=0x3",
                               "IDirectDraw2::SetDisplayMode 640x480x32 refresh=0 flags=0x1",
                               "IDirectDraw2::CreateSurface caps=0x4218 backbuffers=1",
                               "IDirectDrawSurface(primary)::GetAttachedSurface caps=0x4004",
                               "IDirectDrawSurface(primary)::GetCaps",
                               "IDirectDrawSurface(back)::GetSurfaceDesc",
                           }));
  EXPECT_TRUE(emu::RecordedMessages().empty());
  EXPECT_EQ(VideoFullscreen(), 1);
  EXPECT_EQ(VideoBlit(), 0);
  EXPECT_EQ(script::ScreenWidth(), 640);
  // Centred: (640 - 256) / 2 = 192 and (480 - 240) / 2 = 120.
  ExpectFrameAt(192, 120);
}

// The first request, caps 0x4218, is refused; the retry differs only in lacking bit 0x4000. The
// attached back buffer must then be looked up without that bit as well, 0x4 instead of 0x4004.
TEST_F(SurfaceviewTest, WithoutVideoMemoryTheFlippingChainIsMadeWhereTheDisplayCan) {
  script::AddMode(640, 480, 32);
  script::SetNoVideoMemory(true);
  ASSERT_EQ(Init(), 1);
  const auto& log = script::Log();
  const auto first = std::find(log.begin(), log.end(), "IDirectDraw2::CreateSurface caps=0x4218 backbuffers=1");
  ASSERT_NE(first, log.end());
  // The end of the range is exclusive, so this takes the two entries right after the refused
  // request.
  EXPECT_EQ(std::vector<std::string>(first + 1, first + 3),
            (std::vector<std::string>{"IDirectDraw2::CreateSurface caps=0x218 backbuffers=1",
                                      "IDirectDrawSurface(primary)::GetAttachedSurface caps=0x4"}));
  EXPECT_EQ(VideoBlit(), 0);
  ExpectFrameAt(192, 120);
  VideoShutdown();
  EXPECT_EQ(script::LiveObjects(), 0);
}

// There is an upper limit too: 1024x768 is accepted, while one row or one column more is refused.
// Among the modes that fit, the order of listing decides, not the size.
TEST_F(SurfaceviewTest, TheModeChosenIsTheFirstListedOfAtLeast256By240At32Bits) {
  struct Case {
    std::vector<std::tuple<int, int, int>> modes;
    const char* expected;  // the mode set, or null for "none suitable"
  };
  std::vector<std::tuple<int, int, int>> manySmall(300, {200, 150, 32});
  manySmall.push_back({640, 480, 32});  // beyond the 256 the list holds
  const Case cases[] = {
      {{{640, 480, 32}, {800, 600, 32}}, "640x480x32"},  // the very first entry
      {{{256, 240, 32}}, "256x240x32"},
      {{{255, 480, 32}, {640, 239, 32}, {1024, 768, 32}}, "1024x768x32"},
      {{{1024, 769, 32}, {1025, 768, 32}, {800, 600, 24}, {640, 480, 8}}, nullptr},
      {{}, nullptr},
      {manySmall, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected ? c.expected : "none");
    script::Reset();
    emu::RecordedMessages().clear();
    for (auto [w, h, bpp] : c.modes) script::AddMode(w, h, bpp);
    const int32_t result = Init();
    if (c.expected) {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(Logged(std::string("IDirectDraw2::SetDisplayMode ") + c.expected + " refresh=0 flags=0x1"));
    } else {
      EXPECT_EQ(result, 0);
      ExpectMessage("No suitable video modes were found", kWindow);
    }
    // Needed after the failing cases as well, because a failed VideoInit keeps its display object,
    // which would otherwise carry over into the next case.
    VideoShutdown();
  }
}

TEST_F(SurfaceviewTest, UserModeOneAcceptsOnly32BitsAndSaysSoBeforeAnyDisplayCall) {
  Ini("usermode=1\nuserbpp=16\n");
  EXPECT_EQ(Init(), 0);
  // The owner is 0 here, unlike the messages that come after display calls have begun, which
  // belong to the host's window.
  ExpectMessage("The userbpp should be 32 only", 0);
  EXPECT_TRUE(script::Log().empty());
  EXPECT_EQ(VideoBlit(), 0);
}

// The 32-bit rule holds for usermode 1 only: usermode 2 passes 16 bits through. Neither case finds
// its exact mode in the list, which offers just 640x480x32, so the list isn't consulted. Keys left
// out take the defaults 640, 480 and 32.
TEST_F(SurfaceviewTest, OtherUserModesAreRequestedAsGiven) {
  struct Case {
    const char* settings;
    const char* requested;
  };
  const Case cases[] = {
      {"usermode=2\nuserbpp=16\n", "640x480x16"},
      {"usermode=1\nuserw=800\nuserh=600\n", "800x600x32"},  // listed or not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    script::Reset();
    script::AddMode(640, 480, 32);
    Ini(c.settings);
    EXPECT_EQ(Init(), 1);
    EXPECT_TRUE(Logged(std::string("IDirectDraw2::SetDisplayMode ") + c.requested + " refresh=0 flags=0x1"));
    EXPECT_TRUE(emu::RecordedMessages().empty());
    // A 16-bit back buffer is not drawn on (it would be written past its
    // rows); the flip still happens.
    EXPECT_EQ(VideoBlit(), 0);
    EXPECT_TRUE(Logged("IDirectDrawSurface(primary)::Flip flags=0x1"));
    VideoShutdown();
  }
}

TEST_F(SurfaceviewTest, AUserModeSmallerThanTheFrameShowsItsMiddle) {
  Ini("usermode=1\nuserw=200\nuserh=200\n");
  ASSERT_EQ(Init(), 1);
  EXPECT_EQ(VideoBlit(), 0);
  // The start is (-28, -20), so columns 28 to 227 and rows 20 to 219 of the frame are visible.
  ExpectFrameAt(100 - 128, 100 - 120);
}

TEST_F(SurfaceviewTest, EveryFailureOfVideoInitReturnsZeroWithItsMessageOrNone) {
  struct Case {
    const char* call;
    // How many calls of that name go through before one fails. With 1, the windowed primary
    // surface is made and the off-screen surface after it fails.
    int succeedFirst;
    const char* settings;
    const char* message;  // null: none
  };
  const Case cases[] = {
      {"IDirectDraw2::SetCooperativeLevel", 0, "", "Cannot set cooperation level"},
      {"IDirectDraw2::SetDisplayMode", 0, "", "Cannot set video mode (640x480x32)"},
      {"IDirectDraw2::SetDisplayMode", 0, "usermode=2\nuserbpp=16\n", "Cannot set video mode (640x480x16)"},
      {"DirectDrawCreate", 0, "", nullptr},
      {"IDirectDraw::GetCaps", 0, "", nullptr},
      {"IDirectDraw::SetCooperativeLevel", 0, "", nullptr},
      {"IDirectDraw::QueryInterface", 0, "", nullptr},
      {"IDirectDraw2::CreateSurface", 0, "", nullptr},
      {"IDirectDrawSurface(primary)::GetAttachedSurface", 0, "", nullptr},
      {"IDirectDraw2::SetCooperativeLevel", 0, "fullscreen=0\n", "Cannot set cooperation level"},
      {"IDirectDraw::CreateSurface", 0, "fullscreen=0\n", nullptr},  // the primary surface
      {"IDirectDraw::CreateSurface", 1, "fullscreen=0\n", nullptr},  // the off-screen surface
      {"IDirectDraw::CreateClipper", 0, "fullscreen=0\n", nullptr},
      {"IDirectDrawClipper::SetHWnd", 0, "fullscreen=0\n", nullptr},
      {"IDirectDrawSurface(window)::SetClipper", 0, "fullscreen=0\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.settings);
    script::Reset();
    emu::RecordedMessages().clear();
    script::AddMode(640, 480, 32);
    script::FailCall(c.call, ddraw::DDERR_GENERIC, c.succeedFirst);
    Ini(c.settings);
    EXPECT_EQ(Init(), 0);
    if (c.message) {
      ExpectMessage(c.message, kWindow);
    } else {
      EXPECT_TRUE(emu::RecordedMessages().empty());
    }
    // After a failed VideoInit a blit must do nothing and answer 0, since a host may keep calling
    // it.
    EXPECT_EQ(VideoBlit(), 0);
    VideoShutdown();
    // Checked for each case because TearDown would only see what the last one left, and this is
    // where a partly built set of surfaces would show.
    EXPECT_EQ(script::LiveObjects(), 0);
  }
}

// There is deliberately no VideoShutdown between the two attempts: the second must reuse the first
// one's object, so DirectDrawCreate appears once in the log.
TEST_F(SurfaceviewTest, AFailedInitLeavesTheDisplayObjectForTheNextOne) {
  script::AddMode(640, 480, 32);
  script::FailCall("IDirectDraw2::SetDisplayMode", ddraw::DDERR_UNSUPPORTEDMODE);
  EXPECT_EQ(Init(), 0);
  script::FailCall("IDirectDraw2::SetDisplayMode", ddraw::DDERR_UNSUPPORTEDMODE, 1);  // the next one works
  EXPECT_EQ(Init(), 1);
  EXPECT_EQ(std::count(script::Log().begin(), script::Log().end(), "DirectDrawCreate"), 1);
  EXPECT_EQ(VideoBlit(), 0);
  ExpectFrameAt(192, 120);
}

TEST_F(SurfaceviewTest, ALostSurfaceIsRestoredAndThatFrameSkipped) {
  script::AddMode(640, 480, 32);
  ASSERT_EQ(Init(), 1);
  script::SetLost(true);
  const size_t before = script::Log().size();
  EXPECT_EQ(VideoBlit(), 0);
  // Only the calls made by this blit are compared: neither a Lock nor a Flip may follow the
  // Restore.
  EXPECT_EQ(std::vector<std::string>(script::Log().begin() + long(before), script::Log().end()),
            (std::vector<std::string>{"IDirectDrawSurface(primary)::IsLost", "IDirectDrawSurface(primary)::Restore"}));
  EXPECT_EQ(script::ScreenWidth(), 0) << "nothing shown yet";
  EXPECT_EQ(VideoBlit(), 0);
  ExpectFrameAt(192, 120);
}

// A failed lock is returned at once without flipping. A flip that is still drawing is tried again,
// while another flip error ends the blit and becomes its result.
TEST_F(SurfaceviewTest, BlitResultsComeFromTheLockAndTheLastFlip) {
  script::AddMode(640, 480, 32);
  ASSERT_EQ(Init(), 1);
  script::FailCall("IDirectDrawSurface(back)::Lock", ddraw::DDERR_SURFACEBUSY);
  EXPECT_EQ(VideoBlit(), ddraw::DDERR_SURFACEBUSY);
  EXPECT_FALSE(Logged("IDirectDrawSurface(primary)::Flip flags=0x1"));

  // A thousand successes put the failure out of reach, which in effect withdraws the lock error
  // scripted above.
  script::FailCall("IDirectDrawSurface(back)::Lock", ddraw::DDERR_SURFACEBUSY, 1000);
  script::SetStillDrawing(2);
  const size_t before = script::Log().size();
  EXPECT_EQ(VideoBlit(), 0);
  // Two answers of "still drawing" and then the flip that succeeds make three.
  EXPECT_EQ(std::count(script::Log().begin() + long(before), script::Log().end(),
                       "IDirectDrawSurface(primary)::Flip flags=0x1"),
            3);
  ExpectFrameAt(192, 120);

  script::FailCall("IDirectDrawSurface(primary)::Flip", ddraw::DDERR_SURFACELOST);
  EXPECT_EQ(VideoBlit(), ddraw::DDERR_SURFACELOST);
}

TEST_F(SurfaceviewTest, ThePaletteHoldsEachColourFourTimesAndOnlyIndicesBelow64) {
  script::AddMode(640, 480, 32);
  ASSERT_EQ(Init(), 1);
  VideoSetPalette(5, 255, 128, 0);
  // All of these must be ignored. Entry 255 is checked below: it must still show the colour of 63,
  // not 1, 2, 3.
  for (int32_t index : {64, 1024, -1, 255}) VideoSetPalette(index, 1, 2, 3);
  // The left half uses bytes 5, 69, 133 and 197 in turn, the four copies of entry 5, one per row.
  // The right half holds bytes 128 to 255, so it shows the untouched entries.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 256; ++x) frame[size_t(y) * 256 + size_t(x)] = uint8_t(x < 128 ? 5 + 64 * (y % 4) : x);
  ASSERT_EQ(VideoBlit(), 0);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(script::ScreenPixel(192, 120 + y), 0x00FF8000u) << "entry " << 5 + 64 * y;
  // Columns 133 and 197 are left out because they are copies of the recoloured entry 5.
  for (int x = 128; x < 256; ++x)
    if (x % 64 != 5) {
      EXPECT_EQ(script::ScreenPixel(192 + x, 120), Colour(x % 64)) << "entry " << x;
    }
}

TEST_F(SurfaceviewTest, WindowedModeDrawsTheFrameOneToOneInTheMiddleOfTheWindow) {
  struct Case {
    int width, height, x0, y0;
  };
  // The start is half the difference in size: a height of 301 gives 61 / 2 = 30, rounded down, and
  // a window of 200x100 gives -28 and -70, so the frame is cut on all sides.
  for (const Case& c : {Case{640, 480, 192, 120}, Case{300, 301, 22, 30}, Case{200, 100, -28, -70}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    script::Reset();
    script::SetWindowSize(c.width, c.height);
    // Written anew for each case, as the VideoShutdown of the previous one saved its settings to
    // the same file.
    Ini("fullscreen=0\n");
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(VideoFullscreen(), 0);
    EXPECT_TRUE(Logged("IDirectDraw::CreateSurface caps=0x40 size=256x240"));
    EXPECT_TRUE(Logged("IDirectDrawClipper::SetHWnd window=77"));
    // The exclusive level is asked for, then given up before the window's
    // surfaces are made: kept, it would take the host's window over.
    const auto& log = script::Log();
    const auto exclusive = std::find(log.begin(), log.end(), "IDirectDraw2::SetCooperativeLevel window=77 flags=0x51");
    const auto normal = std::find(log.begin(), log.end(), "IDirectDraw2::SetCooperativeLevel window=77 flags=0x8");
    const auto primary = std::find(log.begin(), log.end(), "IDirectDraw::CreateSurface caps=0x200");
    EXPECT_LT(exclusive, normal);
    EXPECT_LT(normal, primary);
    // With the two comparisons above this proves that all three calls were made: a missing one
    // would be the end iterator, which can't come before another.
    EXPECT_NE(primary, log.end());
    EXPECT_EQ(VideoBlit(), 0);
    EXPECT_EQ(script::ScreenWidth(), c.width);
    ExpectFrameAt(c.x0, c.y0);
    VideoShutdown();
    EXPECT_EQ(script::LiveObjects(), 0);
  }
  // Nothing of full-screen mode was touched.
  for (const std::string& entry : script::Log()) EXPECT_EQ(entry.find("SetDisplayMode"), std::string::npos);
}

// The desktop mode and the normal cooperative level come back while the display object still
// exists. Then the back buffer goes before the primary surface it is attached to, and the
// interfaces go last.
TEST_F(SurfaceviewTest, ShutdownRestoresTheDesktopReleasesInOrderAndWritesTheSettings) {
  script::AddMode(640, 480, 32);
  ASSERT_EQ(Init(), 1);
  const size_t before = script::Log().size();
  VideoShutdown();
  EXPECT_EQ(std::vector<std::string>(script::Log().begin() + long(before), script::Log().end()),
            (std::vector<std::string>{
                "IDirectDraw2::RestoreDisplayMode",
                "IDirectDraw2::SetCooperativeLevel window=77 flags=0x8",
                "IDirectDrawSurface(back)::Release",
                "IDirectDrawSurface(primary)::Release",
                "IDirectDraw2::Release",
                "IDirectDraw::Release",
            }));
  // No file existed before, so this also pins the default of each setting and the order in which
  // the keys are written.
  EXPECT_EQ(Slurp(ini), "[surfaceview]\nvideo_mode=0\nfullscreen=1\nusermode=0\nuserbpp=32\nuserw=640\nuserh=480\n");
  EXPECT_EQ(VideoBlit(), 0);
}

// Section and key names match whatever their case, and existing lines keep their spelling and
// place. Only the missing keys, fullscreen and userbpp, are added, at the end of their own section
// and not of the file.
TEST_F(SurfaceviewTest, SettingsAreWrittenBackAsTheyWereRead) {
  std::ofstream(ini) << "; mine\n[SURFACEVIEW]\nVideo_Mode=3\nusermode=2\nuserw=800\nuserh=600\n[other]\nx=1\n";
  // Succeeds with no mode listed, since usermode 2 requests 800x600 directly.
  ASSERT_EQ(Init(), 1);
  VideoShutdown();
  EXPECT_EQ(Slurp(ini),
            "; mine\n[SURFACEVIEW]\nVideo_Mode=3\nusermode=2\nuserw=800\nuserh=600\nfullscreen=1\nuserbpp=32\n"
            "[other]\nx=1\n");
}

TEST_F(SurfaceviewTest, ConfigureOnlySaysThereIsNothingToConfigure) {
  script::AddMode(640, 480, 32);
  ASSERT_EQ(Init(), 1);
  EXPECT_EQ(VideoCfg(), 0);
  ASSERT_EQ(emu::RecordedMessages().size(), 1u);
  EXPECT_EQ(emu::RecordedMessages()[0].text, "Nothing to configure...yet");
  EXPECT_EQ(emu::RecordedMessages()[0].caption, "Message");
  // VideoCfg takes no window, so the owner must be the one remembered from VideoInit.
  EXPECT_EQ(emu::RecordedMessages()[0].owner, kWindow);
  EXPECT_EQ(VideoApplyPalette(), 1);
}

}  // namespace
