// The oscilloscope on the built-in skin: bar heights and columns, the line
// and its drawing steps, in both modes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "host/display.h"
#include "host/scope.h"
#include "host/skin.h"
#include "tests/skin/frame_model.h"

namespace {

using skintest::BackPixel;
using skintest::Model;
using skintest::SkinPixel;

class SkinScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSkinList();
    Use(false);
    ASSERT_EQ(LoadSkin(0), 0);
  }
  void TearDown() override {
    ReleaseSkin();
    DisplayRelease();
  }
  void Use(bool mini) {
    ASSERT_EQ(DisplayInit(nullptr, 300, mini ? 15 : 250), 1);
    this->mini = mini;
  }
  void Background() {
    DisplayCopy(0, 0, 300, mini ? 15 : 250, 0, mini ? 376 : 0, 300, mini ? 15 : 250, false);
  }
  void Draw(int style, int8_t value) {
    std::memset(buffer, value, sizeof buffer);
    Background();
    DrawScope(style, mini, buffer);
  }
  // The bar at x, width w, bottom row base: v rows of skin column c from
  // its bottom row up, and the background above.
  void ExpectBar(Model& m, int x, int w, int base, int v, int column) {
    for (int i = 0; i < w; ++i)
      for (int j = 0; j < v; ++j) m.Copy(x + i, base - j, column, 375 - j, 1, 1);
  }

  bool mini = false;
  int8_t buffer[200] = {};
};

struct BarCase {
  bool mini;
  int style;
  int8_t value;
  int bars, x0, pitch, width, base, height, columnDivisor;
};

TEST_F(SkinScopeTest, BarsByModeStyleAndLevel) {
  const BarCase cases[] = {
      // silence: height 1
      {false, 1, 0, 50, 75, 3, 2, 48, 1, 1},
      {false, 2, 0, 25, 75, 6, 4, 48, 1, 2},
      {true, 1, 0, 38, 26, 2, 1, 10, 1, 1},
      {true, 2, 0, 25, 26, 3, 2, 10, 1, 4},
      // full scale: the caps
      {false, 1, 127, 50, 75, 3, 2, 48, 10, 1},
      {false, 2, 127, 25, 75, 6, 4, 48, 10, 2},
      {true, 1, 127, 38, 26, 2, 1, 10, 8, 1},
      {true, 2, 127, 25, 26, 3, 2, 10, 8, 4},
      // -256 reads like +254
      {false, 1, -128, 50, 75, 3, 2, 48, 10, 1},
      {true, 2, -128, 25, 26, 3, 2, 10, 8, 4},
      // level 2 x 15 = 30: 30 / 6 = 5, height 6; -30 the same
      {false, 1, 15, 50, 75, 3, 2, 48, 6, 1},
      {false, 1, -15, 50, 75, 3, 2, 48, 6, 1},
      // level 2 x 3 = 6 is one step; 2 x 2 = 4 still none
      {true, 1, 3, 38, 26, 2, 1, 10, 2, 1},
      {true, 1, 2, 38, 26, 2, 1, 10, 1, 1},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mini " << c.mini << " style " << c.style << " value "
                                    << int(c.value));
    Use(c.mini);
    Draw(c.style, c.value);
    Model m(c.mini);
    for (int b = 0; b < c.bars; ++b)
      ExpectBar(m, c.x0 + c.pitch * b, c.width, c.base, c.height, b / c.columnDivisor);
    EXPECT_TRUE(m.Matches());
  }
}

TEST_F(SkinScopeTest, EachBarReadsItsOwnPair) {
  // Pair 2b feeds thin bar b: give bar 7 a level of 60 (height 10) and pair
  // 15 (between bars) a level that must not show.
  Background();
  buffer[2 * 14] = 30;
  buffer[2 * 14 + 1] = 30;
  buffer[2 * 15] = 100;
  DrawScope(1, false, buffer);
  Model m(false);
  for (int b = 0; b < 50; ++b) ExpectBar(m, 75 + 3 * b, 2, 48, b == 7 ? 10 : 1, b);
  EXPECT_TRUE(m.Matches());
}

TEST_F(SkinScopeTest, OffAndUnknownStylesDrawNothing) {
  for (int style : {0, 4, -1, 99}) {
    Draw(style, 127);
    EXPECT_TRUE(Model(false).Matches()) << style;
  }
}

// The pixels a line leaves on an empty buffer.
std::set<std::pair<int, int>> Plotted() {
  std::set<std::pair<int, int>> points;
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < 300; ++x)
      if (BackPixel(x, y) != 0) points.insert({x, y});
  return points;
}

TEST_F(SkinScopeTest, LineStepsStartDrawnEndNot) {
  const uint32_t colour = SkinPixel(0, 375);
  ASSERT_NE(colour, 0u);
  using P = std::set<std::pair<int, int>>;
  struct Case {
    int x0, y0, x1, y1;
    P want;
  } cases[] = {
      {10, 10, 10, 10, {}},
      {10, 10, 13, 10, {{10, 10}, {11, 10}, {12, 10}}},
      {10, 10, 7, 10, {{10, 10}, {9, 10}, {8, 10}}},
      {10, 10, 10, 7, {{10, 10}, {10, 9}, {10, 8}}},
      // n 2, m 1, error from 1: the first step is already diagonal
      {10, 10, 12, 11, {{10, 10}, {11, 11}}},
      // n 5, m 2: straight, diagonal, straight, diagonal, straight
      {75, 43, 77, 38, {{75, 43}, {75, 42}, {76, 41}, {76, 40}, {77, 39}}},
      {10, 10, 13, 13, {{10, 10}, {11, 11}, {12, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
    DisplayInit(nullptr, 300, 250);  // all black
    DrawScopeLine(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(Plotted(), c.want);
    for (auto [x, y] : c.want) EXPECT_EQ(BackPixel(x, y), colour);
  }
}

TEST_F(SkinScopeTest, LineSilenceFullScaleAndLowest) {
  // Full mode: segments join from x 75 to 224; the first starts at the centre.
  struct Case {
    int8_t value;
    int row;
  } cases[] = {{0, 43}, {127, 38}, {-128, 48}, {9, 40}};  // 18 / 6 = 3
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.value));
    std::memset(buffer, c.value, sizeof buffer);
    // The rise from the centre (x 75, 76), then flat from 77.
    DisplayInit(nullptr, 300, 250);
    DrawScopeLine(75, 43, 77, c.row);
    std::set<std::pair<int, int>> want = Plotted();
    for (int x = 77; x < 225; ++x) want.insert({x, c.row});
    DisplayInit(nullptr, 300, 250);
    DrawScope(3, false, buffer);
    EXPECT_EQ(Plotted(), want);
  }
}

TEST_F(SkinScopeTest, MiniLineLeavesAGapAfterEverySegment) {
  Use(true);
  std::memset(buffer, 0, sizeof buffer);
  DisplayInit(nullptr, 300, 15);
  DrawScope(3, true, buffer);
  std::set<std::pair<int, int>> want;
  for (int p = 0; p < 38; ++p) want.insert({26 + 2 * p, 7});
  std::set<std::pair<int, int>> got;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 300; ++x)
      if (BackPixel(x, y) != 0) got.insert({x, y});
  EXPECT_EQ(got, want);
  // Full scale: 254 / 8 = 31, clamped to 3; the first segment rises from 7.
  std::memset(buffer, 127, sizeof buffer);
  DisplayInit(nullptr, 300, 15);
  DrawScope(3, true, buffer);
  EXPECT_NE(BackPixel(26, 7), 0u);
  for (int p = 1; p < 38; ++p) EXPECT_NE(BackPixel(26 + 2 * p, 4), 0u) << p;
  EXPECT_EQ(BackPixel(27, 4), 0u);
}

}  // namespace
