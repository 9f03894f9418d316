// Where the Glide stand-in shows its front buffer: a window of the board's
// own at the screen resolution, as a 3dfx card takes over the monitor
// rather than drawing into the host's window. One backend per platform:
// linux/screen_sdl.cpp, win32/screen_gdi.cpp.
#pragma once

#include <cstdint>

namespace glide_screen {

// Opens the window "Glide 2.x" with a width x height picture area; false
// when it cannot be opened.
bool Open(int width, int height);
// Shows pixels (0x00RRGGBB, rows width apart, the size opened) and keeps the
// window responsive.
void Show(const uint32_t* pixels, int width, int height);
void Close();

}  // namespace glide_screen
