// The hit regions of both layouts and mouse sequences over them, with the
// test input driver behind the transport and timer 2's ticks given by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/hit_regions.h"
#include "host/main_window.h"
#include "host/paint.h"
#include "host/plugins.h"
#include "host/settings.h"
#include "host/skin.h"
#include "host/transport.h"
#include "host/wave_out.h"
#include "host/window_events.h"
#include "tests/common/test_support.h"
#include "tests/host/fake_audio_device.h"
#include "tests/skin/frame_model.h"

namespace {

// One region: its rectangle in the window, the rectangle of its pressed image in the skin, and its
// kind. Edges are inclusive, so 288 to 297 is 10 pixels. Kind 3 is a button, 4 the volume bar, 1
// the title strip and 2 a region that fires wherever the release is; -1 stands for no image.
struct Layout {
  int left, top, right, bottom, pl, pt, pr, pb, kind;
};

// The layout tables, as the window's design gives them.
const Layout kFull[23] = {
    {288, 2, 297, 11, 40, 324, 49, 333, 3},   {277, 2, 286, 11, 30, 324, 39, 333, 3},
    {86, 88, 105, 97, 0, 346, 19, 355, 3},    {108, 88, 127, 97, 20, 346, 39, 355, 3},
    {152, 88, 171, 97, 60, 346, 79, 355, 3},  {174, 88, 193, 97, 80, 346, 99, 355, 3},
    {130, 88, 149, 97, 40, 346, 59, 355, 3},  {196, 88, 215, 97, 100, 346, 119, 355, 3},
    {2, 2, 21, 11, 0, 324, 19, 333, 3},       {275, 130, 286, 141, 0, 334, 11, 345, 3},
    {275, 205, 286, 216, 12, 334, 23, 345, 3}, {100, 105, 199, 110, -1, -1, -1, -1, 4},
    {22, 0, 276, 14, -1, -1, -1, -1, 1},      {16, 135, 220, 143, -1, -1, -1, -1, 2},
    {16, 145, 220, 153, -1, -1, -1, -1, 2},   {16, 155, 220, 163, -1, -1, -1, -1, 2},
    {16, 165, 220, 173, -1, -1, -1, -1, 2},   {16, 175, 220, 183, -1, -1, -1, -1, 2},
    {16, 185, 220, 193, -1, -1, -1, -1, 2},   {16, 195, 220, 203, -1, -1, -1, -1, 2},
    {16, 205, 220, 213, -1, -1, -1, -1, 2},   {75, 40, 225, 55, -1, -1, -1, -1, 2},
    {266, 2, 275, 11, 20, 324, 29, 333, 3},
};

// These replace regions 2 to 7 in the mini layout. They follow the region numbers and not the
// screen, so pause, region 6 at x 182, comes after next, region 5 at x 204.
const Layout kMiniChanges[] = {
    {159, 4, 168, 10, 0, 391, 9, 397, 3},   {171, 4, 179, 10, 10, 391, 18, 397, 3},
    {193, 4, 201, 10, 28, 391, 36, 397, 3}, {204, 4, 213, 10, 37, 391, 46, 397, 3},
    {182, 4, 190, 10, 19, 391, 27, 397, 3}, {216, 4, 224, 10, 47, 391, 55, 397, 3},
};

void ExpectLayout(const HitRegion* r, const Layout* want) {
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(i);
    const Layout& w = want[i];
    EXPECT_EQ(r[i].left, w.left);
    EXPECT_EQ(r[i].top, w.top);
    EXPECT_EQ(r[i].right, w.right);
    EXPECT_EQ(r[i].bottom, w.bottom);
    EXPECT_EQ(r[i].kind, w.kind);
    EXPECT_EQ(r[i].pressed, 0);
    // Only buttons have a pressed image, so the -1 entries of the other kinds are placeholders and
    // are not compared.
    if (w.kind == 3) {
      EXPECT_EQ(r[i].pressedLeft, w.pl);
      EXPECT_EQ(r[i].pressedTop, w.pt);
      EXPECT_EQ(r[i].pressedRight, w.pr);
      EXPECT_EQ(r[i].pressedBottom, w.pb);
    }
  }
}

TEST(SkinRegionLayout, FullAndMiniTables) {
  LayoutRegions(false);
  ExpectLayout(HitRegions(), kFull);
  Layout mini[23];
  for (int i = 0; i < 23; ++i) mini[i] = kFull[i];
  // Nine regions differ in the mini layout: these six, the volume bar, the title strip and the
  // scope. The other 14 keep their full-mode rectangles, and the last LayoutRegions call shows
  // that the nine are put back.
  for (int i = 0; i < 6; ++i) mini[2 + i] = kMiniChanges[i];
  mini[11] = {105, 4, 154, 9, -1, -1, -1, -1, 4};
  mini[12] = {22, 0, 276, 3, -1, -1, -1, -1, 1};
  mini[21] = {26, 3, 100, 11, -1, -1, -1, -1, 2};
  LayoutRegions(true);
  ExpectLayout(HitRegions(), mini);
  LayoutRegions(false);
  ExpectLayout(HitRegions(), kFull);
}

// Keeps the "Stop" and "Play n" lines of the driver's log, in order, and drops the rest. A missing
// log gives an empty list, so the tests remove the file to start counting afresh.
std::vector<std::string> DriverCalls(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);)
    if (line == "Stop" || line.rfind("Play ", 0) == 0) calls.push_back(line);
  return calls;
}

class SkinMouseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(LoadInputDrivers(TUNELARK_TESTDECK), 1); }
  static void TearDownTestSuite() { UnloadInputDrivers(); }

  // The fake device is in place before a song can open, and the log path is set before the driver
  // is used. The settings are shared by the process, so each one these tests depend on gets a
  // known value, such as the window at (40, 30).
  void SetUp() override {
    dir = testsupport::TempDir();
    log = dir + "/driver.log";
    setenv("TUNELARK_TESTDRIVER_LOG", log.c_str(), 1);
    WaveUseDevice(&device);
    ResetPlaylist();
    Settings& s = AppSettings();
    s.volume = 50;
    s.miniMode = 0;
    s.visualization = 2;
    s.windowX = 40;
    s.windowY = 30;
    s.skinName[0] = 0;
    std::snprintf(s.programFolder, sizeof s.programFolder, "%s", dir.c_str());
    LayoutRegions(false);
    ASSERT_EQ(DisplayInit(nullptr, 300, 250), 1);
    ListSkins(true);
  }
  // Playback stops and audio closes while the fake device is still attached. It is a member of the
  // fixture and dies with it, so it must be detached before that.
  void TearDown() override {
    TransportStop(nullptr);
    CloseAudio();
    WaveUseDevice(nullptr);
    ReleaseSkin();
    DisplayRelease();
  }

  // Writes a song list whose second field is the length in seconds, 100, shown as 01:40, and opens
  // it without playing. Removing the log comes last, so that driver calls made by the opening do
  // not count in the test.
  void Open(int songs) {
    std::string text;
    for (int i = 0; i < songs; ++i) text += "Song " + std::to_string(i + 1) + "|100|440\n";
    const std::string path = dir + "/songs.tst";
    std::ofstream(path) << text;
    ASSERT_TRUE(SetFileName(path.c_str()));
    OpenFile(nullptr, false);
    std::remove(log.c_str());
  }

  // A press, moves and a release; the screen position follows the client
  // position from a window at (1000, 500).
  // They reach the program as the window delivers them.
  void Press(int x, int y) { MainWindowEvents()->LeftButtonDown(x, y, 1000 + x, 500 + y); }
  void Move(int x, int y) { MainWindowEvents()->MouseMove(x, y, 1000 + x, 500 + y); }
  void Release(int x, int y) { MainWindowEvents()->LeftButtonUp(x, y); }
  void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
  }

  FakeAudioDevice device;
  std::string dir, log;
};

TEST_F(SkinMouseTest, ButtonsFireOnReleaseOverThemOnly) {
  Open(3);
  Click(118, 92);  // play
  // Playing stops the driver first, and songs are numbered from 0 in its log.
  EXPECT_EQ(DriverCalls(log), (std::vector<std::string>{"Stop", "Play 0"}));
  std::remove(log.c_str());

  Press(118, 92);
  EXPECT_EQ(HitRegions()[3].pressed, 1);
  // While a press lasts, dragMode holds the kind of the region it began on, here 3 for a button.
  EXPECT_EQ(Mouse().dragMode, 3);
  Move(118, 120);  // off the button
  EXPECT_EQ(HitRegions()[3].pressed, 0);
  Release(118, 120);
  EXPECT_TRUE(DriverCalls(log).empty());

  // Sliding from one button onto another presses that one instead.
  Press(118, 92);
  Move(183, 92);  // next
  EXPECT_EQ(HitRegions()[3].pressed, 0);
  EXPECT_EQ(HitRegions()[5].pressed, 1);
  Release(183, 92);
  // The button under the release decides, not the one first pressed: the song moves on to 1, and
  // play is not fired as well.
  EXPECT_EQ(DriverCalls(log), (std::vector<std::string>{"Stop", "Play 1"}));
  EXPECT_EQ(Mouse().dragMode, 0);
  EXPECT_EQ(Mouse().captured, 0);
}

TEST_F(SkinMouseTest, TransportButtonsOfBothLayouts) {
  struct Case {
    bool mini;
    int x, y;
    std::vector<std::string> calls;
    int current;
  } cases[] = {
      {false, 95, 92, {"Stop", "Play 2"}, 2},   // previous from 0 wraps
      {false, 183, 92, {"Stop", "Play 1"}, 1},  // next
      {false, 160, 92, {"Stop"}, 0},            // stop
      {true, 163, 7, {"Stop", "Play 2"}, 2},
      {true, 175, 7, {"Stop", "Play 0"}, 0},
      {true, 197, 7, {"Stop"}, 0},
      {true, 208, 7, {"Stop", "Play 1"}, 1},
      {true, 118, 92, {}, 0},  // the full-mode play button is not there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mini << " " << c.x << "," << c.y);
    // Opening afresh puts the current song back to 0 and empties the log, so the cases do not
    // build on each other.
    Open(3);
    AppSettings().miniMode = c.mini;
    LayoutRegions(c.mini);
    Click(c.x, c.y);
    EXPECT_EQ(DriverCalls(log), c.calls);
    EXPECT_EQ(Playlist()->current, c.current);
  }
}

TEST_F(SkinMouseTest, PauseButtonFlipsPause) {
  Open(2);
  Click(140, 92);
  EXPECT_EQ(Transport().paused, 1);
  // The second click undoes the first. Pausing is a state of the transport and makes no Stop or
  // Play call to the driver.
  Click(140, 92);
  EXPECT_EQ(Transport().paused, 0);
  EXPECT_TRUE(DriverCalls(log).empty());
}

TEST_F(SkinMouseTest, ARowPlaysWhereverTheReleaseIs) {
  Open(12);
  ScrollDown();
  ScrollDown();
  // Rows count from 0, and the list is scrolled by two, so row 2 holds entry 4. The moves leave
  // the row and even the window, but a row keeps its press, unlike a button.
  Press(50, 157);  // row 2
  Move(290, 240);
  Move(-20, -30);
  Release(-20, -30);
  EXPECT_EQ(DriverCalls(log), (std::vector<std::string>{"Stop", "Play 4"}));
  EXPECT_EQ(Playlist()->current, 4);
  // Under the last entry nothing plays.
  Open(3);
  // This is row 7, well past the last of three entries.
  Click(50, 207);
  EXPECT_TRUE(DriverCalls(log).empty());
}

TEST_F(SkinMouseTest, VolumeBarPressAndDrag) {
  struct Case {
    bool mini;
    int press;
    std::vector<int> moves;
    int volume;
  } cases[] = {
      {false, 150, {}, 50},
      {false, 100, {}, 0},
      {false, 199, {}, 99},
      {false, 150, {-400}, 0},
      {false, 150, {1000}, 99},
      {false, 150, {120, 180}, 80},
      {true, 130, {}, 50},
      {true, 105, {}, 0},
      {true, 130, {1000}, 98},
      {true, 130, {-1000}, 0},
      {true, 130, {110}, 10},
  };
  // In full mode the volume is x - 100, in mini mode twice x - 105. Beyond the ends x is held to
  // the bar's last pixel, so a drag reaches 99 in full mode and 2 * 49 = 98 in mini mode. The
  // starting volume of 33 is none of the expected results.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mini << " " << c.press);
    AppSettings().miniMode = c.mini;
    AppSettings().volume = 33;
    LayoutRegions(c.mini);
    const int y = c.mini ? 6 : 107;
    Press(c.press, y);
    EXPECT_EQ(Mouse().dragMode, 4);
    // The pointer is 40 pixels below the bar while it moves: once pressed, the bar follows x
    // alone.
    for (int x : c.moves) Move(x, y + 40);
    Release(c.moves.empty() ? c.press : c.moves.back(), y + 40);
    EXPECT_EQ(AppSettings().volume, c.volume);
  }
  // The engine gets it too (the open song's device).
  Open(1);
  LayoutRegions(false);
  AppSettings().miniMode = 0;
  device.volumes.clear();
  Press(150, 107);
  Move(175, 107);
  Release(175, 107);
  ASSERT_GE(device.volumes.size(), 3u);
  // The device takes a 16-bit level for each of two channels, packed in one number. Volume 50 is
  // 50 * 65535 / 100, rounded down to 32767, and 75 is 49151.
  EXPECT_EQ(device.volumes.front(), (32767u << 16) | 32767u);
  EXPECT_EQ(device.volumes.back(), (49151u << 16) | 49151u);
}

TEST_F(SkinMouseTest, TitleStripDragsTheWindowAndKeepsItsPlace) {
  Press(100, 5);
  EXPECT_EQ(Mouse().dragMode, 1);
  MainWindowEvents()->MouseMove(90, 10, 1130, 525);  // the cursor moved by +30, +20
  EXPECT_EQ(AppSettings().windowX, 70);
  EXPECT_EQ(AppSettings().windowY, 50);
  // Offsets count from the press at screen (1100, 505), not from the previous move: +20 and -100
  // from (40, 30) give (60, -70). The client position has no part in it, and negative places are
  // allowed.
  MainWindowEvents()->MouseMove(0, 0, 1120, 405);
  EXPECT_EQ(AppSettings().windowX, 60);
  EXPECT_EQ(AppSettings().windowY, -70);
  Release(0, 0);
  EXPECT_EQ(AppSettings().windowX, 60);
  // Moves after the release drag nothing.
  MainWindowEvents()->MouseMove(0, 0, 0, 0);
  EXPECT_EQ(AppSettings().windowX, 60);
}

TEST_F(SkinMouseTest, MiniSwitchIsAButtonInsideTheTitleStrip) {
  Press(270, 5);
  // The switch lies inside the strip, so one press marks both, but the button sets the drag mode.
  // Otherwise the move below would carry the window away.
  EXPECT_EQ(HitRegions()[12].pressed, 1);
  EXPECT_EQ(HitRegions()[22].pressed, 1);
  EXPECT_EQ(Mouse().dragMode, 3);
  MainWindowEvents()->MouseMove(271, 6, 1500, 900);
  EXPECT_EQ(AppSettings().windowX, 40);
  EXPECT_EQ(AppSettings().windowY, 30);
  Release(271, 6);
  EXPECT_EQ(AppSettings().miniMode, 1);
  EXPECT_EQ(HitRegions()[2].left, 159);
  int w, h;
  ASSERT_NE(DisplayBackBuffer(&w, &h), nullptr);
  EXPECT_EQ(h, 15);
  ASSERT_NE(DisplaySkinPixels(&w, &h), nullptr);  // the skin came back
  // In the mini bar the strip is only rows 0 to 3.
  Press(250, 3);
  // Row 3 is the last row of the mini strip, as the edges are inclusive. One row lower at x 250
  // there is no region, so the press starts nothing.
  EXPECT_EQ(Mouse().dragMode, 1);
  Release(250, 3);
  Press(250, 4);
  EXPECT_EQ(Mouse().dragMode, 0);
  Release(250, 4);
  // And back.
  Click(270, 5);
  EXPECT_EQ(AppSettings().miniMode, 0);
  EXPECT_EQ(HitRegions()[2].left, 86);
  ASSERT_NE(DisplayBackBuffer(&w, &h), nullptr);
  EXPECT_EQ(h, 250);
  EXPECT_EQ(AppSettings().windowX, 40);
}

TEST_F(SkinMouseTest, ModeChangeReloadsTheChosenSkin) {
  std::filesystem::create_directories(dir + "/Skins");
  std::filesystem::copy_file(DECK_SKINS "/Ember.bmp", dir + "/Skins/Ember.bmp");
  std::snprintf(AppSettings().skinName, sizeof AppSettings().skinName, "EMBER.bmp");
  ToggleMiniMode(nullptr);
  // SetUp listed the skins before this file was there, so the toggle must have read the folder
  // again. The setting differs from the file name in case and still finds it.
  ASSERT_GT(SkinCount(), 1);
  EXPECT_STREQ(SkinAt(CurrentSkin())->displayName, "Ember");
  ToggleMiniMode(nullptr);
  EXPECT_STREQ(SkinAt(CurrentSkin())->displayName, "Ember");
  EXPECT_EQ(AppSettings().miniMode, 0);
}

TEST_F(SkinMouseTest, FourClicksOnTheScopeComeBackToTheStyle) {
  const int start = AppSettings().visualization;
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    Press(150, 45);
    Move(10, 240);  // a click region fires wherever the release is
    Release(10, 240);
    seen.push_back(AppSettings().visualization);
  }
  // SetUp starts at style 2, and a click steps through 0 to 3 and wraps round after 3.
  EXPECT_EQ(seen, (std::vector<int>{3, 0, 1, 2}));
  EXPECT_EQ(AppSettings().visualization, start);
  AppSettings().miniMode = 1;
  LayoutRegions(true);
  Click(60, 7);
  EXPECT_EQ(AppSettings().visualization, 3);
}

TEST_F(SkinMouseTest, HoldingScrollDownRepeatsEveryFifthTick) {
  Open(30);
  Press(280, 210);
  EXPECT_EQ(Mouse().holdCounter, 1);
  std::vector<int> offsets;
  for (int tick = 1; tick <= 10; ++tick) {
    MainWindowFrameTimer();
    offsets.push_back(Transport().scrollOffset);
  }
  // The press itself sets the counter to 1, so the fourth tick brings it to 5 and scrolls; the
  // next scroll comes five ticks later, on the ninth.
  EXPECT_EQ(offsets, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1, 2, 2}));
  Release(280, 210);
  EXPECT_EQ(Transport().scrollOffset, 3);  // the release scrolls once more
  for (int tick = 0; tick < 10; ++tick) MainWindowFrameTimer();
  EXPECT_EQ(Transport().scrollOffset, 3);

  // Up likewise; slid off, the button lets go and the repeat stops.
  Press(280, 135);
  for (int tick = 0; tick < 4; ++tick) MainWindowFrameTimer();
  // Four ticks scroll up once, from 3 to 2. The pointer then rests between the two scroll buttons,
  // where neither the ticks nor the release scroll.
  EXPECT_EQ(Transport().scrollOffset, 2);
  Move(280, 160);
  for (int tick = 0; tick < 10; ++tick) MainWindowFrameTimer();
  Release(280, 160);
  EXPECT_EQ(Transport().scrollOffset, 2);
}

TEST_F(SkinMouseTest, PressOnNothingAfterALostReleaseDragsNothing) {
  Press(100, 5);  // title strip; its release never comes
  Press(5, 240);  // nowhere
  // The press that hits nothing has to clear the drag mode left by the title strip, or the next
  // move would drag the window.
  EXPECT_EQ(Mouse().dragMode, 0);
  MainWindowEvents()->MouseMove(5, 240, 2000, 2000);
  EXPECT_EQ(AppSettings().windowX, 40);
  Release(5, 240);
}

TEST_F(SkinMouseTest, PaintWindowShowsTheDriversInfoAndTheRows) {
  Open(2);
  TransportStop(nullptr);  // no time, no scope: output has not started
  // An empty volume fill leaves the bar as the background has it, so the model needs no copy for
  // it.
  AppSettings().volume = 0;
  PaintWindow(nullptr);
  // The test driver's lines: the song's title, "Test Game", "Test Maker";
  // without a window the window is not the active one.
  skintest::Model m(false);
  m.Copy(22, 0, 22, 250, 254, 14, false);
  m.Text("Song 1", 150 - 6 * 7 / 2, 55, true).Text("Test Game", 150 - 9 * 7 / 2, 65, true);
  m.Text("Test Maker", 150 - 10 * 7 / 2, 75, true);
  m.Text(" 1. Song 1", 16, 135, true).Text("01:40", 235, 135, true);
  m.Text(" 2. Song 2", 16, 145, false).Text("01:40", 235, 145, false);
  // Once output had started, the frame would also hold the clock, which the model leaves out, so
  // this is settled before the comparison.
  ASSERT_FALSE(WaveIsStarted());
  EXPECT_TRUE(m.Matches());
}

}  // namespace
