// Where everything sits: the elements of a skin bitmap and the places they
// are drawn in the two window layouts. Header only, so the skin generator
// draws its bitmaps from the same numbers the player reads them with.
#pragma once

#include <cstdint>

namespace skin {

struct Rect {
  int x, y, w, h;
};

constexpr int SKIN_WIDTH = 300;
constexpr int SKIN_HEIGHT = 400;
constexpr int FULL_WIDTH = 300, FULL_HEIGHT = 250;
constexpr int MINI_WIDTH = 300, MINI_HEIGHT = 15;

// --- The skin bitmap ---------------------------------------------------
constexpr Rect FULL_WINDOW{0, 0, 300, 250};
constexpr Rect MINI_WINDOW{0, 376, 300, 15};
constexpr Rect INACTIVE_TITLE{22, 250, 254, 14};
constexpr int INACTIVE_TITLE_X = 22, INACTIVE_TITLE_Y = 0;  // where it is drawn

// Large digits 0-9 at x 12 d, then the colon.
constexpr int LARGE_GLYPH_Y = 264, LARGE_GLYPH_W = 12, LARGE_GLYPH_H = 12;
constexpr int LARGE_COLON_X = 120;

// Small font: 6 x 7 glyphs, laid 7 pixels apart; the highlighted set sits
// 21 rows below the normal one.
constexpr int GLYPH_W = 6, GLYPH_H = 7, GLYPH_CELL = 7;
constexpr int LETTER_Y = 276, DIGIT_Y = 283, SYMBOL_Y = 290;
constexpr int HIGHLIGHT_OFFSET = 21;
constexpr int ELLIPSIS_X = 138, ELLIPSIS_W = 8;
// Symbol k is the k-th character of this text.
constexpr const char SYMBOLS[] = ".:()-'!_+\\/[]^&%,=$#?\"@";
constexpr int SYMBOL_COUNT = sizeof SYMBOLS - 1;  // 23
constexpr int SYMBOL_COLON = 1;

constexpr Rect PRESSED_MENU{0, 324, 20, 10};
constexpr Rect PRESSED_MINI_SWITCH{20, 324, 10, 10};
constexpr Rect PRESSED_MINIMISE{30, 324, 10, 10};
constexpr Rect PRESSED_CLOSE{40, 324, 10, 10};
constexpr Rect PRESSED_SCROLL_UP{0, 334, 12, 12};
constexpr Rect PRESSED_SCROLL_DOWN{12, 334, 12, 12};
constexpr Rect NUMBER_BOX{48, 334, 24, 12};
// Transport n (0 previous, 1 play, 2 pause, 3 stop, 4 next, 5 open) at 20 n.
constexpr int PRESSED_TRANSPORT_Y = 346, TRANSPORT_W = 20, TRANSPORT_H = 10;
constexpr Rect VOLUME_FILL{0, 356, 100, 6};
// Scope colours: column per bar, rows counted up from the bottom one.
constexpr int SCOPE_COLOUR_TOP = 366, SCOPE_COLOUR_BOTTOM = 375, SCOPE_COLOUR_COLUMNS = 50;
constexpr int SCOPE_LINE_X = 0, SCOPE_LINE_Y = 375;
constexpr int PRESSED_MINI_TRANSPORT_Y = 391, MINI_TRANSPORT_H = 7;
// Pressed mini transport images in transport order (previous, play, pause,
// stop, next, open).
constexpr int MINI_TRANSPORT_X[6] = {0, 10, 19, 28, 37, 47};
constexpr int MINI_TRANSPORT_W[6] = {10, 9, 9, 9, 10, 9};

// --- The window --------------------------------------------------------
// Elapsed time: x of minute tens, minute units, colon, second tens, units.
constexpr int TIME_FULL_Y = 23;
constexpr int TIME_FULL_X[5] = {121, 133, 145, 157, 169};
constexpr int TIME_MINI_Y = 4;
constexpr int TIME_MINI_X[5] = {228, 235, 242, 250, 256};

constexpr int INFO_CENTRE_X = 150, INFO_MAX_CHARS = 32;
constexpr int INFO_Y[3] = {55, 65, 75};

constexpr int VOLUME_FULL_X = 100, VOLUME_FULL_Y = 105;
constexpr int VOLUME_MINI_X = 105, VOLUME_MINI_Y = 4;

constexpr int NUMBER_BOX_X = 138, NUMBER_BOX_Y = 36;
constexpr int NUMBER_DIGIT_Y = 38;
constexpr int NUMBER_DIGIT_X[3] = {140, 147, 154};  // hundreds, tens, units

constexpr int ROW_Y0 = 135, ROW_PITCH = 10;
constexpr int ROW_LEFT_X = 16, ROW_LEFT_MAX = 28;
constexpr int ROW_RIGHT_X = 235, ROW_RIGHT_MAX = 5;

// Hit regions: edges inclusive; the pressed image likewise, or all -1.
enum RegionKind : int32_t { KIND_DRAG = 1, KIND_CLICK = 2, KIND_BUTTON = 3, KIND_VOLUME = 4 };

enum RegionIndex {
  REGION_CLOSE = 0,
  REGION_MINIMISE = 1,
  REGION_PREVIOUS = 2,
  REGION_PLAY = 3,
  REGION_STOP = 4,
  REGION_NEXT = 5,
  REGION_PAUSE = 6,
  REGION_OPEN = 7,
  REGION_MENU = 8,
  REGION_SCROLL_UP = 9,
  REGION_SCROLL_DOWN = 10,
  REGION_VOLUME = 11,
  REGION_TITLE = 12,
  REGION_ROW_0 = 13,  // to 20
  REGION_SCOPE = 21,
  REGION_MINI_SWITCH = 22,
  REGION_COUNT = 23,
};

struct RegionLayout {
  int32_t left, top, right, bottom;
  int32_t pressedLeft, pressedTop, pressedRight, pressedBottom;
  int32_t kind;
};

constexpr RegionLayout NO_IMAGE_REGION(int32_t l, int32_t t, int32_t r, int32_t b, int32_t kind) {
  return {l, t, r, b, -1, -1, -1, -1, kind};
}

constexpr RegionLayout ROW_REGION(int row) {
  return NO_IMAGE_REGION(16, 135 + 10 * row, 220, 143 + 10 * row, KIND_CLICK);
}

constexpr RegionLayout FULL_REGIONS[REGION_COUNT] = {
    {288, 2, 297, 11, 40, 324, 49, 333, KIND_BUTTON},     // close
    {277, 2, 286, 11, 30, 324, 39, 333, KIND_BUTTON},     // minimise
    {86, 88, 105, 97, 0, 346, 19, 355, KIND_BUTTON},      // previous
    {108, 88, 127, 97, 20, 346, 39, 355, KIND_BUTTON},    // play
    {152, 88, 171, 97, 60, 346, 79, 355, KIND_BUTTON},    // stop
    {174, 88, 193, 97, 80, 346, 99, 355, KIND_BUTTON},    // next
    {130, 88, 149, 97, 40, 346, 59, 355, KIND_BUTTON},    // pause
    {196, 88, 215, 97, 100, 346, 119, 355, KIND_BUTTON},  // open
    {2, 2, 21, 11, 0, 324, 19, 333, KIND_BUTTON},         // menu
    {275, 130, 286, 141, 0, 334, 11, 345, KIND_BUTTON},   // scroll up
    {275, 205, 286, 216, 12, 334, 23, 345, KIND_BUTTON},  // scroll down
    NO_IMAGE_REGION(100, 105, 199, 110, KIND_VOLUME),
    NO_IMAGE_REGION(22, 0, 276, 14, KIND_DRAG),
    ROW_REGION(0), ROW_REGION(1), ROW_REGION(2), ROW_REGION(3),
    ROW_REGION(4), ROW_REGION(5), ROW_REGION(6), ROW_REGION(7),
    NO_IMAGE_REGION(75, 40, 225, 55, KIND_CLICK),        // oscilloscope
    {266, 2, 275, 11, 20, 324, 29, 333, KIND_BUTTON},    // mini-mode switch
};

// The mini bar moves the transport, the volume bar, the title strip and the
// scope; the rest keeps its full-mode place (below the bar, out of reach).
constexpr RegionLayout MINI_REGIONS[REGION_COUNT] = {
    FULL_REGIONS[0],
    FULL_REGIONS[1],
    {159, 4, 168, 10, 0, 391, 9, 397, KIND_BUTTON},    // previous
    {171, 4, 179, 10, 10, 391, 18, 397, KIND_BUTTON},  // play
    {193, 4, 201, 10, 28, 391, 36, 397, KIND_BUTTON},  // stop
    {204, 4, 213, 10, 37, 391, 46, 397, KIND_BUTTON},  // next
    {182, 4, 190, 10, 19, 391, 27, 397, KIND_BUTTON},  // pause
    {216, 4, 224, 10, 47, 391, 55, 397, KIND_BUTTON},  // open
    FULL_REGIONS[8],
    FULL_REGIONS[9],
    FULL_REGIONS[10],
    NO_IMAGE_REGION(105, 4, 154, 9, KIND_VOLUME),
    NO_IMAGE_REGION(22, 0, 276, 3, KIND_DRAG),
    ROW_REGION(0), ROW_REGION(1), ROW_REGION(2), ROW_REGION(3),
    ROW_REGION(4), ROW_REGION(5), ROW_REGION(6), ROW_REGION(7),
    NO_IMAGE_REGION(26, 3, 100, 11, KIND_CLICK),       // oscilloscope
    FULL_REGIONS[22],
};

}  // namespace skin
