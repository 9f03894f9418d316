/*
 * Turns the host's 8-bit frame into 32-bit pixels through a lookup table whose repeated copies of
 * each colour let a frame byte serve as index without masking.
 */
#include "emuplugins/video/frame.h"

#include <algorithm>
#include <cstddef>

namespace video {

void SetPaletteColour(Palette* palette, int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
  if (index < 0 || index >= VIDEO_HOST_COLOURS) return;
  const uint32_t colour = (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
  for (int32_t copy = index; copy < VIDEO_PALETTE_ENTRIES; copy += VIDEO_HOST_COLOURS)
    palette->entry[copy] = colour;
}

void ConvertFrame(const Palette& palette, const uint8_t* frame, int32_t frameWidth,
                  int32_t frameHeight, const Surface32& surface, int32_t x0, int32_t y0) {
  if (!frame || !surface.pixels) return;
  // Clip once, so the loop below is a lookup and a store per pixel.
  const int32_t xBegin = std::max(0, -x0), xEnd = std::min(frameWidth, surface.width - x0);
  // A 240-row frame centred on 200 rows has y0 = -20, so frame rows 20 to 219 land on surface rows
  // 0 to 199.
  const int32_t yBegin = std::max(0, -y0), yEnd = std::min(frameHeight, surface.height - y0);
  if (xBegin >= xEnd || yBegin >= yEnd) return;
  const uint32_t* table = palette.entry;
  const int32_t count = xEnd - xBegin;
  for (int32_t y = yBegin; y < yEnd; ++y) {
    const uint8_t* src = frame + std::ptrdiff_t(y) * VIDEO_ROW_BYTES + xBegin;
    // The row step is in bytes, as pitch may exceed width * 4; the column is added after the cast
    // and counts pixels.
    uint32_t* dst = reinterpret_cast<uint32_t*>(surface.pixels + std::ptrdiff_t(y0 + y) * surface.pitch) +
                    (x0 + xBegin);
    for (int32_t i = 0; i < count; ++i) dst[i] = table[src[i]];
  }
}

}  // namespace video
