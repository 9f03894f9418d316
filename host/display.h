// The display engine: a back buffer the size of the window and one skin
// surface, both plain 32-bit 0x00RRGGBB pixels, the one copy primitive
// between them, and the present that hands the back buffer to the window.
// Window thread only.
#pragma once

#include <cstdint>

#include "plugin_api/common.h"

#define DISPLAY_MAX_WIDTH 300
#define DISPLAY_MAX_HEIGHT 250

// Sets up the back buffer (width x height, at most 300 x 250) for the main
// window; window may be null (no present, as in tests). Returns 1, or 0 when
// the size does not fit.
int DisplayInit(TlWindow window, int width, int height);
// Forgets the window and the back buffer. The skin surface is released on
// its own (ReleaseSkinSurface) before this.
void DisplayRelease();

// A fresh skin surface of width x height for the caller to fill, replacing
// any old one; null when the size is unusable or memory runs out.
uint32_t* CreateSkinSurface(int width, int height);
void ReleaseSkinSurface();

// Copies a rectangle of the skin surface to one of the back buffer, scaled
// nearest-neighbour when the sizes differ. Keyed: black source pixels leave
// the destination as it was. Nothing is drawn when the source rectangle is
// not wholly inside the skin; the destination is clipped to the back buffer.
void DisplayCopy(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, bool keyed);

// A frame: the copies between the two calls are gathered, and at its end
// only the pixels that a copy differing from the last frame's covers are
// drawn again; the back buffer then holds exactly what drawing every copy
// over the last frame would give. Copies outside a frame are drawn at once
// (and the next frame is drawn whole).
void DisplayBeginFrame();
void DisplayEndFrame();

// Shows the back buffer in the window; nothing when no pixel changed since
// the last present.
void DisplayPresent();

// For tests and the benchmark: the pixels as they are now (row pitch =
// width), or null.
const uint32_t* DisplayBackBuffer(int* width, int* height);
const uint32_t* DisplaySkinPixels(int* width, int* height);
