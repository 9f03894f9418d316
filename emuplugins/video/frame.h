// The palette table and the one conversion loop every video plug-in uses to
// bring the host's 8-bit frame onto a 32-bit surface.
#pragma once

#include <cstdint>

#include "emuplugins/video/video_plugin.h"

namespace video {

// Loaded as all zero; kept across VideoInit and VideoShutdown.
struct Palette {
  uint32_t entry[VIDEO_PALETTE_ENTRIES];
};

// Stores (red << 16) | (green << 8) | blue at index, index + 64, + 128 and
// + 192, for index 0 to 63 only.
void SetPaletteColour(Palette* palette, int32_t index, uint8_t red, uint8_t green, uint8_t blue);

// A locked 32-bit surface: pixels, bytes from one row to the next, size.
struct Surface32 {
  uint8_t* pixels;
  int32_t pitch;
  int32_t width;
  int32_t height;
};

// Writes the palette entry of frame pixel (x, y) (byte y * 256 + x) to
// surface pixel (x0 + x, y0 + y), for the part of the frame that falls
// inside the surface; nothing else of the surface is touched.
void ConvertFrame(const Palette& palette, const uint8_t* frame, int32_t frameWidth,
                  int32_t frameHeight, const Surface32& surface, int32_t x0, int32_t y0);

// Offset that centres a frame extent in a screen extent, each halving
// truncated toward zero (negative when the frame is the larger).
inline int32_t CentreOffset(int32_t screen, int32_t frame) { return screen / 2 - frame / 2; }

}  // namespace video
