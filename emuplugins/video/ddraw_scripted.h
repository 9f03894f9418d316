// The scripted display behind the DirectDraw-shaped layer, for tests: a mode
// list and failures set up front, every call logged, the visible pixels
// readable. Surfaces are exactly pitch * height bytes, so a write past one
// is caught by the address sanitizer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emuplugins/video/ddraw.h"

namespace ddraw::script {

// No modes, no failures, an empty log, a 1024 x 768 x 32 desktop, a
// 640 x 480 host window, no pitch padding, logging on.
void Reset();
void AddMode(int width, int height, int bitsPerPixel);
// Calls named `call` (the log entry up to its first space, such as
// "IDirectDraw2::SetDisplayMode" or "IDirectDrawSurface(back)::Lock") return
// `code` once `succeedFirst` of them have succeeded.
void FailCall(const std::string& call, HRESULT code, int succeedFirst = 0);
// The primary surface reports itself lost until Restore is called.
void SetLost(bool lost);
// Surfaces asked for in video memory cannot be made (DDERR_NODIRECTDRAWHW),
// as on a display without hardware acceleration.
void SetNoVideoMemory(bool none);
// The next `flips` flips answer DDERR_WASSTILLDRAWING.
void SetStillDrawing(int flips);
void SetWindowSize(int width, int height);
// Extra bytes at the end of every surface row.
void SetPitchPadding(int bytes);
void SetLogging(bool on);

const std::vector<std::string>& Log();
// Objects created and not yet released to zero.
int LiveObjects();
// What is on the screen: the front buffer in full-screen mode, the host
// window's content in windowed mode. 0 x 0 while nothing is shown.
int ScreenWidth();
int ScreenHeight();
uint32_t ScreenPixel(int x, int y);
// True when every visible pixel outside the rectangle is 0.
bool ScreenOutsideIsBlack(int left, int top, int width, int height);

}  // namespace ddraw::script
