// The display's copy, the skin list and load, and whole frames painted on
// the built-in skin, compared pixel by pixel with the skin's own rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/paint.h"
#include "host/settings.h"
#include "host/skin.h"
#include "tests/common/test_support.h"
#include "tests/skin/frame_model.h"

namespace {

using skintest::BackPixel;
using skintest::Digit;
using skintest::Letter;
using skintest::Model;
using skintest::SkinPixel;
using skintest::Symbol;

// --- The copy primitive on a small skin of known pixels -----------------

class SkinCopyTest : public ::testing::Test {
 protected:
  // A 4 x 3 skin: pixel (x, y) = 0x100 * (y + 1) + x + 1, except (1, 1),
  // which is the black key.
  void SetUp() override {
    // Fifteen rows is the height of mini mode; Fill and the clipping cases below depend on this
    // size.
    ASSERT_EQ(DisplayInit(nullptr, 300, 15), 1);
    uint32_t* p = CreateSkinSurface(4, 3);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) p[y * 4 + x] = (x == 1 && y == 1) ? 0 : 0x100u * (y + 1) + x + 1;
  }
  void TearDown() override {
    ReleaseSkinSurface();
    DisplayRelease();
  }
  // Writes through the const pointer to cover the whole 300 x 15 buffer. The tests fill with 7, a
  // value no skin pixel here has, so an untouched pixel can be told from a copied one.
  static void Fill(uint32_t v) {
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 300; ++x) const_cast<uint32_t*>(DisplayBackBuffer(nullptr, nullptr))[y * 300 + x] = v;
  }
};

TEST_F(SkinCopyTest, KeyedLeavesBlackOpaqueCopiesIt) {
  Fill(7);
  DisplayCopy(10, 5, 3, 3, 0, 0, 3, 3, true);
  EXPECT_EQ(BackPixel(10, 5), 0x101u);
  // Destination (12, 7) is source (2, 2): 0x100 * 3 + 3 = 0x303.
  EXPECT_EQ(BackPixel(12, 7), 0x303u);
  EXPECT_EQ(BackPixel(11, 6), 7u);  // the key shows what was there
  DisplayCopy(10, 5, 3, 3, 0, 0, 3, 3, false);
  EXPECT_EQ(BackPixel(11, 6), 0u);
  EXPECT_EQ(BackPixel(13, 5), 7u);  // nothing beside the rectangle
}

TEST_F(SkinCopyTest, ScalesNearestNeighbour) {
  Fill(7);
  // One column, three rows, stretched to 4 x 6: each source pixel 4 x 2.
  DisplayCopy(20, 0, 4, 6, 3, 0, 1, 3, true);
  for (int y = 0; y < 6; ++y)
    for (int x = 20; x < 24; ++x) EXPECT_EQ(BackPixel(x, y), 0x100u * (y / 2 + 1) + 4) << x << "," << y;
  EXPECT_EQ(BackPixel(24, 0), 7u);
  // And shrunk: 4 x 3 into 2 x 1 takes columns 0 and 2 of row 0.
  DisplayCopy(30, 0, 2, 1, 0, 0, 4, 3, false);
  // Destination column i reads source column i * 4 / 2, so 0 and 1 read 0 and 2.
  EXPECT_EQ(BackPixel(30, 0), 0x101u);
  EXPECT_EQ(BackPixel(31, 0), 0x103u);
}

TEST_F(SkinCopyTest, DrawsNothingUnlessTheSourceIsWhollyInside) {
  struct Case {
    // In order: one column past the right edge, one row past the bottom, a negative x, a negative
    // y, zero width, zero height, a start whose sum with the width overflows an int, and a huge
    // width. A partly outside source is refused whole, not clipped.
    int sx, sy, sw, sh;
  } cases[] = {{3, 0, 2, 1}, {0, 2, 1, 2}, {-1, 0, 2, 1}, {0, -1, 1, 2}, {0, 0, 0, 1},
               {0, 0, 1, 0}, {2147483647, 0, 1, 1}, {0, 0, 2147483647, 1}};
  for (const Case& c : cases) {
    Fill(7);
    DisplayCopy(0, 0, 4, 4, c.sx, c.sy, c.sw, c.sh, false);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(BackPixel(x, y), 7u) << c.sx << "," << c.sy << "," << c.sw << "," << c.sh;
  }
}

TEST_F(SkinCopyTest, ClipsTheDestinationToTheBackBuffer) {
  Fill(7);
  // Covers x from -2 to 1 and y from 13 to 15. Clipping must skip the source's cut columns too:
  // (0, 13) shows source (2, 0), which is 0x103, and (1, 14) shows (3, 1), which is 0x204.
  DisplayCopy(-2, 13, 4, 3, 0, 0, 4, 3, false);  // left and bottom edges cut
  EXPECT_EQ(BackPixel(0, 13), 0x103u);
  EXPECT_EQ(BackPixel(1, 14), 0x204u);
  EXPECT_EQ(BackPixel(2, 13), 7u);
  // Here the top row is cut, so (298, 0) shows source (0, 1), and columns 300 and 301 must not
  // wrap into the next row.
  DisplayCopy(298, -1, 4, 3, 0, 0, 4, 3, false);  // right and top
  EXPECT_EQ(BackPixel(298, 0), 0x201u);
  EXPECT_EQ(BackPixel(299, 1), 0x302u);
  DisplayCopy(0, 40, 4, 3, 0, 0, 4, 3, false);  // wholly below: nothing, no fault
  // 2147483600 + 100 does not fit an int, so a clip that adds position and size first would go
  // wrong.
  DisplayCopy(2147483600, 2147483600, 100, 100, 0, 0, 4, 3, false);
}

TEST_F(SkinCopyTest, NoSkinNoDisplayNoDrawing) {
  Fill(7);
  ReleaseSkinSurface();
  DisplayCopy(0, 0, 4, 3, 0, 0, 4, 3, false);
  EXPECT_EQ(BackPixel(0, 0), 7u);
  DisplayRelease();
  DisplayCopy(0, 0, 4, 3, 0, 0, 4, 3, false);  // must not touch freed or absent buffers
  EXPECT_EQ(DisplayBackBuffer(nullptr, nullptr), nullptr);
  // One pixel more than 300 wide or 250 high is refused with 0; the full size itself is accepted,
  // even after a release.
  EXPECT_EQ(DisplayInit(nullptr, 301, 15), 0);
  EXPECT_EQ(DisplayInit(nullptr, 300, 251), 0);
  EXPECT_EQ(DisplayInit(nullptr, 300, 250), 1);
}

// --- Frames on the built-in skin ------------------------------------------

class SkinFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSkinList();
    Use(false);
    // Loads the built-in skin even though the list was just emptied. Its layout is the one the
    // frame model's coordinates refer to.
    ASSERT_EQ(LoadSkin(0), 0);
    // The block and the scope have no initialisers, and AddEntry appends at block.count, so both
    // must start at zero.
    std::memset(&block, 0, sizeof block);
    std::memset(scope, 0, sizeof scope);
  }
  void TearDown() override {
    ReleaseSkin();
    DisplayRelease();
  }
  // Sets up the display anew for the mode's height while the skin stays loaded. Tests also call it
  // to get a fresh buffer, on which the next frame has to be drawn whole.
  void Use(bool mini) { ASSERT_EQ(DisplayInit(nullptr, 300, mini ? 15 : 250), 1); }

  // An active window with nothing playing: the playlist, info lines and regions stay null. The
  // scope is passed by pointer, so later writes to the fixture's array show in the next frame
  // without touching the input.
  PaintInput Base(bool mini = false) {
    PaintInput in = {};
    in.mini = mini;
    in.active = true;
    in.scope = scope;
    return in;
  }
  // Appends at block.count and raises it. A length of 0 is painted as "--:--".
  void AddEntry(const std::string& title, int length) {
    PlaylistEntry& e = block.entries[block.count++];
    std::snprintf(e.title, sizeof e.title, "%s", title.c_str());
    e.lengthSeconds = length;
  }

  PlaylistBlock block;
  int8_t scope[200];
};

TEST_F(SkinFrameTest, IdleFrameIsTheBackgroundInBothModes) {
  // With null playlist, info lines and regions, painting must add nothing to the background.
  PaintFrame(Base());
  EXPECT_TRUE(Model(false).Matches());
  Use(true);
  PaintFrame(Base(true));
  EXPECT_TRUE(Model(true).Matches());
}

TEST_F(SkinFrameTest, InactiveWindowShowsTheGreyTitleBarInFullModeOnly) {
  PaintInput in = Base();
  in.active = false;
  PaintFrame(in);
  // The grey strip sits below the full window in the skin, at row 250. It is copied opaque, so its
  // black pixels replace the active title bar as well.
  EXPECT_TRUE(Model(false).Copy(22, 0, 22, 250, 254, 14, false).Matches());
  Use(true);
  in.mini = true;
  PaintFrame(in);
  EXPECT_TRUE(Model(true).Matches());
}

TEST_F(SkinFrameTest, ElapsedTimeInBothModes) {
  struct Case {
    unsigned seconds;
    // Minutes show their last two digits: 6061 seconds are 101:01 and appear as 01:01, the same as
    // 61 seconds.
    int digits[4];
  } cases[] = {{61, {0, 1, 0, 1}}, {3599, {5, 9, 5, 9}}, {5999, {9, 9, 5, 9}}, {6061, {0, 1, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    PaintInput in = Base();
    in.outputStarted = true;
    in.elapsedSeconds = c.seconds;
    // Style 0 draws no scope, which leaves the time as the one thing added to the background.
    in.visualization = 0;
    Use(false);
    PaintFrame(in);
    const int fullX[4] = {121, 133, 157, 169};
    Model full(false);
    for (int i = 0; i < 4; ++i) full.Copy(fullX[i], 23, 12 * c.digits[i], 264, 12, 12);
    // The colon is the eleventh large cell, at 10 * 12 = 120, right after the ten digits.
    EXPECT_TRUE(full.Copy(145, 23, 120, 264, 12, 12).Matches());

    Use(true);
    in.mini = true;
    PaintFrame(in);
    // Mini mode takes the small font, and its places are not evenly spaced, so they are listed
    // instead of computed.
    const int miniX[4] = {228, 235, 250, 256};
    Model mini(true);
    for (int i = 0; i < 4; ++i) mini.Glyph(miniX[i], 4, Digit(c.digits[i], false));
    EXPECT_TRUE(mini.Glyph(242, 4, Symbol(1, false)).Matches());
  }
}

TEST_F(SkinFrameTest, NoTimeBeforeOutputStarts) {
  PaintInput in = Base();
  in.elapsedSeconds = 61;
  // A scope style is chosen as well, to show that neither time nor scope appears while
  // outputStarted is false.
  in.visualization = 2;
  PaintFrame(in);
  EXPECT_TRUE(Model(false).Matches());
}

TEST_F(SkinFrameTest, VolumeFill) {
  struct Case {
    bool mini;
    // One pixel per percent in full mode and half that in mini mode, rounded down: 51 gives 25.
    // Values outside 0 to 100 are clamped, so 250 fills 100 pixels and -5 fills none.
    int volume, width;
  } cases[] = {{false, 0, 0}, {false, 50, 50}, {false, 100, 100}, {true, 0, 0},
               {true, 51, 25}, {true, 100, 50}, {false, 250, 100}, {false, -5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mini << " " << c.volume);
    Use(c.mini);
    PaintInput in = Base(c.mini);
    in.volume = c.volume;
    PaintFrame(in);
    Model m(c.mini);
    m.Copy(c.mini ? 105 : 100, c.mini ? 4 : 105, 0, 356, c.width, 6);
    EXPECT_TRUE(m.Matches());
  }
}

TEST_F(SkinFrameTest, EnteredNumberDigitsAtTheirPlaces) {
  struct Case {
    // Digits are right-aligned in 7-pixel steps: units at 154, tens at 147, hundreds at 140.
    // Leading places stay empty, but zeros inside a number such as 100 are drawn.
    int number;
    std::vector<std::pair<int, int>> digits;  // x, digit
  } cases[] = {{7, {{154, 7}}}, {10, {{147, 1}, {154, 0}}}, {105, {{140, 1}, {147, 0}, {154, 5}}},
               {100, {{140, 1}, {147, 0}, {154, 0}}}, {20, {{147, 2}, {154, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    PaintInput in = Base();
    in.enteredNumber = c.number;
    PaintFrame(in);
    Model m(false);
    m.Copy(138, 36, 48, 334, 24, 12);
    for (auto [x, d] : c.digits) m.Glyph(x, 38, Digit(d, false));
    EXPECT_TRUE(m.Matches());
  }
  // Nothing entered: no box; mini mode: no box either.
  PaintInput in = Base();
  PaintFrame(in);
  EXPECT_TRUE(Model(false).Matches());
  Use(true);
  in = Base(true);
  in.enteredNumber = 42;
  PaintFrame(in);
  EXPECT_TRUE(Model(true).Matches());
}

TEST_F(SkinFrameTest, InfoLinesCentredAndHighlighted) {
  struct Case {
    // A line starts at 150 - length * 7 / 2 in integers: "ABC" is 21 pixels wide, half of it
    // rounds down to 10, so it begins at 140.
    const char* text;
    int x;
  } cases[] = {{"ABC", 140}, {"ABCD", 136}, {"HELLO WORLD", 112}, {"", 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PaintInput in = Base();
    in.info[0] = c.text;
    in.info[1] = "GAME";
    in.info[2] = "";
    PaintFrame(in);
    EXPECT_TRUE(Model(false).Text(c.text, c.x, 55, true).Text("GAME", 136, 65, true).Matches());
  }
  // 33 characters: 32 drawn, then the ellipsis; centred on all 33.
  const std::string long33(33, 'W');
  PaintInput in = Base();
  in.info[0] = in.info[1] = in.info[2] = long33.c_str();
  PaintFrame(in);
  // 33 * 7 / 2 is 115, so the text starts at 35. The ellipsis goes into the 33rd cell, 32 * 7 =
  // 224 pixels further on.
  const int x = 150 - 33 * 7 / 2;
  Model m(false);
  for (int y : {55, 65, 75}) m.Text(long33.substr(0, 32), x, y, true).Ellipsis(x + 224, y, true);
  EXPECT_TRUE(m.Matches());
}

TEST_F(SkinFrameTest, RowsEndInTheEllipsisPast28Characters) {
  // " 1. " and 25 letters: 29 characters; " 2. " and 24: exactly 28.
  const std::string t25(25, 'M'), t24(24, 'N');
  AddEntry(t25, 61);
  AddEntry(t24, 0);
  // Marks the second row as current, so the first is expected in the normal font and the second in
  // the highlighted one.
  block.current = 1;
  PaintInput in = Base();
  in.playlist = &block;
  PaintFrame(in);
  Model m(false);
  // The four-character number prefix leaves room for 24 letters; the ellipsis follows at 28 * 7 =
  // 196 pixels.
  m.Text(" 1. " + t25.substr(0, 24), 16, 135, false).Ellipsis(16 + 196, 135, false);
  m.Text("01:01", 235, 135, false);
  m.Text(" 2. " + t24, 16, 145, true).Text("--:--", 235, 145, true);
  EXPECT_TRUE(m.Matches());
}

TEST_F(SkinFrameTest, RowTimesOf100MinutesOrMoreEndInTheEllipsis) {
  // The right text takes 5 cells; a longer time shows 5 and the ellipsis.
  struct Case {
    // The time is cut by characters, not rounded: 6000 seconds make "100:00" and show "100:0", and
    // 2147483647 seconds are 35791394 whole minutes, of which "35791" is left.
    int seconds;
    const char* shown;
    bool ellipsis;
  } cases[] = {{5999, "99:59", false}, {6000, "100:0", true}, {59999, "999:5", true},
               {2147483647, "35791", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Cleared for each case because AddEntry appends. It also sets current to 0, which is why the
    // row is expected highlighted.
    std::memset(&block, 0, sizeof block);
    AddEntry("A", c.seconds);
    PaintInput in = Base();
    in.playlist = &block;
    PaintFrame(in);
    Model m(false);
    m.Text(" 1. A", 16, 135, true).Text(c.shown, 235, 135, true);
    if (c.ellipsis) m.Ellipsis(235 + 35, 135, true);
    EXPECT_TRUE(m.Matches());
  }
}

TEST_F(SkinFrameTest, LowerCaseUsesTheUpperCaseGlyphsAndOtherCharactersAreEmpty) {
  AddEntry("mixed Case?", 0);
  AddEntry("MIXED CASE?", 0);
  block.current = 5;  // neither highlighted
  PaintInput in = Base();
  in.playlist = &block;
  PaintFrame(in);
  Model m(false);
  // Model::Text has no glyph for '?', so it is laid in by hand: symbol 20, in cell 14 after the 14
  // characters " 1. MIXED CASE".
  m.Text(" 1. MIXED CASE", 16, 135, false).Glyph(16 + 7 * 14, 135, Symbol(20, false));
  m.Text(" 2. MIXED CASE", 16, 145, false).Glyph(16 + 7 * 14, 145, Symbol(20, false));
  m.Text("--:--", 235, 135, false).Text("--:--", 235, 145, false);
  EXPECT_TRUE(m.Matches());
}

TEST_F(SkinFrameTest, EveryListedSymbolAndTheTilde) {
  // A character's index in this string is its cell in the skin's symbol row: '.' is 0, '-' is 4
  // and '@' is 22.
  const char symbols[] = ".:()-'!_+\\/[]^&%,=$#?\"@";
  Use(false);
  for (int k = 0; k < 23; ++k) {
    const char text[2] = {symbols[k], 0};
    // Restores the background over the last glyph; the opaque copy brings back black pixels too.
    DisplayCopy(0, 0, 300, 250, 0, 0, 300, 250, false);
    DrawText(text, 50, 200, 5, true);
    EXPECT_TRUE(Model(false).Glyph(50, 200, Symbol(k, true)).Matches()) << text;
  }
  DisplayCopy(0, 0, 300, 250, 0, 0, 300, 250, false);
  // The tilde borrows the '-' glyph. The other characters leave their cells empty, including the
  // bytes from 0x80 up, which are negative where char is signed and must not become an index.
  DrawText("~*{}|<>\x80\xff", 50, 200, 20, false);
  EXPECT_TRUE(Model(false).Glyph(50, 200, Symbol(4, false)).Matches());
}

TEST_F(SkinFrameTest, FullFrameInOrder) {
  // The number box and the scope share pixels: the box is drawn later.
  AddEntry("SONG", 90);
  PaintInput in = Base();
  in.outputStarted = true;
  // The samples are zero, so this style draws a level line at row 43.
  in.visualization = 3;
  in.enteredNumber = 3;
  in.volume = 30;
  in.info[0] = "A";
  in.info[1] = in.info[2] = "";
  in.playlist = &block;
  PaintFrame(in);
  Model m(false);
  m.Copy(121, 23, 0, 264, 12, 12).Copy(133, 23, 0, 264, 12, 12).Copy(145, 23, 120, 264, 12, 12);
  m.Copy(157, 23, 0, 264, 12, 12).Copy(169, 23, 0, 264, 12, 12);
  for (int x = 75; x < 225; ++x) m.Copy(x, 43, 0, 375, 1, 1, false);  // the flat line
  m.Text("A", 147, 55, true);
  m.Copy(100, 105, 0, 356, 30, 6);
  // The box covers columns 138 to 161 and rows 36 to 47, across the scope line at row 43. It has
  // to be laid after the line here, as the model keeps what was copied last.
  m.Copy(138, 36, 48, 334, 24, 12).Glyph(154, 38, Digit(3, false));
  m.Text(" 1. SONG", 16, 135, true).Text("01:30", 235, 135, true);
  EXPECT_TRUE(m.Matches());
}

TEST_F(SkinFrameTest, PressedButtonsShowTheirImages) {
  HitRegion regions[HIT_REGION_COUNT] = {};
  LayoutRegions(false);
  // The layout is copied so that the test sets pressed flags in its own array.
  std::memcpy(regions, HitRegions(), sizeof regions);
  regions[3].pressed = 1;   // play
  regions[22].pressed = 1;  // mini switch
  // A pressed region without an image must leave the background as it is.
  regions[12].pressed = 1;  // the title strip has no image
  PaintInput in = Base();
  in.regions = regions;
  PaintFrame(in);
  EXPECT_TRUE(Model(false).Copy(108, 88, 20, 346, 20, 10).Copy(266, 2, 20, 324, 10, 10).Matches());

  LayoutRegions(true);
  // Starts again from the mini layout's regions, which also replaces the flags set above.
  std::memcpy(regions, HitRegions(), sizeof regions);
  regions[2].pressed = 1;  // previous, mini
  Use(true);
  in = Base(true);
  in.regions = regions;
  PaintFrame(in);
  EXPECT_TRUE(Model(true).Copy(159, 4, 0, 391, 10, 7).Matches());
}

TEST_F(SkinFrameTest, ASkinSmallerThanTheLayoutDrawsOnlyWhatItHas) {
  // Built-in pixels cut to 300 x 280: background and clock digits remain,
  // the fonts, the fills and the boxes do not.
  std::vector<uint32_t> builtin(kBuiltinSkinPixels, kBuiltinSkinPixels + 300 * 400);
  // Makes the top left w x h part of the built-in skin the current skin. Source rows stay 300
  // pixels apart while target rows are w apart, so it is copied row by row.
  auto cut = [&](int w, int h) {
    uint32_t* p = CreateSkinSurface(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(p + y * w, &builtin[y * 300], size_t(w) * 4);
  };
  AddEntry("SONG", 61);
  PaintInput in = Base();
  in.outputStarted = true;
  in.elapsedSeconds = 61;
  in.visualization = 1;
  in.volume = 100;
  in.enteredNumber = 5;
  in.info[0] = in.info[1] = in.info[2] = "INFO";
  in.playlist = &block;
  // Row 280 cuts through the small letters, which span rows 276 to 282, so they are not drawn even
  // in part. The large digits end at row 275 and stay; the number box at 334, the fill at 356 and
  // the scope colours at 375 are gone.
  cut(300, 280);
  PaintFrame(in);
  Model m(false);
  const int x[5] = {121, 133, 145, 157, 169}, src[5] = {0, 12, 120, 0, 12};
  for (int i = 0; i < 5; ++i) m.Copy(x[i], 23, src[i], 264, 12, 12);
  EXPECT_TRUE(m.Matches());

  // 100 wide: no background at all, but the volume fill is all there.
  DisplayInit(nullptr, 300, 250);
  cut(100, 400);
  in = Base();
  in.volume = 100;
  PaintFrame(in);
  int w, h;
  const uint32_t* back = DisplayBackBuffer(&w, &h);
  for (int y = 0; y < 250; ++y)
    for (int xx = 0; xx < 300; ++xx) {
      // At volume 100 the fill's source is exactly as wide as this skin, so a copy that ends on
      // the skin's edge must still count as inside.
      const bool fill = xx >= 100 && xx < 200 && y >= 105 && y < 111;
      const uint32_t want = fill ? builtin[(356 + y - 105) * 300 + xx - 100] : 0;
      ASSERT_EQ(back[y * w + xx], want) << xx << "," << y;
    }
}

// Each frame after the first draws again only what changed: a run of
// frames, each changing something else (rows that grow, shrink or scroll,
// scope styles and lines of other lengths, time, info lines, buttons, the
// number, volume, focus), must leave exactly what each frame drawn whole
// on a fresh buffer gives.
TEST_F(SkinFrameTest, FramesDrawnInPartsEqualFramesDrawnWhole) {
  HitRegion regions[HIT_REGION_COUNT] = {};
  LayoutRegions(false);
  std::memcpy(regions, HitRegions(), sizeof regions);
  // Titles grow by three characters a row. With its number, row 0 has 17 characters and row 4 has
  // 29, the first one past the limit of 28, so scrolling and selecting meet both whole and
  // shortened rows.
  for (int i = 0; i < 12; ++i) AddEntry("Song number " + std::to_string(i) + std::string(i * 3, 'x'), 60 * i);
  PaintInput in = Base();
  in.outputStarted = true;
  in.visualization = 3;
  in.volume = 50;
  in.info[0] = "GAME";
  in.info[1] = "AUTHOR";
  in.info[2] = "";
  in.playlist = &block;
  in.regions = regions;
  // Fills the two interleaved halves of the scope with sines of different pitch. Amplitudes must
  // stay within 127 to fit int8_t.
  auto wave = [&](double a, double b) {
    for (int k = 0; k < 100; ++k) {
      scope[2 * k] = int8_t(a * std::sin(k * 0.7));
      scope[2 * k + 1] = int8_t(b * std::sin(k * 0.2));
    }
  };
  // The steps build on one another: a lambda changes the shared input, and what it sets stays set
  // for the steps after it. Their order therefore matters, and a new step alters what the later
  // ones start from.
  const std::vector<std::function<void()>> changes = {
      [&] { wave(120, 90); },
      [&] { in.elapsedSeconds = 61; },
      [&] { wave(10, 5); },           // a shorter line
      [&] { wave(127, 127); },        // a longer one
      [&] { in.visualization = 1; },
      [&] { in.visualization = 2; wave(-60, 30); },
      [&] { in.visualization = 0; },
      [&] { in.visualization = 3; in.info[1] = "A MUCH LONGER AUTHOR LINE THAN BEFORE"; },
      [&] { in.info[0] = ""; },
      [&] { block.current = 4; },
      [&] { in.scrollOffset = 3; },
      [&] { block.count = 5; },
      [&] { std::snprintf(block.entries[2].title, sizeof block.entries[2].title, "Renamed"); },
      [&] { regions[3].pressed = 1; },
      [&] { regions[3].pressed = 0; regions[22].pressed = 1; },
      [&] { in.enteredNumber = 42; },
      [&] { in.enteredNumber = 0; in.volume = 100; },
      [&] { in.active = false; },
      [&] { in.active = true; in.outputStarted = false; },
      [&] { in.outputStarted = true; in.elapsedSeconds = 3599; },
      [&] {},  // nothing
  };
  // Gives the first step a finished frame to update.
  PaintFrame(in);
  int w, h;
  for (size_t c = 0; c < changes.size(); ++c) {
    SCOPED_TRACE(c);
    changes[c]();
    PaintFrame(in);
    const uint32_t* back = DisplayBackBuffer(&w, &h);
    // Copied out, because Use sets the display up again and the old buffer cannot be relied on
    // after that.
    const std::vector<uint32_t> parts(back, back + size_t(w) * h);
    Use(false);
    // This whole frame is also what the next step updates, so a failure points at a single change
    // and not at damage carried along.
    PaintFrame(in);
    back = DisplayBackBuffer(&w, &h);
    ASSERT_EQ(parts, std::vector<uint32_t>(back, back + size_t(w) * h));
  }
}

// --- The built-in skin -----------------------------------------------------

TEST(SkinBuiltin, GlyphsAreDistinctAndEveryHighlightDiffers) {
  ASSERT_EQ(kBuiltinSkinWidth, 300);
  ASSERT_EQ(kBuiltinSkinHeight, 400);
  // Reads a rectangle straight from the built-in pixel array without checking bounds. The vector's
  // value serves as the set key, so identical pictures of the same size fall together.
  auto cell = [](int sx, int sy, int w, int h) {
    std::vector<uint32_t> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(kBuiltinSkinPixels[(sy + y) * 300 + sx + x]);
    return v;
  };
  auto inked = [](const std::vector<uint32_t>& v) {
    for (uint32_t p : v)
      if (p) return true;
    return false;
  };
  for (int high = 0; high < 2; ++high) {
    std::set<std::vector<uint32_t>> seen;
    const int shift = 21 * high;
    for (int i = 0; i < 26; ++i) seen.insert(cell(6 * i, 276 + shift, 6, 7));
    for (int i = 0; i < 10; ++i) seen.insert(cell(6 * i, 283 + shift, 6, 7));
    for (int i = 0; i < 23; ++i) seen.insert(cell(6 * i, 290 + shift, 6, 7));
    // The ellipsis follows the 23 symbols at 23 * 6 = 138 and is 8 pixels wide instead of 6.
    seen.insert(cell(138, 290 + shift, 8, 7));
    // 26 letters, 10 digits, 23 symbols and the ellipsis make 60; a smaller set means that two
    // pictures are equal.
    EXPECT_EQ(seen.size(), 60u);
    // A cell of zeros would be copied without effect, as 0 is the transparent key.
    for (const auto& v : seen) EXPECT_TRUE(inked(v));
  }
  for (int i = 0; i < 26; ++i) EXPECT_NE(cell(6 * i, 276, 6, 7), cell(6 * i, 297, 6, 7));
  std::set<std::vector<uint32_t>> large;
  // Ten digits and the colon.
  for (int i = 0; i < 11; ++i) large.insert(cell(12 * i, 264, 12, 12));
  EXPECT_EQ(large.size(), 11u);
  // Each pressed button differs from the button drawn in the background.
  EXPECT_NE(cell(20, 346, 20, 10), cell(108, 88, 20, 10));
  EXPECT_NE(cell(10, 391, 9, 7), cell(171, 380, 9, 7));
}

// --- Skin list and load ------------------------------------------------------

class SkinListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testsupport::TempDir();
    // Points the skin search at a new temporary folder, so the tests do not see one another's
    // files. No Skins folder exists until Put makes it.
    std::snprintf(AppSettings().programFolder, sizeof AppSettings().programFolder, "%s", folder.c_str());
    AppSettings().skinName[0] = 0;
    ASSERT_EQ(DisplayInit(nullptr, 300, 250), 1);
  }
  void TearDown() override {
    ReleaseSkin();
    DisplayRelease();
  }
  void Put(const std::string& from, const std::string& name) {
    std::filesystem::create_directories(folder + "/Skins");
    // Without further options copy_file throws if the target exists, so a name can be put once per
    // test.
    std::filesystem::copy_file(from, folder + "/Skins/" + name);
  }
  void SetSkinName(const char* name) {
    std::snprintf(AppSettings().skinName, sizeof AppSettings().skinName, "%s", name);
  }
  // Judges by the loaded pixels, not by the selected name. A bitmap file with the same pixels
  // counts as built-in too, which the Harbor cases make use of.
  static bool IsBuiltin() {
    int w, h;
    const uint32_t* p = DisplaySkinPixels(&w, &h);
    return p && w == 300 && h == 400 && std::memcmp(p, kBuiltinSkinPixels, 300 * 400 * 4) == 0;
  }
  std::set<std::string> Names() {
    std::set<std::string> names;
    for (int i = 0; i < SkinCount(); ++i) names.insert(SkinAt(i)->displayName);
    return names;
  }
  std::string folder;
};

const std::string kEmber = std::string(DECK_SKINS) + "/Ember.bmp";
const std::string kHarbor = std::string(SKIN_FIXTURE_DIR) + "/Harbor.bmp";

TEST_F(SkinListTest, NoFolderOrAnEmptyOneListsOnlyTheDefault) {
  // With true the call also loads the skin named in the settings; here the name is empty, which
  // selects the default.
  ListSkins(true);
  ASSERT_EQ(SkinCount(), 1);
  EXPECT_STREQ(SkinAt(0)->displayName, "<Default>");
  EXPECT_STREQ(SkinAt(0)->fileName, "");
  EXPECT_EQ(SkinAt(0)->used, 1);
  EXPECT_EQ(SkinAt(1), nullptr);
  EXPECT_TRUE(IsBuiltin());
  std::filesystem::create_directories(folder + "/Skins");
  ListSkins(true);
  EXPECT_EQ(SkinCount(), 1);
}

TEST_F(SkinListTest, ListsBitmapsByNameWithoutExtensionDefaultFirst) {
  Put(kEmber, "Ember.bmp");
  // The extension is matched in either case, while the file called plain "bmp" has none and is
  // left out.
  Put(kEmber, "Shout.BMP");
  Put(kEmber, "notes.txt");
  Put(kEmber, "bmp");
  ListSkins(false);
  EXPECT_EQ(SkinCount(), 3);
  EXPECT_STREQ(SkinAt(0)->displayName, "<Default>");
  EXPECT_EQ(Names(), (std::set<std::string>{"<Default>", "Ember", "Shout"}));
  for (int i = 1; i < SkinCount(); ++i) {
    const std::string file = SkinAt(i)->fileName;
    EXPECT_EQ(file.substr(0, file.size() - 4), SkinAt(i)->displayName);
  }
}

TEST_F(SkinListTest, ListedInByteOrderOfTheFileNames) {
  // Created out of order: whatever order the folder returns, the list is sorted.
  const char* created[] = {"kilo.bmp", "Alpha.bmp", "zulu.bmp", "Echo.BMP", "bravo.bmp",
                           "Mike.bmp", "alpha.bmp", "delta.bmp", "Yankee.bmp", "charlie.bmp",
                           "Lima.bmp", "foxtrot.bmp", "x-ray.bmp", "Golf.bmp", "hotel.bmp"};
  for (const char* name : created) Put(kEmber, name);
  std::vector<std::string> want(std::begin(created), std::end(created));
  // std::string compares byte by byte, so capitals come before small letters: "Yankee.bmp" sorts
  // ahead of "alpha.bmp".
  std::sort(want.begin(), want.end());
  // Listing a second time must replace the entries, not append to them, and give the same order.
  for (int round = 0; round < 2; ++round) {
    ListSkins(false);
    ASSERT_EQ(SkinCount(), int(want.size()) + 1);
    EXPECT_STREQ(SkinAt(0)->displayName, "<Default>");
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(SkinAt(int(i) + 1)->fileName, want[i]);
  }
}

TEST_F(SkinListTest, NamesDifferingOnlyInCaseSelectTheSameSkinEveryTime) {
  Put(kEmber, "Ember.bmp");
  // Works on a file system that tells case apart. The two fixtures differ in pixels, which shows
  // below which file was really read.
  Put(kHarbor, "ember.bmp");
  Put(kHarbor, "EMBER.bmp");
  // The name as the list stores it brings back that very file; any other
  // spelling the first of them in the list's order.
  struct Case {
    const char* skinName;
    // "eMbEr.BmP" matches no stored name exactly, so the first match in byte order is taken:
    // "EMBER.bmp" comes before "Ember.bmp" and "ember.bmp".
    const char* loaded;
  } cases[] = {{"Ember.bmp", "Ember"}, {"ember.bmp", "ember"}, {"EMBER.bmp", "EMBER"},
               {"eMbEr.BmP", "EMBER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skinName);
    SetSkinName(c.skinName);
    ListSkins(true);
    EXPECT_STREQ(SkinAt(CurrentSkin())->displayName, c.loaded);
    EXPECT_EQ(IsBuiltin(), std::strcmp(c.loaded, "Ember") != 0);
  }
}

TEST_F(SkinListTest, SelectsTheSettingIgnoringCaseAndFallsBackSilently) {
  Put(kEmber, "Ember.bmp");
  // Carries the right extension but cannot be read as a bitmap, so choosing it has to end at the
  // default entry.
  std::ofstream(folder + "/Skins/broken.bmp") << "not a bitmap";
  Put(kHarbor, "Harbor.bmp");
  struct Case {
    const char* skinName;
    const char* loaded;  // display name, or "<Default>"
    bool builtinPixels;
  } cases[] = {{"ember.BMP", "Ember", false}, {"", "<Default>", true},
               {"gone.bmp", "<Default>", true}, {"broken.bmp", "<Default>", true},
               {"Harbor.bmp", "Harbor", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skinName);
    SetSkinName(c.skinName);
    ListSkins(true);
    EXPECT_STREQ(SkinAt(CurrentSkin())->displayName, c.loaded);
    // The default palette written as a BMP reads back as the built-in pixels.
    EXPECT_EQ(IsBuiltin(), c.builtinPixels);
    int w, h;
    ASSERT_NE(DisplaySkinPixels(&w, &h), nullptr);
    // Width and height in one number: 300 * 1000 + 400.
    EXPECT_EQ(w * 1000 + h, 300400);
  }
  // Picking entries directly; one outside the list is the built-in skin.
  ListSkins(false);
  // The count is one past the last valid index, since entry 0 is the default.
  EXPECT_EQ(LoadSkin(SkinCount()), 0);
  EXPECT_EQ(LoadSkin(-1), 0);
  EXPECT_TRUE(IsBuiltin());
}

}  // namespace
